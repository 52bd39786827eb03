/*
 * Tests how one filing rule turns into a line of the rule list. conditionSummary lists a code for
 * each condition the rule uses, in a fixed order, or "(WC)" when it uses none. ruleLine puts an
 * active or inactive prefix, the title, that summary and the target folder together.
 * isInactiveLine tells inactive rule lines apart from every other line. ruleUsing builds a rule
 * from a Use bit mask so that each table case can name a mix of conditions.
 */
#include "rules/RuleLines.h"

#include "support/RuleFixture.h"

#include <gtest/gtest.h>

using namespace kx;

namespace {

// Each bit switches on one condition in ruleUsing, so 255 switches on all eight.
enum Use : unsigned {
    Address = 1,
    CCBCC = 2,
    Subject = 4,
    Body = 8,
    Date = 16,
    Flag = 32,
    Importance = 64,
    Attachments = 128,
};

// Every field the mask leaves out is set to 0 or false rather than left null, so the only thing
// that differs between cases is the mask.
FilingRule ruleUsing(unsigned uses)
{
    FilingRule rule = test::makeRule("Invoices", "Mailbox/Accounts");
    rule.Address.Condition = (uses & Address) ? 1 : 0;
    rule.CCBCC.Condition = (uses & CCBCC) ? 1 : 0;
    rule.Subject.Condition = (uses & Subject) ? 1 : 0;
    rule.Body.Condition = (uses & Body) ? 1 : 0;
    rule.Date.Condition = (uses & Date) ? 1 : 0;
    rule.FlagStatus = (uses & Flag) != 0;
    rule.ImportanceStatus = (uses & Importance) != 0;
    rule.AttachmentsStatus = (uses & Attachments) != 0;
    return rule;
}

// The codes come out in one order whatever order the mask names them in, so Attachments | Address
// gives "(T,A)". The address reads F in Inbox and T in Sent Items, and the date reads R in Inbox
// and S in Sent Items, which is why Subject | Date in Sent Items gives "(S,S)".
TEST(ConditionSummary, CodesInTheirFixedOrder)
{
    const struct
    {
        unsigned uses;
        ListKind kind;
        const char* summary;
    } cases[] = {
        { 0, ListKind::Inbox, "(WC)" },
        { 0, ListKind::SentItems, "(WC)" },
        { 255, ListKind::Inbox, "(F,C,S,B,R,Fg,I,A)" },
        { 255, ListKind::SentItems, "(T,C,S,B,S,Fg,I,A)" },
        { Subject | Date, ListKind::SentItems, "(S,S)" },
        { Address | Subject, ListKind::Inbox, "(F,S)" },
        { Attachments | Address, ListKind::SentItems, "(T,A)" },
        { Date | Flag, ListKind::Inbox, "(R,Fg)" },
        { CCBCC | Body | Importance, ListKind::Inbox, "(C,B,I)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conditionSummary(ruleUsing(c.uses), c.kind), c.summary)
            << c.uses << " " << listKindName(c.kind).toStdString();
    }
}

TEST(ConditionSummary, OnlyTheValueOneAndTrueCount)
{
    FilingRule rule = ruleUsing(0);
    rule.Address.Condition = 2; // a condition field counts only when it equals 1
    rule.Subject.Condition = -1;
    rule.Body.Condition = std::nullopt;
    rule.FlagStatus = std::nullopt; // a Null status reads as False
    EXPECT_EQ(conditionSummary(rule, ListKind::Inbox), "(WC)");
    // A default-built rule has every field null, so it also gives "(WC)".
    EXPECT_EQ(conditionSummary(FilingRule(), ListKind::SentItems), "(WC)");
}

TEST(RuleLine, PrefixTitleSummaryAndFolder)
{
    FilingRule rule = ruleUsing(Address | Subject);
    rule.FilingRuleActive = true;
    EXPECT_EQ(ruleLine(rule, ListKind::Inbox), QStringLiteral("\u00D6-Invoices (F,S) => Mailbox/Accounts"));

    rule = ruleUsing(0);
    rule.FilingRuleActive = false;
    const QString inactive = ruleLine(rule, ListKind::Inbox);
    EXPECT_EQ(inactive, QStringLiteral("\u00D8-Invoices (WC) => Mailbox/Accounts"));
    EXPECT_TRUE(isInactiveLine(inactive));

    FilingRule nulls; // a row another program wrote: no title, folder or active state
    // A null active state gets the inactive prefix, and a null title or folder leaves an empty gap
    // around the summary.
    EXPECT_EQ(ruleLine(nulls, ListKind::SentItems), QStringLiteral("\u00D8- (WC) => "));
}

// Only the exact two-character inactive prefix counts: the mark alone, or the mark followed by
// anything other than '-', does not.
TEST(RuleLine, OnlyTheInactivePrefixMakesALineInactive)
{
    EXPECT_TRUE(isInactiveLine(InactivePrefix));
    EXPECT_FALSE(isInactiveLine(ActivePrefix + "x"));
    EXPECT_FALSE(isInactiveLine(QStringLiteral("\u00D8x-")));
    EXPECT_FALSE(isInactiveLine(QStringLiteral("\u00D8")));
    EXPECT_FALSE(isInactiveLine(QString()));
    EXPECT_FALSE(isInactiveLine(QStringLiteral("Mailbox/Accounts  <=  Invoice"))); // a filing log line
}

} // namespace
