#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace kx {

// The two rule lists. The Inbox list tests the sender and the received date, the Sent Items
// list the recipients and the sent date; everything else is shared.
enum class ListKind { Inbox, SentItems };

// "Inbox" or "SentItems", the value of FilingRuleList.
inline QString listKindName(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("SentItems");
}

// "Inbox" or "Sent Items": the list's folder as captions, messages and reports name it.
inline QString displayName(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
}

// One text condition: From/To, CCBCC, Subject or Body. Every field may be Null in a row that
// another program wrote, so each is optional; an empty text is not Null.
struct TextCondition
{
    std::optional<int> Condition; // 1 in force, 0 not (the check box value)
    std::optional<bool> StartsWith; // read by the rule dialog only
    std::optional<bool> Contains; // True: anywhere; anything else: at the start
    std::optional<QString> Value;

    bool operator==(const TextCondition&) const = default;
};

// A date and time of day as a rule row holds them: the calendar date and the clock time that were
// stored, in no time zone. A time that the local clock skips at a change to summer time (02:30 on
// a changeover Sunday) is kept as it is; the matching looks at the date alone.
struct RuleDateTime
{
    QDate date;
    QTime time;

    RuleDateTime() = default;
    RuleDateTime(QDate d, QTime t)
        : date(d)
        , time(t)
    {
    }
    // The date and time of day that a date picker's value shows, in the value's own zone.
    RuleDateTime(const QDateTime& shown)
        : date(shown.date())
        , time(shown.time())
    {
    }

    [[nodiscard]] bool isValid() const { return date.isValid(); }
    bool operator==(const RuleDateTime&) const = default;
};

// The date condition: Received (Inbox) or Sent (Sent Items).
struct DateCondition
{
    std::optional<int> Condition;
    std::optional<bool> WithinDays;
    std::optional<QString> WithinDaysValue; // any text or number, as the days box held it
    std::optional<bool> BeforeDate;
    std::optional<RuleDateTime> BeforeDateValue;
    std::optional<bool> AfterDate;
    std::optional<RuleDateTime> AfterDateValue;

    bool operator==(const DateCondition&) const = default;
};

// One row of the table FilingRules. The address condition maps to the From columns of an
// Inbox rule and the To columns of a Sent Items rule; the date condition to Received or Sent.
struct FilingRule
{
    qint32 FilingRuleID = -1; // below 1: not stored yet
    std::optional<QString> FilingRuleList;
    std::optional<int> FilingRuleSequenceNumber;
    std::optional<bool> FilingRuleActive;
    std::optional<QString> FilingRuleTitle;
    std::optional<QString> FilingRuleFilingFolder;

    TextCondition Address; // From / To
    TextCondition CCBCC;
    TextCondition Subject;
    TextCondition Body;
    DateCondition Date; // Received / Sent

    std::optional<bool> FlagStatus;
    std::optional<int> FlagValueIndex;
    std::optional<bool> ImportanceStatus;
    std::optional<int> ImportanceValueIndex;
    std::optional<bool> AttachmentsStatus;
    std::optional<int> AttachmentsValueIndex;

    bool operator==(const FilingRule&) const = default;
};

// A new rule of the list as the rule dialog starts one: no title and no folder, every condition
// clear with "Contains" chosen and an empty text, "More Than 2 Days Ago" chosen, both dates at
// now, no flag, normal importance and 1 to 5 attachments, none of the three in force.
FilingRule defaultRule(ListKind kind, const RuleDateTime& now);

// Reads a rule's row by its FilingRuleID when the rule is tried. The rule database serves it; a
// filing run holds one source open for its whole length.
class RuleSource
{
public:
    virtual ~RuleSource() = default;
    // A message begins to be tried: from here to the next call every look-up sees one state of the
    // table, the one that stands at the first look-up, so a rule edited meanwhile is tested in its
    // new form from the next message on.
    virtual void beginMessage() { }
    // The row, or nothing when no row has that identifier.
    virtual std::optional<FilingRule> ruleById(qint32 id) = 0;
};

} // namespace kx
