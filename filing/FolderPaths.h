#pragma once

#include "app/AppFolder.h"
#include "app/Failures.h"
#include "app/SettingsKeys.h"
#include "mailstore/MailStore.h"
#include "rules/FilingRule.h"

#include <QString>

namespace kx {

// The folders the program files from and into, named by folder paths: folder names from a store's
// top folder down, joined by "/", at least two names ("Personal/INBOX", "Work/Archive/2024").
//
// The main window keeps one FolderPaths for the whole program run. The Inbox and Sent Items folders
// are resolved on first need and kept while they stay valid; a target folder is resolved afresh on
// every call. A failure is told here, to the session's failure sink, and reaches callers only
// through the three NotFound flags.
class FolderPaths
{
public:
    FolderPaths(mail::MailStore& store, const AppFolder& folder, FailureSink& failures);

    // Where the failures of the session that holds these paths are told; the rule dialogs tell
    // theirs there too.
    FailureSink& failures() const { return m_failures; }

    // Resolves a path against the namespace: the first name among its top-level folders, each
    // further name among the children of the folder before it. Names are passed to the store
    // unchanged. Throws mail::MailStoreError when any look-up fails; a path without "/" or with an
    // empty name (such as one ending in "/") always fails.
    static mail::FolderPtr ResolveFolderPath(mail::Namespace& ns, const QString& path);
    // ResolveFolderPath for a folder messages are filed into: a folder that only groups others
    // (mail::Folder::canHoldMail) fails as well.
    static mail::FolderPtr ResolveTargetFolderPath(mail::Namespace& ns, const QString& path);

    // The Inbox or Sent Items folder: the cached one while its StoreID can be read (nothing else
    // is then done), otherwise the path of the setting InboxFolder (SentItemsFolder) resolved in a
    // new namespace and written back. On failure the folder's message is shown, its NotFound flag
    // becomes true and the folder in hand keeps its previous value.
    void establish(ListKind kind);
    void EstablishInbox() { establish(ListKind::Inbox); }
    void EstablishSentItems() { establish(ListKind::SentItems); }
    // Resolves a target path in a new namespace. On failure the target message is shown,
    // TargetFolderNotFound becomes true and CurrentFilingFolder keeps its previous value, which is
    // not the folder asked for. With HoldsMail a folder that cannot take messages fails too (a
    // rule is checked so before it is saved). A caller that counts the messages a missing target
    // keeps (the filing run) tells the failure once itself, with quiet set.
    enum class TargetNeed { Exists, HoldsMail };
    void EstablishFilingFolder(const QString& path, TargetNeed need = TargetNeed::Exists, bool quiet = false);

    // Drops the cached folder, so that the next establish resolves the stored path at once. The
    // location commands call this after storing a newly chosen path.
    void forget(ListKind kind);

    // The folder in hand taken again from the store in a new namespace, so that its items are
    // listed as they are now (a folder object lists its items once, and the Inbox and Sent Items
    // folders stay in hand from run to run). Null when none is in hand or it cannot be taken again.
    mail::FolderPtr refreshed(ListKind kind);

    // The namespace last obtained (null until one is); replaced by every resolution.
    mail::NamespacePtr mailNamespace() const { return m_namespace; }
    // Obtains a new namespace from the store and keeps it. Throws mail::MailStoreError.
    mail::NamespacePtr renewNamespace();
    // What the store met and could not put right by itself, each told once (see
    // mail::MailStore::takeNotices).
    QStringList takeStoreNotices() { return m_store.takeNotices(); }

    // The established folder of a kind (CurrentInboxFolder, CurrentSentItemsFolder) and its flag
    // (InboxNotFound, SentItemsNotFound).
    mail::FolderPtr current(ListKind kind) const { return slot(kind).folder; }
    // The folder path the folder in hand was established from.
    QString currentPath(ListKind kind) const { return slot(kind).path; }
    bool notFound(ListKind kind) const { return slot(kind).notFound; }
    mail::FolderPtr CurrentInboxFolder() const { return current(ListKind::Inbox); }
    mail::FolderPtr CurrentSentItemsFolder() const { return current(ListKind::SentItems); }
    mail::FolderPtr CurrentFilingFolder() const { return m_filing; }
    bool InboxNotFound() const { return notFound(ListKind::Inbox); }
    bool SentItemsNotFound() const { return notFound(ListKind::SentItems); }
    bool TargetFolderNotFound() const { return m_targetNotFound; }
    // The path that resolved the established folder of a kind.
    QString establishedPath(ListKind kind) const { return slot(kind).path; }

    // The messages shown when a path does not resolve.
    static QString inboxNotFoundMessage(const QString& path);
    static QString sentItemsNotFoundMessage(const QString& path);
    static QString targetNotFoundMessage(const QString& path);

    static QString notFoundMessage(ListKind kind, const QString& path);
    // Why messages a rule takes stay where they are when its target folder cannot be found.
    static QString targetMissingReason();
    // The Inbox or Sent Items folder has no location yet: what to do about it, in the window or on
    // the command line.
    static QString locationNotSetMessage(ListKind kind);

private:
    // One established folder with the path that resolved it.
    struct Established
    {
        mail::FolderPtr folder;
        QString path;
        bool notFound = false;
    };
    Established& slot(ListKind kind) { return m_established[kind == ListKind::Inbox ? 0 : 1]; }
    const Established& slot(ListKind kind) const { return m_established[kind == ListKind::Inbox ? 0 : 1]; }

    mail::MailStore& m_store;
    MainSettings m_settings;
    FailureSink& m_failures;

    mail::NamespacePtr m_namespace;
    Established m_established[2];
    mail::FolderPtr m_filing;
    bool m_targetNotFound = false;
};

} // namespace kx
