#pragma once

#include "app/Prompter.h"
#include "mailstore/MailStore.h"

#include <QString>

namespace kx {

// The folders the program files from and into, named by folder paths: folder names from a store's
// top folder down, joined by "/", at least two names ("Personal/INBOX", "Work/Archive/2024").
//
// The main window keeps one FolderPaths for the whole program run. The Inbox and Sent Items folders
// are resolved on first need and kept while they stay valid; a target folder is resolved afresh on
// every call. A failure is reported here, through the prompter, and reaches callers only through
// the three NotFound flags.
class FolderPaths
{
public:
    FolderPaths(mail::MailStore& store, QString appFolder, Prompter& prompter);

    // Resolves a path against the namespace: the first name among its top-level folders, each
    // further name among the children of the folder before it. Names are passed to the store
    // unchanged. Throws mail::MailStoreError when any look-up fails; a path without "/" or with an
    // empty name (such as one ending in "/") always fails.
    static mail::FolderPtr ResolveFolderPath(mail::Namespace& ns, const QString& path);

    // The Inbox folder: the cached one while its StoreID can be read (nothing else is then done),
    // otherwise the path of the setting InboxFolder resolved in a new namespace and written back.
    // On failure the Inbox message is shown, InboxNotFound becomes true and CurrentInboxFolder keeps
    // its previous value.
    void EstablishInbox();
    // The same with the setting SentItemsFolder and the Sent Items message.
    void EstablishSentItems();
    // Resolves a target path in a new namespace. On failure the target message is shown,
    // TargetFolderNotFound becomes true and CurrentFilingFolder keeps its previous value, which is
    // not the folder asked for.
    void EstablishFilingFolder(const QString& path);

    // Drop the cached folder, so that the next establish resolves the stored path at once. The
    // location commands call these after storing a newly chosen path.
    void forgetInbox();
    void forgetSentItems();

    // The folder in hand taken again from the store in a new namespace, so that its items are
    // listed as they are now (a folder object lists its items once, and the Inbox and Sent Items
    // folders stay in hand from run to run). Null when none is in hand or it cannot be taken again.
    mail::FolderPtr refreshedInboxFolder();
    mail::FolderPtr refreshedSentItemsFolder();

    // The namespace last obtained (null until one is); replaced by every resolution.
    mail::NamespacePtr OutlookNamespace() const { return m_namespace; }
    // Obtains a new namespace from the store and keeps it. Throws mail::MailStoreError.
    mail::NamespacePtr renewNamespace();

    mail::FolderPtr CurrentInboxFolder() const { return m_inbox; }
    mail::FolderPtr CurrentSentItemsFolder() const { return m_sentItems; }
    mail::FolderPtr CurrentFilingFolder() const { return m_filing; }
    bool InboxNotFound() const { return m_inboxNotFound; }
    bool SentItemsNotFound() const { return m_sentItemsNotFound; }
    bool TargetFolderNotFound() const { return m_targetNotFound; }

    // The messages shown when a path does not resolve.
    static QString inboxNotFoundMessage(const QString& path);
    static QString sentItemsNotFoundMessage(const QString& path);
    static QString targetNotFoundMessage(const QString& path);

private:
    mail::FolderPtr refreshed(const mail::FolderPtr& current, const QString& path);
    void establish(mail::FolderPtr& current, QString& currentPath, bool& notFound, const QString& key,
        QString (*message)(const QString&));

    mail::MailStore& m_store;
    QString m_appFolder;
    Prompter& m_prompter;

    mail::NamespacePtr m_namespace;
    mail::FolderPtr m_inbox;
    mail::FolderPtr m_sentItems;
    QString m_inboxPath; // the paths that resolved them
    QString m_sentItemsPath;
    mail::FolderPtr m_filing;
    bool m_inboxNotFound = false;
    bool m_sentItemsNotFound = false;
    bool m_targetNotFound = false;
};

} // namespace kx
