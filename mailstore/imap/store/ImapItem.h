#pragma once

#include "mailstore/MailStore.h"
#include "mailstore/imap/store/ImapFolder.h"

#include <cstdint>

namespace kx::mail::detail {

// A message of a mailbox, named by its UID within the UIDVALIDITY it was listed under. Its
// fields come from the listing's batched fetch; the body from a fetch of its own when asked.
class ImapItem : public Item
{
public:
    ImapItem(MailboxListingPtr listing, std::size_t index);

    QString EntryID() const override;
    QString Subject() override { return headers().subject(); }
    bool UnRead() override;
    QDateTime ReceivedTime() override { return data().internalDate; }
    QDateTime SentOn() override { return headers().sentOn(); }
    int FlagStatus() override;
    int Importance() override { return headers().importance(); }
    ItemPtr Move(Folder& target) override;
    void Save() override { }

    QString SenderEmailAddress() override { return headers().fromAddress(); }
    QString SenderEntryName() override { return headers().fromName(); }
    QString SenderName() override { return headers().fromName(); }
    QString CC() override { return headers().ccLine(); }
    QString BCC() override { return headers().bccLine(); }
    QString Body() override { return body().text; }
    QList<Recipient> Recipients() override { return headers().recipients(); }
    qint32 AttachmentCount() override;
    QString InternetMessageID() override { return headers().messageId(); }
    MessageCopy copyOut() override;
    void removeAfterCopy() override;

    [[nodiscard]] std::uint32_t uid() const { return m_listing->uids[m_index]; }

private:
    ImapMessage& data();
    MessageHeaders& headers() { return *data().headers; }
    const MessageBody& body();
    [[noreturn]] void gone() const;
    ItemPtr moveWithinAccount(ImapFolder& target);

    MailboxListingPtr m_listing;
    std::size_t m_index;
    bool m_moved = false;
};

// The identity of a message: its mailbox, the mailbox's UIDVALIDITY and its UID.
QString encodeImapEntryId(const QString& mailbox, std::uint32_t uidValidity, std::uint32_t uid);
bool decodeImapEntryId(
    const QString& entryId, QString& mailbox, std::uint32_t& uidValidity, std::uint32_t& uid);

} // namespace kx::mail::detail
