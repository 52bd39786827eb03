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

// One text condition: From/To, CCBCC, Subject or Body. Every field may be Null in a row that
// another program wrote, so each is optional; an empty text is not Null.
struct TextCondition
{
    std::optional<int> Condition;     // 1 in force, 0 not (the check box value)
    std::optional<bool> StartsWith;   // read by the rule dialog only
    std::optional<bool> Contains;     // True: anywhere; anything else: at the start
    std::optional<QString> Value;
};

// The date condition: Received (Inbox) or Sent (Sent Items).
struct DateCondition
{
    std::optional<int> Condition;
    std::optional<bool> WithinDays;
    std::optional<QString> WithinDaysValue;  // any text or number, as the days box held it
    std::optional<bool> BeforeDate;
    std::optional<QDateTime> BeforeDateValue;
    std::optional<bool> AfterDate;
    std::optional<QDateTime> AfterDateValue;
};

// One row of the table FilingRules. The address condition maps to the From columns of an
// Inbox rule and the To columns of a Sent Items rule; the date condition to Received or Sent.
struct FilingRule
{
    qint32 FilingRuleID = -1;  // below 1: not stored yet
    std::optional<QString> FilingRuleList;
    std::optional<int> FilingRuleSequenceNumber;
    std::optional<bool> FilingRuleActive;
    std::optional<QString> FilingRuleTitle;
    std::optional<QString> FilingRuleFilingFolder;

    TextCondition Address;  // From / To
    TextCondition CCBCC;
    TextCondition Subject;
    TextCondition Body;
    DateCondition Date;  // Received / Sent

    std::optional<bool> FlagStatus;
    std::optional<int> FlagValueIndex;
    std::optional<bool> ImportanceStatus;
    std::optional<int> ImportanceValueIndex;
    std::optional<bool> AttachmentsStatus;
    std::optional<int> AttachmentsValueIndex;

    bool operator==(const FilingRule&) const = default;
};

inline bool operator==(const TextCondition& a, const TextCondition& b)
{
    return a.Condition == b.Condition && a.StartsWith == b.StartsWith && a.Contains == b.Contains
        && a.Value == b.Value;
}
inline bool operator==(const DateCondition& a, const DateCondition& b)
{
    return a.Condition == b.Condition && a.WithinDays == b.WithinDays
        && a.WithinDaysValue == b.WithinDaysValue && a.BeforeDate == b.BeforeDate
        && a.BeforeDateValue == b.BeforeDateValue && a.AfterDate == b.AfterDate
        && a.AfterDateValue == b.AfterDateValue;
}

// Reads a rule's row by its FilingRuleID at the moment the rule is tried; nothing is cached.
// The rule database serves it; a filing run holds one source open for its whole length.
class RuleSource
{
public:
    virtual ~RuleSource() = default;
    // The row, or nothing when no row has that identifier.
    virtual std::optional<FilingRule> ruleById(qint32 id) = 0;
};

} // namespace kx
