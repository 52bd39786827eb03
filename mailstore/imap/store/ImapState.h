#pragma once

#include "mailstore/MailStore.h"
#include "mailstore/MaildirMessage.h"
#include "mailstore/imap/ImapClient.h"
#include "mailstore/imap/store/ImapStore.h"
#include "mailstore/imap/store/MoveJournal.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kx::mail::detail {

// One mailbox of the account's tree, or a name on the way to one that the server does not list
// (it only groups others).
struct MailboxNode
{
    QString name; // this level's name
    QString serverName; // as the server names it (decoded); empty for the account's own folder
    QStringList path; // the names from the account's folder down, without the account
    bool selectable = false;
    QByteArray specialUse; // \Sent, \Trash... as SPECIAL-USE tells it; empty for none
    std::vector<std::shared_ptr<MailboxNode>> children;
};
using MailboxNodePtr = std::shared_ptr<MailboxNode>;

// What the fetch of one message brought.
struct ImapMessage
{
    bool fetched = false;
    bool present = false; // false: the UID was no longer in the mailbox
    QString failure; // the items the server sent that could not be read
    QByteArrayList flags;
    QDateTime internalDate;
    std::optional<imap::BodyPart> structure;
    std::optional<MessageHeaders> headers;
    std::optional<MessageBody> body;
};
using ImapMessagePtr = std::shared_ptr<ImapMessage>;

// The items of every fetch of a message's fields (without its structure: for a message whose
// structure is past what the client reads), and the key its header section comes back by.
QByteArray fieldItems(bool withStructure = true);
QByteArray headerSectionKey();
// Takes what a fetch brought into message.
void takeFetched(ImapMessage& message, imap::FetchedMessage&& fetched);
// The attachments as the local store counts them: the parts other than multiparts that are
// attachments by disposition or carry a file name.
qint32 attachmentsOf(const imap::BodyPart& part);

// What the store and everything it hands out share: the account, its one connection, the
// mailbox tree and the moves journal.
struct ImapState
{
    ImapState(QString accountName, imap::AccountSettings accountSettings, CredentialsProvider provider,
        const QString& applicationFolder);

    QString account;
    imap::AccountSettings settings;
    CredentialsProvider credentials;
    MoveJournal journal;
    QStringList notices;

    // The connection, logged in; a dropped one is opened anew, and the moves in flight are
    // settled before it is handed out.
    imap::Client& client();
    // Selects mailbox unless it is selected already; its state as SELECT told it.
    const imap::MailboxState& select(const QString& mailbox);
    // The mailbox selected, checked to be the one listed with uidValidity; throws otherwise.
    // fresh: a mailbox selected already is asked for what changed since (messages other
    // clients removed are then no longer found).
    void selectListed(const QString& mailbox, std::uint32_t uidValidity, bool fresh = false);
    // Runs work on the connection, an ImapError thrown there becoming a MailStoreError (after
    // which a lost connection is opened anew at the next call).
    template <typename Work> auto run(Work work) -> decltype(work(std::declval<imap::Client&>()))
    {
        try {
            return work(client());
        } catch (const imap::ImapError& e) {
            failed(e);
        }
    }
    [[noreturn]] void failed(const imap::ImapError& e);
    // The mailboxes listed afresh, as a tree under the account's folder.
    MailboxNodePtr listTree();
    // Settles the moves the journal holds (see ImapStore); a move whose outcome stays unknown
    // stays in the journal.
    void reconcile();
    // Removes uids from the selected mailbox: marked deleted, then expunged by UID, or by
    // EXPUNGE when no other message is marked deleted; else left marked and told.
    void removeFromSelected(const std::vector<std::uint32_t>& uids, const QString& mailbox);
    // The UIDs of the selected mailbox whose Message-ID is exactly messageId, with whether each is
    // marked deleted.
    std::vector<std::pair<std::uint32_t, bool>> findMessageId(const QString& messageId);
    void notice(const QString& text);
    // Tells that messages filed from mailbox were left there marked deleted.
    void noticeLeftMarked(const QString& mailbox);

private:
    void reconcileOne(const JournaledMove& move);

    std::unique_ptr<imap::Client> m_client;
    QString m_selected;
    imap::MailboxState m_selectedState;
    bool m_reconciling = false;
};

} // namespace kx::mail::detail
