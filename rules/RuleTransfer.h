#pragma once

#include "rules/FilingRule.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>

namespace kx {

// The rules of one list in list order, each with its active state, as a file of rules holds them.
struct RuleListRules
{
    ListKind kind = ListKind::Inbox;
    QList<FilingRule> rules;
    bool operator==(const RuleListRules&) const = default;
};

// A file of rules, readable JSON that can be kept in version control and moved between machines:
// one object whose keys are the list kinds ("Inbox", "SentItems") present, each an array of the
// list's rules in list order. A rule is an object of every field of the record that the rule's
// kind uses, under the field's name (FilingRuleActive, FilingRuleTitle, FromCondition or
// ToCondition, ...), Null as null, Booleans as true and false, dates as "yyyy-MM-ddTHH:mm:ss",
// the day count as text. The identifier, the sequence number and the list's name belong to the
// database a rule is kept in and are not written: the list order stands for the sequence.
QByteArray rulesToJson(const QList<RuleListRules>& lists);

// What a file of rules holds once read: the lists, or every error found (then no list).
struct ReadRuleFile
{
    QList<RuleListRules> lists;
    QStringList errors;
};

// Reads a file of rules and checks each rule as the rule dialog checks one before saving it (its
// first failed check: title, folder, the text of each condition in force, the day count), then
// that its target folder can be found (folderExists); also that the file is JSON of the form
// above, that every field is one of its kind with a value of the field's type, and that each
// option index is one the dialog offers. A field left out takes the value of a new rule in the
// dialog (defaultRule, dates at now); the active state defaults to active. Every error is
// reported, each naming the list, the rule's place in it and its title.
ReadRuleFile rulesFromJson(const QByteArray& json, const QDateTime& now,
    const std::function<bool(const QString& folder)>& folderExists);

} // namespace kx
