#include "mailstore/MaildirFolder.h"

#include "mailstore/MaildirItem.h"

#include <cerrno>

namespace kx::mail::detail {

MaildirFolder::MaildirFolder(std::shared_ptr<StoreState> st, FolderLocPtr loc)
    : m_state(std::move(st))
    , m_loc(std::move(loc))
{
}

QString MaildirFolder::Name() const
{
    return m_loc->names.isEmpty() ? m_loc->store : m_loc->names.last();
}

QString MaildirFolder::StoreID() const
{
    if (!stillThere(*m_state, *m_loc))
        notFound();
    return m_loc->store;
}

FolderPtr MaildirFolder::FolderAt(int position)
{
    return folderAtPosition(m_state, children(), position);
}

FolderPtr MaildirFolder::FolderByName(const QString& name)
{
    return folderNamed(m_state, children(), name);
}

ItemPtr MaildirFolder::ItemAt(int position)
{
    const MessageList& list = items();
    checkPosition(position, list.size());
    auto item = std::make_shared<MaildirItem>(m_state, m_loc, list.at(position - 1));
    if (m_readAhead) {
        if (std::optional<MessageRead> read = m_readAhead->take(position - 1))
            item->useRead(std::move(*read));
    }
    return item;
}

bool MaildirFolder::canHoldMail()
{
    return !m_loc->dir.isEmpty() && m_state->walk().isMaildir(m_loc->dir);
}

void MaildirFolder::readItemsAhead(bool on)
{
    if (!on)
        m_readAhead.reset();
    else if (!m_readAhead && items().size() > 1)
        m_readAhead = std::make_unique<ReadAhead>(m_state->root, m_loc->dir, m_items);
}

const QList<FolderLocPtr>& MaildirFolder::children()
{
    if (!m_children) {
        TreeWalk walk = m_state->walk();
        m_children = listChildren(walk, *m_loc);
    }
    return *m_children;
}

// Ordered by the delivery time leading the file name, then by name (cur/ and new/ together).
const MessageList& MaildirFolder::items(const std::function<void()>& meanwhile)
{
    if (!m_items) {
        // A folder that cannot be listed fails on every look, never reads as empty.
        if (!m_loc->dir.isEmpty() && m_state->walk().isMaildir(m_loc->dir)) {
            // Watched before it is listed, so that whatever happens to a listed file afterwards is told.
            std::optional<FolderHandles::Mark> mark
                = m_state->handles.markBeforeListing(m_state->root, m_loc->dir);
            std::optional<MessageList> files = listMessages(m_state->root, m_loc->dir, meanwhile);
            if (!files)
                throw MailStoreError(
                    QStringLiteral("The folder %1 cannot be read: %2").arg(Name(), errnoText(errno)));
            m_items = std::make_shared<const MessageList>(std::move(*files));
            m_state->index.remember(m_loc->dir, m_items, std::move(mark));
        } else {
            m_items = std::make_shared<const MessageList>();
        }
    }
    return *m_items;
}

FolderPtr folderAtPosition(
    const std::shared_ptr<StoreState>& st, const QList<FolderLocPtr>& list, int position)
{
    checkPosition(position, list.size());
    return std::make_shared<MaildirFolder>(st, list.at(position - 1));
}

FolderPtr folderNamed(
    const std::shared_ptr<StoreState>& st, const QList<FolderLocPtr>& list, const QString& name)
{
    const FolderLocPtr folder = childNamed(list, name);
    if (!folder)
        notFound();
    return std::make_shared<MaildirFolder>(st, folder);
}

} // namespace kx::mail::detail
