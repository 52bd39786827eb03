/*
 * Turns the shared ImapState into the store's entry points: createNamespace lists the mailbox tree
 * and wraps it in a namespace whose single folder is named by the account. Look-up by identity
 * decodes an EntryID into a one-message listing. specialUseFolder searches a freshly listed tree.
 * Every namespace and item shares one ImapState, so they share its connection, moves journal and
 * notices.
 */
#include "mailstore/imap/store/ImapStore.h"

#include "mailstore/StoreState.h"
#include "mailstore/imap/store/ImapFolder.h"
#include "mailstore/imap/store/ImapItem.h"
#include "mailstore/imap/store/ImapState.h"

#include <functional>

namespace kx::mail {

namespace {

using detail::ImapFolder;
using detail::ImapItem;
using detail::ImapState;
using detail::MailboxNodePtr;

// The account's one top-level folder and the look-up of its messages by identity.
class ImapNamespace : public Namespace
{
public:
    ImapNamespace(std::shared_ptr<ImapState> state, MailboxNodePtr root)
        : m_state(std::move(state))
        , m_root(std::move(root))
    {
    }

    int FolderCount() override { return 1; }
    FolderPtr FolderAt(int position) override
    {
        detail::checkPosition(position, 1);
        return std::make_shared<ImapFolder>(m_state, m_root);
    }
    FolderPtr FolderByName(const QString& name) override
    {
        if (name != m_state->account)
            detail::notFound();
        return std::make_shared<ImapFolder>(m_state, m_root);
    }
    ItemPtr GetItemFromID(const QString& entryId, const QString& storeId) override
    {
        QString mailbox;
        std::uint32_t validity = 0;
        std::uint32_t uid = 0;
        // Not found when the store ID is not the account name or the EntryID is malformed (not
        // three dot-separated parts, an unreadable number, UID 0 or an empty mailbox).
        if (storeId != m_state->account || !detail::decodeImapEntryId(entryId, mailbox, validity, uid))
            detail::notFound();
        const detail::MailboxListingPtr listing = detail::singleListing(m_state, mailbox, validity, uid);
        listing->fresh = true;
        auto item = std::make_shared<ImapItem>(listing, 0);
        // Found when it is there (a renumbered mailbox is told); gone, it is not found.
        try {
            (void)item->UnRead();
        } catch (const MailStoreError& e) {
            if (e.kind() == MailStoreError::Kind::Gone)
                detail::notFound();
            throw;
        }
        return item;
    }

private:
    std::shared_ptr<ImapState> m_state;
    MailboxNodePtr m_root;
};

} // namespace

ImapStore::ImapStore(QString accountName, imap::AccountSettings settings, CredentialsProvider credentials,
    const QString& applicationFolder)
    : m_state(std::make_shared<ImapState>(
        std::move(accountName), std::move(settings), std::move(credentials), applicationFolder))
{
}

ImapStore::~ImapStore() = default;

NamespacePtr ImapStore::createNamespace()
{
    // listTree goes through run and client, so the connection is made and pending moves are
    // settled before the listing.
    return std::make_shared<ImapNamespace>(m_state, m_state->listTree());
}

QStringList ImapStore::takeNotices()
{
    // Hands back the gathered notices and empties the list, so each notice is returned once.
    return std::exchange(m_state->notices, {});
}

QStringList ImapStore::specialUseFolder(QByteArrayView use)
{
    // Depth-first in the tree's sorted order, and the first match wins. With children Archive
    // (holding Sent marked \Sent) and Sent (also marked \Sent), the result is
    // account/Archive/Sent.
    std::function<QStringList(const detail::MailboxNode&)> find = [&](const detail::MailboxNode& node) {
        for (const MailboxNodePtr& child : node.children) {
            if (child->selectable && child->specialUse.compare(use, Qt::CaseInsensitive) == 0)
                return QStringList { m_state->account } + child->path;
            const QStringList below = find(*child);
            if (!below.isEmpty())
                return below;
        }
        return QStringList();
    };
    return find(*m_state->listTree());
}

QString ImapStore::accountName() const
{
    return m_state->account;
}

} // namespace kx::mail
