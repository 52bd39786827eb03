#include "filing/RuleCheck.h"

#include "HeadlessHome.h"

#include <gtest/gtest.h>

using namespace kx;
using test::subjectRule;

namespace {

struct Check : ::testing::Test, test::HeadlessHome
{
    void SetUp() override
    {
        prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports" });
        writeFilingSettings(true);
        for (const char* subject : { "Invoice 1", "Monthly Report", "Invoice 2" }) {
            test::MessageSpec spec;
            spec.subject = QString::fromLatin1(subject);
            mail.addMessage(QStringLiteral("Work/INBOX"), spec);
        }
    }

    int check(QString* output)
    {
        const Output result = run(cli::runCheckCommand);
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        *output = result.out;
        return result.status;
    }
};

} // namespace

TEST_F(Check, FindsNothingInASoundRuleSet)
{
    addRules(ListKind::Inbox,
        {
            subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
            subjectRule(QStringLiteral("Reports"), QStringLiteral("Work/Reports"), QStringLiteral("Report")),
            // A rule that meets no message now is not a fault: mail for it may come.
            subjectRule(QStringLiteral("Travel"), QStringLiteral("Work/Reports"), QStringLiteral("Flight")),
        });
    addRules(
        ListKind::SentItems, { test::makeRule(QStringLiteral("All sent"), QStringLiteral("Work/Reports")) });
    QString out;
    EXPECT_EQ(check(&out), cli::ExitCompleted);
    EXPECT_EQ(out,
        QStringLiteral(
            "Inbox Filing Rules\n    nothing wrong\nSent Items Filing Rules\n    nothing wrong\n"));
}

TEST_F(Check, FindsEachKindOfFault)
{
    FilingRule days
        = subjectRule(QStringLiteral("Old"), QStringLiteral("Work/Reports"), QStringLiteral("Old"));
    days.Date.Condition = 1;
    days.Date.WithinDays = true;
    days.Date.WithinDaysValue = QStringLiteral("ten");
    addRules(ListKind::Inbox,
        {
            subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
            // Meets both invoices, which the rule above takes first.
            subjectRule(
                QStringLiteral("Shadowed"), QStringLiteral("Work/Reports"), QStringLiteral("Invoice ")),
            subjectRule(QStringLiteral("Lost folder"), QStringLiteral("Work/Gone"), QStringLiteral("Lost")),
            days,
            subjectRule(QStringLiteral("Old"), QStringLiteral("Work/Reports"), QStringLiteral("Older")),
            subjectRule(QStringLiteral("Sleeping"), QStringLiteral("Work/Reports"), QStringLiteral("Zz")),
            // Ticked with nothing to compare: out of force, and the rule takes every message.
            subjectRule(QStringLiteral("Empty"), QStringLiteral("Work/Reports"), QString()),
            subjectRule(
                QStringLiteral("After all"), QStringLiteral("Work/Reports"), QStringLiteral("Report")),
        });
    test::RawDatabase(appFolder().ruleDatabaseFile())
        .exec(
            QStringLiteral("UPDATE FilingRules SET FilingRuleActive = 0 WHERE FilingRuleTitle = 'Sleeping'"));
    QString out;
    EXPECT_EQ(check(&out), cli::ExitStopped);
    const QStringList expected {
        QStringLiteral("Inbox Filing Rules"),
        QStringLiteral("    \"Lost folder\": the target folder \"Work/Gone\" cannot be found"),
        QStringLiteral("    \"Old\": the rule can never match: the day count \"ten\" is not a number"),
        QStringLiteral("    \"Old\": more than one rule has this title"),
        QStringLiteral("    \"Sleeping\": the rule is inactive"),
        QStringLiteral(
            "    \"Empty\": the Subject condition is ticked with an empty value and is not in force"),
        QStringLiteral(
            "    \"After all\": the rule is never reached: \"Empty\" before it takes every message"),
        QStringLiteral("    \"Shadowed\": the rule takes no message now in the folder: earlier rules take "
                       "them all first"),
        QStringLiteral("Sent Items Filing Rules"),
        QStringLiteral("    nothing wrong"),
    };
    EXPECT_EQ(out.trimmed().split(u'\n'), expected) << out.toStdString();
}
