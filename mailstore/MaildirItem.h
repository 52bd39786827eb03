#pragma once

#include "mailstore/MailStore.h"
#include "mailstore/MaildirMessage.h"
#include "mailstore/ReadAhead.h"
#include "mailstore/StoreLayout.h"

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace kx::mail::detail {

// One message file of a folder. Flags and times come from the file's name and stat; the first
// header property reads the file once, the body is parsed once.
class MaildirItem : public Item
{
public:
    MaildirItem(std::shared_ptr<StoreState> st, FolderLocPtr folder, MessageFile file);

    // Takes the file as read ahead instead of reading it when first asked.
    void useRead(MessageRead read);
    // The look-up's stat, for a move that follows before anything changed (see Move).
    void useStat(FolderHandles::Seen seen) { m_seen = std::move(seen); }

    QString EntryID() const override { return encodeEntryId(m_folder->names, m_file.unique); }
    QString Subject() override { return headers().subject(); }
    bool UnRead() override;
    QDateTime ReceivedTime() override;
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
    qint32 AttachmentCount() override { return body().attachments; }
    bool attachmentsAllCounted() override { return !body().partsCut; }
    QString InternetMessageID() override { return headers().messageId(); }
    MessageCopy copyOut() override;
    void removeAfterCopy() override;

private:
    QString path() const;
    [[noreturn]] void unreadable(int error) const;

    // Runs read on the file's path; when the file is gone (another client changed its flags or
    // moved it within the folder) finds it again by its unique name and reads once more.
    template <typename T, typename Read> T readWith(Read read);
    // Runs read, an allocation that fails in it failing this item (MailStoreError, unreadable).
    template <typename Read> void withinMemory(Read read);

    // The file's stat, taken when first asked for; through, when given and the stat is taken now,
    // is set to the folder's directories it went through.
    const struct stat& fileStat(std::shared_ptr<const FolderHandles::Dirs>* through = nullptr);
    MessageHeaders& headers();
    std::optional<QByteArray> takeKeptFile();
    const MessageBody& body();

    std::shared_ptr<StoreState> m_state;
    FolderLocPtr m_folder;
    MessageFile m_file;
    bool m_moved = false;
    std::optional<struct stat> m_stat;
    std::optional<FolderHandles::Seen> m_seen; // what m_stat saw, while a move may take it as it is
    std::optional<MessageHeaders> m_headers;
    std::optional<MessageBody> m_body;
    std::optional<QByteArray> m_whole;
    bool m_wholeReadAhead = false; // m_whole was read ahead (useRead)
    struct stat m_wholeStat
    {
    };
};

} // namespace kx::mail::detail
