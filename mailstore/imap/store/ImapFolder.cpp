/*
 * Presents an IMAP mailbox as a mail-store folder: child mailboxes by position or name, messages
 * as items, and appending a message. The first item query builds a MailboxListing once by
 * selecting the mailbox and searching the UIDs of undeleted messages, sorted. Items share that
 * listing and call fill, which fetches the fields of not-yet-fetched messages in batches from the
 * one asked for. All server work goes through ImapState::run with the client it passes in.
 */
#include "mailstore/imap/store/ImapFolder.h"

#include "mailstore/StoreState.h"
#include "mailstore/imap/store/ImapItem.h"

#include <algorithm>
#include <utility>

namespace kx::mail::detail {

void MailboxListing::fill(std::size_t index)
{
    std::vector<std::uint32_t> wanted;
    // With ahead on, a batch covers up to AheadCount messages from index; otherwise only the one
    // at index, which must be below uids.size().
    const std::size_t end = ahead ? std::min(uids.size(), index + AheadCount) : index + 1;
    for (std::size_t i = index; i < end; ++i) {
        if (!messages[i]->fetched)
            wanted.push_back(uids[i]);
    }
    if (wanted.empty())
        return;
    state->run([&](imap::Client& c) {
        // fresh is consumed by the first fill that runs, so later fills do not ask again.
        state->selectListed(mailbox, uidValidity, std::exchange(fresh, false));
        // A structure past what the client reads (parts nested without end) cuts the rest of its
        // response short: those messages are fetched again without it.
        std::vector<std::uint32_t> again;
        const auto take = [&](imap::FetchedMessage&& m) {
            if (!m.uid)
                return;
            // uids is sorted (by listing, or holds one UID), so a fetched message is found by
            // binary search; answers without a UID or for a UID outside the listing are ignored.
            const auto at = std::lower_bound(uids.begin(), uids.end(), *m.uid);
            if (at == uids.end() || *at != *m.uid)
                return;
            ImapMessage& message = *messages[std::size_t(at - uids.begin())];
            takeFetched(message, std::move(m));
            if (!message.failure.isEmpty() && !message.structure)
                again.push_back(*at);
        };
        c.uidFetch(wanted, fieldItems(), take);
        // The second fetch leaves out the structure (fieldItems(false)) and asks only for the
        // messages whose first answer failed that way.
        if (!again.empty())
            c.uidFetch(std::vector<std::uint32_t>(again), fieldItems(false), take);
        return 0;
    });
    // A UID the server did not answer for is no longer in the mailbox.
    for (std::size_t i = index; i < end; ++i)
        messages[i]->fetched = true;
}

MailboxListingPtr singleListing(const std::shared_ptr<ImapState>& state, const QString& mailbox,
    std::uint32_t uidValidity, std::uint32_t uid)
{
    auto listing = std::make_shared<MailboxListing>();
    listing->state = state;
    listing->mailbox = mailbox;
    listing->uidValidity = uidValidity;
    listing->uids = { uid };
    listing->messages = { std::make_shared<ImapMessage>() };
    return listing;
}

ImapFolder::ImapFolder(std::shared_ptr<ImapState> state, MailboxNodePtr node)
    : m_state(std::move(state))
    , m_node(std::move(node))
{
}

FolderPtr ImapFolder::FolderAt(int position)
{
    // Positions are 1-based: position 1 is the first child.
    checkPosition(position, qsizetype(m_node->children.size()));
    return std::make_shared<ImapFolder>(m_state, m_node->children.at(std::size_t(position - 1)));
}

FolderPtr ImapFolder::FolderByName(const QString& name)
{
    for (const MailboxNodePtr& child : m_node->children) {
        // Only at the root is INBOX matched without regard to case; every other name must match
        // exactly.
        const bool inbox = m_node->path.isEmpty() && child->name == QLatin1String("INBOX");
        if (inbox ? child->name.compare(name, Qt::CaseInsensitive) == 0 : child->name == name)
            return std::make_shared<ImapFolder>(m_state, child);
    }
    notFound();
}

const MailboxListingPtr& ImapFolder::listing()
{
    // Built once per ImapFolder and kept, so ItemCount and ItemAt see the same snapshot.
    if (m_listing)
        return m_listing;
    auto listing = std::make_shared<MailboxListing>();
    listing->state = m_state;
    listing->mailbox = m_node->serverName;
    // A mailbox that cannot be selected gets an empty listing with uidValidity 0.
    if (m_node->selectable) {
        m_state->run([&](imap::Client& c) {
            const imap::MailboxState& selected = m_state->select(m_node->serverName);
            listing->uidValidity = selected.uidValidity.value_or(0);
            // A message marked deleted is on its way out (as a move without UIDPLUS may leave
            // one): it is not offered again.
            listing->uids = c.uidSearch("UNDELETED");
            return 0;
        });
        // Sorted so fill can find each fetched UID by binary search.
        std::sort(listing->uids.begin(), listing->uids.end());
        listing->messages.reserve(listing->uids.size());
        for (std::size_t i = 0; i < listing->uids.size(); ++i)
            listing->messages.push_back(std::make_shared<ImapMessage>());
    }
    m_listing = std::move(listing);
    return m_listing;
}

int ImapFolder::ItemCount()
{
    return int(listing()->uids.size());
}

ItemPtr ImapFolder::ItemAt(int position)
{
    const MailboxListingPtr& items = listing();
    checkPosition(position, qsizetype(items->uids.size()));
    return std::make_shared<ImapItem>(items, std::size_t(position - 1));
}

void ImapFolder::readItemsAhead(bool on)
{
    // Switching off never builds a listing, which would select the mailbox for nothing.
    if (!on && !m_listing)
        return;
    listing()->ahead = on;
}

ItemPtr ImapFolder::copyIn(const MessageCopy& message)
{
    if (!m_node->selectable)
        throw MailStoreError(QStringLiteral("The folder %1 cannot hold messages.").arg(Name()));
    QByteArrayList flags;
    if (message.read)
        flags.append("\\Seen");
    if (message.flagStatus == FlagMarked)
        flags.append("\\Flagged");
    else if (message.flagStatus == FlagComplete)
        flags.append("$Completed");
    // Lines end in CRLF on the wire, whatever the file had.
    QByteArray bytes = message.bytes;
    // CRLF is first reduced to LF so the second pass does not double it: "a\r\nb\nc" becomes
    // "a\nb\nc", then "a\r\nb\r\nc".
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
    const QString messageId = parseHeaders(message.bytes).messageId();
    const QString mailbox = m_node->serverName;
    std::uint32_t validity = 0;
    std::uint32_t uid = 0;
    m_state->run([&](imap::Client& c) {
        const std::optional<imap::AppendUid> appended = c.append(mailbox, bytes, flags, message.received);
        // When append returns the new UID it is used directly; otherwise the mailbox is selected
        // and searched by Message-ID, and the last match not marked deleted wins.
        if (appended) {
            validity = appended->uidValidity;
            uid = appended->uid;
            return 0;
        }
        validity = m_state->select(mailbox).uidValidity.value_or(0);
        if (!messageId.isEmpty()) {
            for (const auto& [found, deleted] : m_state->findMessageId(messageId)) {
                if (!deleted)
                    uid = found;
            }
        }
        return 0;
    });
    // No UID found (none from append and no matching Message-ID) gives no item.
    if (!uid)
        return nullptr;
    // The new item gets a listing of its own holding just that UID.
    return std::make_shared<ImapItem>(singleListing(m_state, mailbox, validity, uid), 0);
}

} // namespace kx::mail::detail
