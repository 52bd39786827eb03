#pragma once

#include "app/Accounts.h"
#include "app/Secrets.h"
#include "mailstore/MailStore.h"

#include <QSet>
#include <functional>
#include <memory>
#include <vector>

namespace kx::mail {

// Makes the store of an IMAP account: its namespace has one top-level folder, named by the
// account, and asks credentials for the secret when it logs in. Null when this program cannot
// serve the account.
using AccountStoreFactory
    = std::function<std::unique_ptr<MailStore>(const Account& account, CredentialSource credentials)>;

// Stores side by side: the namespace's top-level folders are those of the local store (the
// Maildir root's stores), then those of each account's store in turn. A folder path goes to the
// store whose top-level folder it names first, an identity to the store of its StoreID. A store
// that cannot be reached (its server down, its secret not to be had) does not hide the others:
// its folders are absent from the namespace, and it is told once among the notices, until it is
// reached again. The namespace fails only when no store can be reached.
class CombinedStore final : public MailStore
{
public:
    // One store of the set, with the words that name it to the user ("the account Work").
    struct Part
    {
        QString title;
        std::unique_ptr<MailStore> store;
        // Why there is no store, when there is none.
        QString missing = QStringLiteral("this build of Kestrix does not read IMAP accounts");
    };

    // local may be null (no mail root: the accounts only).
    CombinedStore(std::unique_ptr<MailStore> local, QString localTitle, std::vector<Part> accounts);
    ~CombinedStore() override;

    NamespacePtr createNamespace() override;
    QStringList takeNotices() override;

private:
    std::vector<Part> m_parts; // the local store first, when there is one
    QSet<int> m_toldUnreachable; // parts whose failure was told and has lasted since
    QSet<int> m_toldShadowed; // parts hidden by an earlier part's top-level name, told
    QStringList m_notices;
};

// The mail store a run works on: the Maildir stores below mailRoot (none when it is empty),
// followed by a store for each account made by makeAccountStore, whose secrets come from the
// account's command or the keyring. With no account it is the Maildir store itself, exactly as
// it has always been. Accounts get appFolder as the application folder their stores keep their
// records in, and protocolLog as the file of their conversation (none when empty).
std::unique_ptr<MailStore> openMailStores(const QString& mailRoot, const QList<Account>& accounts,
    const AccountStoreFactory& makeAccountStore, Keyring* keyring, const QString& appFolder,
    const QString& protocolLog = QString());

} // namespace kx::mail
