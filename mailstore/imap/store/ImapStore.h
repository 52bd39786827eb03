#pragma once

#include "mailstore/MailStore.h"
#include "mailstore/imap/ImapClient.h"

#include <QString>
#include <functional>
#include <memory>

namespace kx::mail {

namespace detail {
struct ImapState;
}

// Gives the account's password or token when the store logs in; called again for every new
// connection, so that nothing secret is kept longer than a login.
using CredentialsProvider = std::function<imap::Credentials()>;

// An IMAP account as a mail store: one top-level folder named by the account, whose children
// are the server's mailboxes (the server's hierarchy separator read as the path's "/", names
// decoded from modified UTF-7; a \Noselect mailbox only groups others).
//
// Identities: StoreID is the account name; EntryID names the mailbox, its UIDVALIDITY and the
// message's UID, so an identity never names another message after the server renumbered a
// mailbox. A folder lists its messages once (UID SEARCH UNDELETED, in UID order); their flags,
// INTERNALDATE, size, BODYSTRUCTURE and the header fields the rules read are fetched in batches
// when first asked, and the body only when asked for.
//
// Moves within the account use the server's MOVE, else COPY, \Deleted and UID EXPUNGE, else
// COPY and \Deleted with EXPUNGE only when no other message of the folder is marked deleted (a
// message left marked is told by takeNotices). Each move is recorded in a journal in the
// application folder before its command is sent and cleared once its outcome is known; what a
// lost connection or an ended process left there is settled by Message-ID at the next
// connection, before anything else is moved.
//
// Use a store and what it hands out from one thread, the one that made it; the connection runs
// on a thread of its own.
class ImapStore : public MailStore
{
public:
    ImapStore(QString accountName, imap::AccountSettings settings, CredentialsProvider credentials,
        const QString& applicationFolder);
    ~ImapStore() override;

    // Connects and logs in when not connected, settles the moves an earlier run left in flight
    // (once), and lists the mailboxes afresh. Throws MailStoreError when the server cannot be
    // reached or refuses the login.
    NamespacePtr createNamespace() override;
    QStringList takeNotices() override;

    [[nodiscard]] QString accountName() const;
    // The folder path (the account's name first) of the mailbox the server marks with the
    // special use (\Sent for the default Sent Items location); empty when none is marked or
    // the server offers no SPECIAL-USE. Lists the mailboxes afresh; throws as createNamespace.
    [[nodiscard]] QStringList specialUseFolder(QByteArrayView use);

private:
    std::shared_ptr<detail::ImapState> m_state;
};

} // namespace kx::mail
