/*
 * Resolves slash-joined folder paths to store folders and keeps the Inbox, Sent Items and filing
 * folders found that way. ResolveFolderPath walks a path name by name through lookUp, each name
 * taken as a child of the folder before it. establish keeps a cached folder while its StoreID
 * still reads; otherwise it reads the path from the settings, resolves it in a fresh namespace
 * from renewNamespace and writes it back. Every failed look-up arrives as a MailStoreError, which
 * is turned into a prompt and a NotFound flag instead of being passed on.
 */
#include "mailstore/FolderPaths.h"

#include "app/AppInfo.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"

namespace kx {

namespace {

QString notFoundMessage(const QString& which, const QString& path, const QString& tail)
{
    // The folder kind appears twice, once in the heading and once before the path; tail, which is
    // empty for Inbox and Filing, follows three line breaks.
    return QStringLiteral("Your %1 Folder could not be found.").arg(which) + LineBreak + LineBreak
        + QStringLiteral("Using Outlook, please verify the current specification:") + LineBreak + LineBreak
        + which + QStringLiteral(" Folder: ") + path + LineBreak + LineBreak + LineBreak + tail;
}

mail::FolderPtr lookUp(mail::Namespace* ns, mail::Folder* current, const QString& name)
{
    // An empty name never names a folder, whatever the store would make of it.
    if (name.isEmpty())
        throw mail::MailStoreError(QStringLiteral("A folder path holds an empty folder name."));
    // With no folder yet, the name is sought among the namespace's top-level folders; after that,
    // among the children of current.
    mail::FolderPtr found = current ? current->FolderByName(name) : ns->FolderByName(name);
    if (!found)
        throw mail::MailStoreError(QStringLiteral("The folder \"%1\" could not be found.").arg(name));
    return found;
}

} // namespace

FolderPaths::FolderPaths(mail::MailStore& store, QString appFolder, Prompter& prompter)
    : m_store(store)
    , m_appFolder(std::move(appFolder))
    , m_prompter(prompter)
{
}

mail::FolderPtr FolderPaths::ResolveFolderPath(mail::Namespace& ns, const QString& path)
{
    QString rest = path;
    mail::FolderPtr current;
    // For "Work/Archive/2024", "Work" resolves from the namespace and "Archive" below it, leaving
    // rest "2024" for the look-up after the loop; "Work/" leaves rest empty, so that look-up
    // throws.
    for (qsizetype slash = rest.indexOf(u'/'); slash >= 0; slash = rest.indexOf(u'/')) {
        current = lookUp(&ns, current.get(), rest.left(slash));
        rest = rest.mid(slash + 1);
    }
    // The last name is always a child: a store's top folder alone is no usable path.
    if (!current)
        throw mail::MailStoreError(
            QStringLiteral("The folder path \"%1\" names no folder below a store.").arg(path));
    return lookUp(&ns, current.get(), rest);
}

mail::NamespacePtr FolderPaths::renewNamespace()
{
    // m_namespace changes only once a namespace is obtained; on a throw the previous one stays.
    mail::NamespacePtr ns = m_store.createNamespace();
    if (!ns)
        throw mail::MailStoreError(QStringLiteral("The mail store could not be reached."));
    m_namespace = ns;
    return ns;
}

void FolderPaths::establish(mail::FolderPtr& current, QString& currentPath, bool& notFound,
    const QString& key, QString (*message)(const QString&))
{
    if (current) {
        try {
            // Called only to see whether it throws; its value is not used.
            current->StoreID();
            // The folder in hand is valid and stays in use. A flag left set by an earlier failure
            // (the folder had gone and has come back) would otherwise stop every filing command
            // without a word.
            notFound = false;
            return;
        } catch (const mail::MailStoreError&) {
            // The folder in hand is gone: look the stored path up again.
        }
    }
    // A missing setting reads as an empty path, which has no "/", so resolving it throws and the
    // prompt is shown.
    const QString path = ReadSetting(m_appFolder, SettingsName, MainSection, key, QString());
    try {
        mail::NamespacePtr ns = renewNamespace();
        mail::FolderPtr folder = ResolveFolderPath(*ns, path);
        // The folder and its path are replaced only after the resolution succeeds, so a failure
        // leaves the earlier ones in place.
        current = folder;
        currentPath = path;
        WriteSetting(m_appFolder, SettingsName, MainSection, key, path);
        notFound = false;
    } catch (const mail::MailStoreError&) {
        m_prompter.information(message(path), AppTitle);
        notFound = true;
    }
}

void FolderPaths::EstablishInbox()
{
    establish(m_inbox, m_inboxPath, m_inboxNotFound, QStringLiteral("InboxFolder"),
        &FolderPaths::inboxNotFoundMessage);
}

void FolderPaths::EstablishSentItems()
{
    establish(m_sentItems, m_sentItemsPath, m_sentItemsNotFound, QStringLiteral("SentItemsFolder"),
        &FolderPaths::sentItemsNotFoundMessage);
}

void FolderPaths::EstablishFilingFolder(const QString& path)
{
    // Cleared before the attempt so that only this call's outcome sets it; on a throw m_filing
    // keeps its previous folder.
    m_targetNotFound = false;
    try {
        mail::NamespacePtr ns = renewNamespace();
        m_filing = ResolveFolderPath(*ns, path);
    } catch (const mail::MailStoreError&) {
        m_targetNotFound = true;
        m_prompter.information(targetNotFoundMessage(path), AppTitle);
    }
}

mail::FolderPtr FolderPaths::refreshed(const mail::FolderPtr& current, const QString& path)
{
    // With nothing in hand, no resolution is tried, even when a path is remembered.
    if (!current)
        return nullptr;
    try {
        return ResolveFolderPath(*renewNamespace(), path);
    } catch (const mail::MailStoreError&) {
        // A path that no longer resolves, or a store that cannot be reached, gives null instead of
        // a prompt.
        return nullptr;
    }
}

mail::FolderPtr FolderPaths::refreshedInboxFolder()
{
    return refreshed(m_inbox, m_inboxPath);
}

mail::FolderPtr FolderPaths::refreshedSentItemsFolder()
{
    return refreshed(m_sentItems, m_sentItemsPath);
}

void FolderPaths::forgetInbox()
{
    m_inbox.reset();
}

void FolderPaths::forgetSentItems()
{
    m_sentItems.reset();
}

QString FolderPaths::inboxNotFoundMessage(const QString& path)
{
    return notFoundMessage(QStringLiteral("Inbox"), path, QString());
}

QString FolderPaths::sentItemsNotFoundMessage(const QString& path)
{
    return notFoundMessage(QStringLiteral("Sent Items"), path,
        QStringLiteral(
            "Then use the 'File/Locate Your Sent Items Folder' option to specify the correct folder."));
}

QString FolderPaths::targetNotFoundMessage(const QString& path)
{
    return notFoundMessage(QStringLiteral("Filing"), path, QString());
}

} // namespace kx
