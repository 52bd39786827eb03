/*
 * Presents the stores under the mail root as top-level folders and resolves folders and items by
 * their identities against the shared StoreState. The store list comes from one tree walk on first
 * need and is reused for the object's life. Every lookup that fails ends in notFound.
 */
#include "mailstore/MaildirNamespace.h"

#include "mailstore/MaildirFolder.h"
#include "mailstore/MaildirItem.h"

namespace kx::mail::detail {

MaildirNamespace::MaildirNamespace(std::shared_ptr<StoreState> st)
    : m_state(std::move(st))
{
}

FolderPtr MaildirNamespace::FolderAt(int position)
{
    return folderAtPosition(m_state, stores(), position);
}

FolderPtr MaildirNamespace::FolderByName(const QString& name)
{
    return folderNamed(m_state, stores(), name);
}

ItemPtr MaildirNamespace::GetItemFromID(const QString& entryId, const QString& storeId)
{
    QStringList names;
    QString unique;
    // The entry ID must decode into folder names and a unique part before anything on disk is
    // consulted.
    if (!decodeEntryId(entryId, names, unique))
        notFound();
    const FolderLocPtr folder = resolveFolder(*m_state, storeId, names);
    if (!folder || folder->dir.isEmpty())
        notFound();
    std::optional<FolderHandles::Seen> seen;
    const auto file = m_state->index.locate(folder->dir, unique, m_state->handles, &seen);
    if (!file)
        notFound();
    auto item = std::make_shared<MaildirItem>(m_state, folder, *file);
    // Any stat result produced while locating the file is handed to the item.
    if (seen)
        item->useStat(std::move(*seen));
    return item;
}

FolderPtr MaildirNamespace::folderByPath(const QStringList& names)
{
    if (names.isEmpty())
        notFound();
    const FolderLocPtr folder = resolveFolder(*m_state, names.first(), names.mid(1));
    if (!folder)
        notFound();
    return std::make_shared<MaildirFolder>(m_state, folder);
}

const QList<FolderLocPtr>& MaildirNamespace::stores()
{
    if (!m_stores) {
        // Built only on first use, so a namespace that is never asked for folders walks nothing.
        TreeWalk walk = m_state->walk();
        m_stores = listStores(walk);
    }
    return *m_stores;
}

} // namespace kx::mail::detail
