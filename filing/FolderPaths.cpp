/*
 * Turns slash-separated folder paths into mail store folders and keeps the folders filing works
 * with: one established folder per rule list, read from the settings, and one filing target. Each
 * lookup takes a fresh namespace from renewNamespace, which also becomes the one the object holds.
 * Lookup failures become not-found flags and messages told to the failure sink. establish reuses a
 * held folder while the store still answers for it; forget drops it, so the next establish reads
 * the stored path again.
 */
#include "filing/FolderPaths.h"

#include "app/AppInfo.h"

namespace kx {

namespace {

// The text is the "could not be found" line, a request to check the path, the path itself, then
// the tail; an empty tail leaves the message ending in line breaks.
QString folderNotFoundText(const QString& which, const QString& path, const QString& tail)
{
    return QStringLiteral("Your %1 Folder could not be found.").arg(which) + LineBreak + LineBreak
        + QStringLiteral("Using your mail program, please verify the current specification:") + LineBreak
        + LineBreak + which + QStringLiteral(" Folder: ") + path + LineBreak + LineBreak + LineBreak + tail;
}

} // namespace

FolderPaths::FolderPaths(mail::MailStore& store, const AppFolder& folder, FailureSink& failures)
    : m_store(store)
    , m_settings(folder)
    , m_failures(failures)
{
}

mail::FolderPtr FolderPaths::ResolveFolderPath(mail::Namespace& ns, const QString& path)
{
    // "" splits into one empty name and "Mailbox//Inbox" holds one, so both fail here before the
    // store is asked.
    const QStringList names = path.split(u'/');
    // An empty name never names a folder, whatever the store would make of it.
    for (const QString& name : names) {
        if (name.isEmpty())
            throw mail::MailStoreError(QStringLiteral("A folder path holds an empty folder name."));
    }
    // The last name is always a child: a store's top folder alone is no usable path.
    if (names.size() < 2)
        throw mail::MailStoreError(
            QStringLiteral("The folder path \"%1\" names no folder below a store.").arg(path));
    // "Mailbox/Inbox" passes both checks as ["Mailbox", "Inbox"]; "Mailbox" alone was refused
    // above as a bare store.
    const mail::FolderPtr found = ns.folderByPath(names);
    if (!found)
        throw mail::MailStoreError(QStringLiteral("The folder path \"%1\" could not be found.").arg(path));
    return found;
}

mail::FolderPtr FolderPaths::ResolveTargetFolderPath(mail::Namespace& ns, const QString& path)
{
    mail::FolderPtr found = ResolveFolderPath(ns, path);
    // A folder that exists but cannot hold messages fails the same way as a missing one, so
    // callers need only one catch.
    if (!found->canHoldMail())
        throw mail::MailStoreError(QStringLiteral("The folder \"%1\" cannot hold messages.").arg(path));
    return found;
}

mail::NamespacePtr FolderPaths::renewNamespace()
{
    // The new namespace replaces the held one only when the store gave one; on failure the old one
    // stays.
    mail::NamespacePtr ns = m_store.createNamespace();
    if (!ns)
        throw mail::MailStoreError(QStringLiteral("The mail store could not be reached."));
    m_namespace = ns;
    return ns;
}

void FolderPaths::establish(ListKind kind)
{
    Established& established = slot(kind);
    if (established.folder) {
        try {
            // StoreID serves as a probe: it throws once the folder is gone, which sends control on
            // to the lookup below.
            established.folder->StoreID();
            // The folder in hand is valid and stays in use. A flag left set by an earlier failure
            // (the folder had gone and has come back) would otherwise stop every filing command
            // without a word.
            established.notFound = false;
            return;
        } catch (const mail::MailStoreError&) {
            // The folder in hand is gone: look the stored path up again.
        }
    }
    // An empty or unset stored path fails in ResolveFolderPath and is told as FolderNotFound with
    // that path.
    const SettingKey key = kind == ListKind::Inbox ? keys::InboxFolder : keys::SentItemsFolder;
    const QString path = m_settings.value(key);
    try {
        mail::NamespacePtr ns = renewNamespace();
        established.folder = ResolveFolderPath(*ns, path);
        established.path = path;
        // The path is written back as the window always has; a write that fails leaves the
        // folder in use and is told.
        if (!m_settings.setValue(key, path))
            m_failures.tell(FailureKind::NotWritten, m_settings.writeFailure());
        established.notFound = false;
    } catch (const mail::MailStoreError&) {
        // The old folder pointer stays in the slot after a failure; only the flag says that the
        // folder is missing now.
        m_failures.tell(FailureKind::FolderNotFound, notFoundMessage(kind, path));
        established.notFound = true;
    }
}

void FolderPaths::EstablishFilingFolder(const QString& path, TargetNeed need, bool quiet)
{
    // Cleared first, so the flag reflects only this path; on failure m_filing is not assigned
    // here.
    m_targetNotFound = false;
    try {
        mail::NamespacePtr ns = renewNamespace();
        m_filing = need == TargetNeed::HoldsMail ? ResolveTargetFolderPath(*ns, path)
                                                 : ResolveFolderPath(*ns, path);
    } catch (const mail::MailStoreError&) {
        m_targetNotFound = true;
        // A quiet call still sets the flag, so the caller can test it without a message being
        // shown.
        if (!quiet)
            m_failures.tell(FailureKind::FolderNotFound, targetNotFoundMessage(path));
    }
}

// Resolves the stored path again in a fresh namespace without changing the established slot; a
// list never established, or a path that no longer resolves, gives nullptr.
mail::FolderPtr FolderPaths::refreshed(ListKind kind)
{
    const Established& established = slot(kind);
    if (!established.folder)
        return nullptr;
    try {
        return ResolveFolderPath(*renewNamespace(), established.path);
    } catch (const mail::MailStoreError&) {
        return nullptr;
    }
}

void FolderPaths::forget(ListKind kind)
{
    // Only the folder is dropped; the path and the not-found flag stay until the next establish.
    slot(kind).folder.reset();
}

QString FolderPaths::notFoundMessage(ListKind kind, const QString& path)
{
    return kind == ListKind::Inbox ? inboxNotFoundMessage(path) : sentItemsNotFoundMessage(path);
}

QString FolderPaths::inboxNotFoundMessage(const QString& path)
{
    return folderNotFoundText(QStringLiteral("Inbox"), path, QString());
}

QString FolderPaths::sentItemsNotFoundMessage(const QString& path)
{
    return folderNotFoundText(QStringLiteral("Sent Items"), path,
        QStringLiteral(
            "Then use the 'File/Locate Your Sent Items Folder' option to specify the correct folder."));
}

QString FolderPaths::targetMissingReason()
{
    return QStringLiteral(
        "No such folder was found in the mail store: make it, or change the rules that file "
        "into it.");
}

// Each message names both the window's menu item and the command line that set the location.
QString FolderPaths::locationNotSetMessage(ListKind kind)
{
    return kind == ListKind::Inbox
        ? QStringLiteral("The location of your Inbox is not set: choose it with \"Locate Your Inbox Folder\" "
                         "in the window's File menu, or run 'kestrix locate --inbox PATH'.")
        : QStringLiteral(
            "The location of your Sent Items Folder is not set: choose it with \"Locate Your "
            "Sent Items Folder\" in the window's File menu, or run 'kestrix locate --sent PATH'.");
}

QString FolderPaths::targetNotFoundMessage(const QString& path)
{
    return folderNotFoundText(QStringLiteral("Filing"), path, QString());
}

} // namespace kx
