/*
 * Tests openMailStores, which puts the local Maildir root and one store per configured account
 * behind one MailStore whose namespace lists every reachable store's top folders together. Account
 * stores are made through a factory callback that records what it receives and returns a
 * Maildir-backed SwitchedStore for "Work", or nullptr for any other account. A bool in the fixture
 * makes that store fail on createNamespace, so tests can check how an unreachable store is
 * reported through takeNotices and when it is reported again.
 */
#include "mailstore/CombinedStore.h"

#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"

#include <gtest/gtest.h>

using namespace kx;
using namespace kx::mail;
using kx::test::MaildirFixture;

namespace {

// A store whose server is down while down is set.
class SwitchedStore final : public MailStore
{
public:
    // Holds only a reference to the flag, so the fixture's bool must outlive the store, and a
    // change takes effect on the next createNamespace.
    SwitchedStore(const QString& root, const bool& down)
        : m_store(root)
        , m_down(down)
    {
    }
    // While down, it throws a MailStoreError whose text the notice tests expect to find quoted.
    NamespacePtr createNamespace() override
    {
        if (m_down)
            throw MailStoreError(QStringLiteral("127.0.0.1 refused the connection."));
        return m_store.createNamespace();
    }

private:
    MaildirStore m_store;
    const bool& m_down;
};

// The secret comes from the command "echo pw"; one test expects the credential source to yield
// "pw".
Account account(const QString& name)
{
    Account a;
    a.name = name;
    a.host = QStringLiteral("127.0.0.1");
    a.user = QStringLiteral("kx");
    a.secretSource = SecretSource::PasswordCommand;
    a.secretCommand = QStringLiteral("echo pw");
    return a;
}

// Folder indexes are 1-based, from 1 to FolderCount.
QStringList topNames(Namespace& ns)
{
    QStringList names;
    for (int i = 1; i <= ns.FolderCount(); ++i)
        names << ns.FolderAt(i)->Name();
    return names;
}

// A local mail root with the stores Personal and Lists, and an account "Work" served (as a
// stand-in for its server) by a Maildir tree of its own whose one store is named by the account.
class Combined : public ::testing::Test
{
protected:
    void SetUp() override
    {
        local.addFolder(QStringLiteral("Personal/INBOX"));
        local.addFolder(QStringLiteral("Lists/Qt"));
        work.addFolder(QStringLiteral("Work/INBOX"));
        work.addFolder(QStringLiteral("Work/Archive/2024"));
        workMessage = work.addMessage(QStringLiteral("Work/INBOX"));
        local.addMessage(QStringLiteral("Personal/INBOX"));
    }

    // The two trailing strings are the application folder and protocol log path, which one test
    // expects to reach each account unchanged.
    std::unique_ptr<MailStore> open(const QList<Account>& accounts)
    {
        return openMailStores(
            local.root(), accounts,
            [this](const Account& a, const CredentialSource& credentials) -> std::unique_ptr<MailStore> {
                made.append(a.name);
                logs.append(a.protocolLogPath);
                appFolders.append(a.applicationFolder);
                // Calls the credential source, so every account the factory makes has its secret
                // read.
                secrets.append(credentials().value);
                if (a.name == QLatin1String("Work"))
                    return std::make_unique<SwitchedStore>(work.root(), workDown);
                // An account with no store gets a notice of its own, and the other stores are
                // still shown.
                return nullptr; // not served by this program
            },
            nullptr, QStringLiteral("/tmp/kestrix-home"), QStringLiteral("/tmp/conversation.log"));
    }

    MaildirFixture local;
    MaildirFixture work;
    QString workMessage;
    bool workDown = false;
    QStringList made;
    QStringList logs;
    QStringList appFolders;
    QList<QByteArray> secrets;
    // Owns the fixtures made inside a factory call so that their trees outlive the store built on
    // them.
    std::vector<std::unique_ptr<MaildirFixture>> shadows;
};

} // namespace

// With no accounts the Maildir store itself is returned, and the factory is never called.
TEST_F(Combined, WithoutAccountsTheMaildirStoreIsUsedAsItIs)
{
    const std::unique_ptr<MailStore> store = open({});
    EXPECT_NE(dynamic_cast<MaildirStore*>(store.get()), nullptr);
    EXPECT_TRUE(made.isEmpty());
}

