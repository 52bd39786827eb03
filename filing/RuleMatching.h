#pragma once

#include "mailstore/MailStore.h"
#include "rules/FilingRule.h"
#include "rules/RulePanel.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <optional>

namespace kx {

// Deciding which rule takes a message. Nothing here moves anything: the filing run writes the
// decision to its log and moves the message later.
//
// A rule takes a message when every condition it has in force holds. Conditions are tested in
// their fixed order (address, CC or BCC, subject, body, date, flag, importance, attachments) and
// the first that fails ends the trial. Texts compare exactly: case matters and nothing is trimmed.
// A message property that cannot be read makes the condition that reads it fail, so that rule
// passes the message over; the one exception is an item without a time in the days-ago test,
// which counts as received or sent now.

// True when the message may be offered to the Inbox rules: a read message when fileReadMessages,
// an unread one when fileUnreadMessages. May throw mail::MailStoreError (the read state).
bool PassesReadFilter(mail::Item& item, bool fileReadMessages, bool fileUnreadMessages);

// True when every condition of the Inbox rule that is in force holds for the message (From tests
// the sender, the date condition the received time).
bool InboxRuleMatches(const FilingRule& rule, mail::Item& item, const QDateTime& now);

// The same for a Sent Items rule, the To condition being tested on the one recipient given and
// the date condition on the sent time.
bool SentItemsRuleMatches(
    const FilingRule& rule, mail::Item& item, const mail::Recipient& recipient, const QDateTime& now);

// What the matching makes of a rule whatever the message, for a check of the rule lists.
struct RuleShape
{
    // The ticked conditions whose empty value puts them out of force ("Subject", "Received" ...).
    QStringList emptyConditions;
    // Why no message can ever meet the rule (a day count that is not a number, a date bound that
    // is not a date); empty when some message can.
    QString neverReason;
    // No condition is in force: the rule takes every message offered to it (in Sent Items, every
    // message with a recipient).
    bool takesEverything = false;
};
RuleShape ruleShape(const FilingRule& rule, ListKind kind);

// Called after each rule that does not take the message; returns false to stop at once (a cancel).
using AfterMiss = std::function<bool()>;

// The rule that took the message, if any; stopped when afterMiss asked to stop. When no rule took
// it and a read of the message failed because its file could not be read, that failure (a message
// gone from its folder is none).
struct RuleChoice
{
    std::optional<FilingRule> rule;
    bool stopped = false;
    std::optional<mail::MailStoreError> unreadable;
};

// Tries the lines of the Inbox list from the top: inactive lines and lines whose identifier names
// no row are passed over, every other line's row is read from rules when it is tried. The first
// rule that takes the message wins. The caller applies the read filter first. An exception of the
// rule source passes through. Both selections begin a message on the rule source, so all the
// trials of one message see one state of the rule table.
RuleChoice SelectInboxRule(const RulePanel& lines, RuleSource& rules, mail::Item& item, const QDateTime& now,
    const AfterMiss& afterMiss);

// Tries each recipient in turn, in the order of the message's recipient list, against every line
// of the Sent Items list from the top: the first recipient for which any rule holds decides, and
// for that recipient the first such rule. A message without recipients is taken by no rule.
RuleChoice SelectSentItemsRule(const RulePanel& lines, RuleSource& rules, mail::Item& item,
    const QDateTime& now, const AfterMiss& afterMiss);

// ---- explaining a decision ------------------------------------------------------------------------

// One condition of a rule as a trial met it: what the rule asks, the message's value it compared
// and whether the condition held.
struct ConditionTrial
{
    QString condition; // "From", "To", "CC or BCC", "Subject", "Body", "Received", "Sent", "Flag" ...
    QString wanted; // contains "Invoice"; more than 10 days ago ...
    QString compared; // the message's value as the trial read it
    bool held = false;
};

// One line of a rule list as a trial met it.
struct RuleTrial
{
    enum class Outcome { Inactive, NoRule, Missed, Took };
    QString line; // the line of the list
    Outcome outcome = Outcome::Missed;
    QList<ConditionTrial> conditions; // in force and tried, up to the first that failed
};

// The lines tried for one pass over the list: the only pass of an Inbox message, one pass for
// each recipient tried of a Sent Items message.
struct ListPass
{
    std::optional<mail::Recipient> recipient;
    QList<RuleTrial> rules;
};

struct Explanation
{
    QList<ListPass> passes;
    std::optional<FilingRule> rule; // the rule that takes the message, as the run would choose it
    QString recipientsError; // the recipients of a Sent Items message could not be read
};

// Tries the message against the list exactly as SelectInboxRule or SelectSentItemsRule would,
// noting every line, every condition tried and the value it compared. The read filter is not
// applied. An exception of the rule source passes through.
Explanation ExplainRuleChoice(
    ListKind kind, const RulePanel& lines, RuleSource& rules, mail::Item& item, const QDateTime& now);

} // namespace kx
