#pragma once

#include "mailstore/MailStore.h"
#include "rules/FilingRule.h"

#include <QString>
#include <functional>

namespace kx {

class RuleDatabase;
class RulePanel;

// What a preview, an explanation and a rule check read of one rule list, and nothing more: the
// list's lines as the session holds them, the rule database the lines name, the stored location of
// the list's folder and a way to a fresh namespace to look that folder up in. A session hands out
// one for each list (FilingSession::reading); a test builds one over its own panel and store.
struct ListReading
{
    ListKind kind = ListKind::Inbox;
    const RulePanel& lines;
    RuleDatabase& database;
    QString folderPath;
    // A new namespace of the mail store, as it is now. Throws mail::MailStoreError.
    std::function<mail::NamespacePtr()> newNamespace;
};

// The list's folder at its stored location, looked up without being established (which would
// write its path back); nothing, with the message a run shows, when it cannot be found.
mail::FolderPtr lookUpListFolder(const ListReading& list, QString* error);

} // namespace kx