// Top folders of all stores are listed sorted, and FolderAt past the third throws, as does a path
// through an unknown top folder. An item identity is resolved through the store its StoreID names,
// and an unknown StoreID throws.
TEST_F(Combined, AccountsFollowTheLocalStoresAndEachPathGoesToItsStore)
{
    const std::unique_ptr<MailStore> store = open({ account(QStringLiteral("Work")) });
    EXPECT_EQ(made, QStringList { QStringLiteral("Work") });
    EXPECT_EQ(logs, QStringList { QStringLiteral("/tmp/conversation.log") });
    EXPECT_EQ(appFolders, QStringList { QStringLiteral("/tmp/kestrix-home") });
    EXPECT_EQ(secrets, QList<QByteArray> { "pw" });
    const NamespacePtr ns = store->createNamespace();
    EXPECT_EQ(topNames(*ns),
        QStringList({ QStringLiteral("Lists"), QStringLiteral("Personal"), QStringLiteral("Work") }));

    const FolderPtr archive
        = ns->folderByPath({ QStringLiteral("Work"), QStringLiteral("Archive"), QStringLiteral("2024") });
    EXPECT_EQ(archive->Name(), QStringLiteral("2024"));
    EXPECT_EQ(
        ns->FolderByName(QStringLiteral("Personal"))->FolderByName(QStringLiteral("INBOX"))->ItemCount(), 1);
    EXPECT_THROW(ns->folderByPath({ QStringLiteral("Elsewhere"), QStringLiteral("INBOX") }), MailStoreError);
    EXPECT_THROW(ns->FolderAt(4), MailStoreError);

    // An identity goes to the store its StoreID names.
    const FolderPtr inbox = ns->folderByPath({ QStringLiteral("Work"), QStringLiteral("INBOX") });
    ASSERT_EQ(inbox->ItemCount(), 1);
    const ItemPtr item = inbox->ItemAt(1);
    const ItemPtr again = ns->GetItemFromID(item->EntryID(), inbox->StoreID());
    EXPECT_EQ(again->Subject(), item->Subject());
    EXPECT_THROW(ns->GetItemFromID(item->EntryID(), QStringLiteral("Nowhere")), MailStoreError);

    // A move between two folders of the account's store stays in that store.
    const ItemPtr moved = item->Move(*archive);
    EXPECT_EQ(messageCount(work, QStringLiteral("Work/Archive/2024")), 1);
    EXPECT_TRUE(store->takeNotices().isEmpty());
}

// A store that throws and an account with no store each give one notice, and the local stores stay
// listed. While Work stays down, a second createNamespace adds no notice. After it is reached
// once, a new failure is reported again.
TEST_F(Combined, AStoreThatCannotBeReachedIsToldOnceAndHidesNothingElse)
{
    workDown = true;
    const std::unique_ptr<MailStore> store
        = open({ account(QStringLiteral("Work")), account(QStringLiteral("Unserved")) });
    NamespacePtr ns = store->createNamespace();
    EXPECT_EQ(topNames(*ns), QStringList({ QStringLiteral("Lists"), QStringLiteral("Personal") }));
    const QStringList notices = store->takeNotices();
    ASSERT_EQ(notices.size(), 2) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(
        notices.at(0).contains(QStringLiteral("the account Work: 127.0.0.1 refused the connection.")));
    EXPECT_TRUE(notices.at(1).contains(QStringLiteral("the account Unserved")));

    // Told once while it stays down; told again when it fails after it was reached.
    ns = store->createNamespace();
    EXPECT_TRUE(store->takeNotices().isEmpty());
    workDown = false;
    ns = store->createNamespace();
    EXPECT_TRUE(topNames(*ns).contains(QStringLiteral("Work")));
    workDown = true;
    ns = store->createNamespace();
    EXPECT_EQ(store->takeNotices().size(), 1);
}

// With an empty mail root and the only account down, createNamespace throws the account's error
// rather than giving an empty namespace.
TEST_F(Combined, NothingReachableFailsAsTheMailRootWould)
{
    workDown = true;
    const std::unique_ptr<MailStore> accountsOnly = openMailStores(
        QString(), { account(QStringLiteral("Work")) },
        [this](const Account&, const CredentialSource&) -> std::unique_ptr<MailStore> {
            return std::make_unique<SwitchedStore>(work.root(), workDown);
        },
        nullptr, QString());
    try {
        (void)accountsOnly->createNamespace();
        ADD_FAILURE() << "a namespace without any store";
    } catch (const MailStoreError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("refused the connection")))
            << error.text().toStdString();
    }
}

// The account's Personal folder would collide with the local store of that name, so the local one
// is kept (its INBOX has one item) and the account's Elsewhere folder cannot be reached. The
// single notice is not repeated on the next createNamespace.
TEST_F(Combined, AnAccountNamedAsALocalStoreIsToldAndTheLocalStoreKept)
{
    const std::unique_ptr<MailStore> store = openMailStores(
        local.root(), { account(QStringLiteral("Personal")) },
        [this](const Account&, const CredentialSource&) -> std::unique_ptr<MailStore> {
            MaildirFixture* shadow = new MaildirFixture;
            shadows.emplace_back(shadow);
            shadow->addFolder(QStringLiteral("Personal/Elsewhere"));
            return std::make_unique<MaildirStore>(shadow->root());
        },
        nullptr, QString());
    const NamespacePtr ns = store->createNamespace();
    EXPECT_EQ(ns->folderByPath({ QStringLiteral("Personal"), QStringLiteral("INBOX") })->ItemCount(), 1);
    EXPECT_THROW(
        ns->folderByPath({ QStringLiteral("Personal"), QStringLiteral("Elsewhere") }), MailStoreError);
    const QStringList notices = store->takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("the account Personal cannot be reached")));
    (void)store->createNamespace();
    EXPECT_TRUE(store->takeNotices().isEmpty());
}
