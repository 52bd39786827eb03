#pragma once

#include "filing/FilingView.h"
#include "filing/ListReading.h"
#include "rules/FilingRule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kx {

// One thing wrong with a rule list, found by checkRuleLists.
struct RuleFinding
{
    enum class Kind {
        ListFolderNotFound, // the Inbox or Sent Items folder itself (no rule)
        TargetNotFound,
        NeverMatches,
        EmptyCondition, // a ticked condition out of force for its empty value
        Unreachable, // after a rule that takes every message
        DuplicateTitle,
        Inactive,
        TakesNothing, // every message it would take, an earlier rule takes first
    };
    ListKind list = ListKind::Inbox;
    Kind kind = Kind::Inactive;
    QString title; // the rule's title; empty for the list's folder
    QString text; // what is wrong, in a sentence
};

// Checks both rule lists as the session holds them, each rule's row read from the rule database
// and judged as the matching judges it; the messages now in each list's folder, offered as a run
// would offer them (choices: the read/unread choices of the settings file), show which rules
// earlier rules leave nothing to. Nothing is moved or written. Throws RuleDatabaseError.
QList<RuleFinding> checkRuleLists(const ListReading& inbox, const ListReading& sentItems,
    const FilingChoices& choices, const QDateTime& now);
// The same check of one rule list.
QList<RuleFinding> checkRuleList(const ListReading& list, const FilingChoices& choices, const QDateTime& now);

// "Check Inbox Filing Rules" and "Check Sent Items Filing Rules": the caption of a list's check.
QString ruleCheckCaption(ListKind kind);

// The findings of one list, one line each: "\"Title\": what is wrong", or what is wrong alone for
// the list's folder. Empty when nothing is wrong with the list.
QStringList ruleFindingLines(const QList<RuleFinding>& findings, ListKind kind);

} // namespace kx
