#pragma once

#include "mailstore/MailStore.h"
#include "mailstore/imap/store/ImapState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kx::mail::detail {

// The messages of a mailbox as one listing found them, their fields fetched in batches as the
// items are read.
struct MailboxListing
{
    // How many messages a fetch takes while the items are read in turn: two batches of the
    // client's, in flight together.
    static constexpr std::size_t AheadCount = 2000;

    std::shared_ptr<ImapState> state;
    QString mailbox;
    std::uint32_t uidValidity = 0;
    std::vector<std::uint32_t> uids;
    std::vector<ImapMessagePtr> messages;
    bool ahead = false;
    // The next fill first asks the server what changed in the mailbox (see selectListed).
    bool fresh = false;

    // Fetches the fields of the message at index, and while ahead those of the messages after it.
    void fill(std::size_t index);
};
using MailboxListingPtr = std::shared_ptr<MailboxListing>;

// A listing of one message (an item found by its identity, or just moved).
MailboxListingPtr singleListing(const std::shared_ptr<ImapState>& state, const QString& mailbox,
    std::uint32_t uidValidity, std::uint32_t uid);

class ImapFolder : public Folder
{
public:
    ImapFolder(std::shared_ptr<ImapState> state, MailboxNodePtr node);

    [[nodiscard]] const MailboxNodePtr& node() const { return m_node; }
    [[nodiscard]] const std::shared_ptr<ImapState>& state() const { return m_state; }

    QString Name() const override { return m_node->name; }
    QString StoreID() const override { return m_state->account; }
    int FolderCount() override { return int(m_node->children.size()); }
    FolderPtr FolderAt(int position) override;
    FolderPtr FolderByName(const QString& name) override;
    int ItemCount() override;
    ItemPtr ItemAt(int position) override;
    bool canHoldMail() override { return m_node->selectable; }
    void readItemsAhead(bool on) override;
    ItemPtr copyIn(const MessageCopy& message) override;

private:
    const MailboxListingPtr& listing();

    std::shared_ptr<ImapState> m_state;
    MailboxNodePtr m_node;
    MailboxListingPtr m_listing;
};

} // namespace kx::mail::detail
