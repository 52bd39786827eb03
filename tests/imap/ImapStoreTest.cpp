/*
 * Tests ImapStore against a Dovecot server started for each test: the folder tree it shows, parity
 * of every item property with MaildirStore, finding items by entry id, moves by each route a
 * server may offer, dropped connections, recovery through the move journal, and moves between
 * stores. The fixture builds stores either directly or through an ImapProxy port; the proxy hides
 * capabilities, strips response codes or drops the connection at a chosen command, which forces
 * the store onto other paths. A separate raw Client prepares mailboxes and checks results, and
 * count() tallies the copies of a Message-ID and how many of them carry \Deleted. Every store
 * built here shares home.path(), so a journal left by one store is found by the next store for the
 * same account.
 */
#include "mailstore/imap/store/ImapStore.h"

#include "mailstore/MaildirStore.h"
#include "mailstore/imap/store/MoveJournal.h"
#include "support/MaildirFixture.h"
#include "support/imap/DovecotServer.h"
#include "support/imap/ImapProxy.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using kx::imap::Client;
using kx::imap::FetchedMessage;
using kx::mail::FolderPtr;
using kx::mail::ImapStore;
using kx::mail::ItemPtr;
using kx::mail::MailStoreError;
using kx::test::DovecotServer;
using kx::test::ImapProxy;
using kx::test::imapTestMessage;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

// The account's name is also its store id and the first element of every folder path given to
// folderByPath.
const QString Account = QStringLiteral("Work");

QByteArray idOf(int i)
{
    return "<s" + QByteArray::number(i) + "@kestrix.test>";
}

// Each test gets a Dovecot of its own and an application folder; without Dovecot it is skipped.
class ImapStoreTest : public ::testing::Test
{
protected:
    // A GTEST_SKIP in SetUp keeps the test body from running; a test only fails here if the server
    // is marked as required.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        if (server.start())
            return;
        if (DovecotServer::required())
            FAIL() << "Dovecot could not be started: " << server.reason().toStdString();
        GTEST_SKIP() << "Dovecot could not be started, so the IMAP store is not tried against it: "
                     << server.reason().toStdString();
    }

    // The account as a store, directly or through a proxy's port.
    std::unique_ptr<ImapStore> store(quint16 port = 0)
    {
        // Port 0 keeps the server's own port; any other value sends the store through a proxy
        // listening there.
        imap::AccountSettings settings = server.settings();
        if (port)
            settings.port = port;
        // The credentials are copied into the lambda so the store can call it after this function
        // returns.
        const imap::Credentials credentials = server.credentials();
        // Every store uses the same home path, which holds the account's move journal, so a later
        // store for the same account sees what an earlier one recorded.
        return std::make_unique<ImapStore>(
            Account, settings, [credentials] { return credentials; }, home.path());
    }

    // Each call opens its own logged-in connection straight to the server, never through a proxy,
    // so checks are not affected by what a proxy hides or drops.
    std::unique_ptr<Client> client()
    {
        auto c = std::make_unique<Client>(server.settings());
        c->connectAndLogin(server.credentials());
        return c;
    }

    // How many messages of mailbox carry messageId (exactly), and how many of them are marked
    // deleted.
    std::pair<int, int> count(const QString& mailbox, const QByteArray& messageId)
    {
        // The result starts at (0, 0). Each fetched message adds one to first, and one with
        // \Deleted also adds one to second, so first minus second is the number of live copies.
        // For example (1, 1) means a single copy that is marked deleted.
        auto c = client();
        c->select(mailbox, true);
        std::pair<int, int> found;
        const auto uids = c->searchMessageId(messageId);
        c->uidFetch(uids, "(UID FLAGS)", [&](FetchedMessage&& m) {
            ++found.first;
            if (m.flags && m.flags->contains("\\Deleted"))
                ++found.second;
        });
        return found;
    }

    // Builds a fresh namespace on each call and puts the account name in front of path.
    FolderPtr folder(const QStringList& path, ImapStore& s)
    {
        return s.createNamespace()->folderByPath(QStringList { Account } + path);
    }

    DovecotServer server;
    QTemporaryDir home;
};

// Every property an item gives, as text: a property that fails reads as its failure's kind.
QStringList propertiesOf(mail::Item& item)
{
    // The properties are added in a fixed order, so index i names the same property for any two
    // items being compared.
    QStringList out;
    // A MailStoreError becomes "!failed" followed by its kind as a number. The line is still
    // written, so a property that fails in both stores in the same way compares equal and does not
    // abort the comparison.
    const auto add = [&](const char* name, const auto& read) {
        QString value;
        try {
            value = read();
        } catch (const MailStoreError& e) {
            value = QStringLiteral("!failed %1").arg(int(e.kind()));
        }
        out.append(QString::fromLatin1(name) + QStringLiteral(": ") + value);
    };
    add("Subject", [&] { return item.Subject(); });
    add("UnRead", [&] { return QString::number(item.UnRead()); });
    add("ReceivedTime", [&] { return item.ReceivedTime().toString(Qt::ISODate); });
    add("SentOn", [&] { return item.SentOn().toString(Qt::ISODate); });
    add("FlagStatus", [&] { return QString::number(item.FlagStatus()); });
    add("Importance", [&] { return QString::number(item.Importance()); });
    add("SenderEmailAddress", [&] { return item.SenderEmailAddress(); });
    add("SenderEntryName", [&] { return item.SenderEntryName(); });
    add("SenderName", [&] { return item.SenderName(); });
    add("CC", [&] { return item.CC(); });
    add("BCC", [&] { return item.BCC(); });
    add("Recipients", [&] {
        QStringList r;
        for (const mail::Recipient& recipient : item.Recipients())
            r.append(recipient.name + QLatin1Char('|') + recipient.address);
        return r.join(QLatin1Char(';'));
    });
    add("AttachmentCount", [&] { return QString::number(item.AttachmentCount()); });
    add("InternetMessageID", [&] { return item.InternetMessageID(); });
    add("Body", [&] { return item.Body(); });
    return out;
}

// The Maildir flags of a message as IMAP flags.
QByteArrayList imapFlags(const QString& maildirFlags, const QStringList& keywords)
{
    // S gives \Seen, F gives \Flagged and R gives \Answered, followed by the keywords as they are;
    // flags "RS" with $Completed give \Seen, \Answered, $Completed.
    QByteArrayList flags;
    if (maildirFlags.contains(QLatin1Char('S')))
        flags.append("\\Seen");
    if (maildirFlags.contains(QLatin1Char('F')))
        flags.append("\\Flagged");
    if (maildirFlags.contains(QLatin1Char('R')))
        flags.append("\\Answered");
    for (const QString& keyword : keywords)
        flags.append(keyword.toUtf8());
    return flags;
}

// Messages of many kinds: plain and encoded headers, groups, every importance header, flags and
// keywords, HTML, quoted-printable and base64 bodies, attachments, and the damaged messages.
struct CorpusMessage
{
    // The rendered message as the server and the Maildir file both receive it; flags holds Maildir
    // flag letters, and keywords are added apart from them.
    QByteArray bytes;
    QString flags;
    QStringList keywords;
};

QList<CorpusMessage> corpus()
{
    // The Message-ID is taken from out.size() before the message is appended, so the messages are
    // numbered corpus0, corpus1 and so on, and each one can be told apart.
    QList<CorpusMessage> out;
    const auto fields = [&](const std::function<void(MessageFields&)>& change) {
        MessageFields f;
        change(f);
        f.headers.append({ "Message-ID", "<corpus" + QByteArray::number(out.size()) + "@kestrix.test>" });
        out.append({ MaildirFixture::render(f), f.flags, f.keywords });
    };
    fields([](MessageFields& f) { f.flags = QStringLiteral("S"); });
    fields([](MessageFields& f) {
        f.fromName = QStringLiteral("Zoë Ünicode");
        f.subject = QStringLiteral("Grüße — naïve ☃");
        f.encodeHeaders = true;
        f.flags = QStringLiteral("F");
    });
    fields([](MessageFields& f) {
        // The first To entry is a group with two members, so address parsing must agree between
        // the stores on group syntax.
        f.to = QStringList { QStringLiteral("Team: a@example.com, B <b@example.com>;"),
            QStringLiteral("c@example.com") };
        f.cc = QStringList { QStringLiteral("Carol <carol@example.com>") };
        f.bcc = QStringList { QStringLiteral("dave@example.com") };
        f.flags = QStringLiteral("RS");
        f.keywords = QStringList { QStringLiteral("$Completed") };
    });
    fields([](MessageFields& f) {
        f.headers.append(qMakePair(QByteArray("Importance"), QByteArray("high")));
        f.body = QStringLiteral("Zeilen mit Umlauten: äöü\nund mehr.\n");
        f.bodyEncoding = MessageFields::Encoding::QuotedPrintable;
    });
    fields([](MessageFields& f) {
        f.headers.append(qMakePair(QByteArray("X-Priority"), QByteArray("5 (Lowest)")));
        f.bodyEncoding = MessageFields::Encoding::Base64;
        f.charset = "iso-8859-1";
    });
    fields([](MessageFields& f) {
        f.headers.append(qMakePair(QByteArray("Priority"), QByteArray("urgent")));
        f.html = QStringLiteral("<p>Hello <b>there</b></p>");
        f.attachments = 2;
    });
    // No date, no From and an HTML-only body check how both stores report missing fields.
    fields([](MessageFields& f) {
        f.body.clear();
        f.html = QStringLiteral("<html><body><h1>Only HTML</h1><p>Text &amp; more</p></body></html>");
        f.attachments = 1;
        f.date = QDateTime();
        f.noFrom = true;
    });
    fields([](MessageFields& f) {
        f.fromName.clear();
        f.keywords = QStringList { QStringLiteral("$Completed") };
        f.flags = QStringLiteral("FS");
        f.headers.append(qMakePair(QByteArray("X-MSMail-Priority"), QByteArray("Low")));
    });
    // An empty file is no message a server takes, and a server keeps no NUL byte (Dovecot writes
    // 0x80 in its place).
    for (const test::BrokenMessage& broken : test::brokenMessages()) {
        // Only damaged messages that the server can hold unchanged are kept, so both stores read
        // the same bytes.
        if (!broken.bytes.isEmpty() && !broken.bytes.contains('\0'))
            out.append({ broken.bytes, QStringLiteral("S"), {} });
    }
    return out;
}

} // namespace

TEST_F(ImapStoreTest, TheAccountIsOneFolderWithTheServersMailboxesBelowIt)
{
    {
        // Creates a nested path, a name with a non-ASCII character and a three-level path whose
        // intermediate levels are not created on their own.
        auto c = client();
        c->create(u"Archive/2024");
        c->create(u"Reçus");
        c->create(u"Projects/Alpha/Notes");
    }
    auto s = store();
    const mail::NamespacePtr ns = s->createNamespace();
    // The namespace holds a single folder, the account, which holds no mail itself; the server's
    // mailboxes are its subfolders.
    ASSERT_EQ(ns->FolderCount(), 1);
    const FolderPtr account = ns->FolderAt(1);
    EXPECT_EQ(account->Name(), Account);
    EXPECT_EQ(account->StoreID(), Account);
    EXPECT_FALSE(account->canHoldMail());
    EXPECT_EQ(account->ItemCount(), 0);
    QStringList names;
    for (int i = 1; i <= account->FolderCount(); ++i)
        names.append(account->FolderAt(i)->Name());
    // INBOX must be the first subfolder; the other names are only checked for presence, in any
    // order.
    EXPECT_EQ(names.first(), QStringLiteral("INBOX"));
    for (const char* name : { "Archive", "Reçus", "Projects", "Sent", "Trash", "Drafts" })
        EXPECT_TRUE(names.contains(QString::fromUtf8(name)))
            << name << " in " << names.join(u',').toStdString();

    EXPECT_EQ(ns->folderByPath({ Account, QStringLiteral("Archive"), QStringLiteral("2024") })->Name(),
        QStringLiteral("2024"));
    EXPECT_TRUE(ns->folderByPath({ Account, QStringLiteral("Reçus") })->canHoldMail());
    // A lowercase "inbox" still finds INBOX.
    EXPECT_EQ(ns->folderByPath({ Account, QStringLiteral("inbox") })->Name(), QStringLiteral("INBOX"));
    const FolderPtr notes = ns->folderByPath(
        { Account, QStringLiteral("Projects"), QStringLiteral("Alpha"), QStringLiteral("Notes") });
    EXPECT_TRUE(notes->canHoldMail());
    // A special-use attribute gives the full folder path including the account, and an empty list
    // when no mailbox carries it.
    EXPECT_EQ(s->specialUseFolder("\\Sent"), (QStringList { Account, QStringLiteral("Sent") }));
    EXPECT_EQ(s->specialUseFolder("\\Junk"), QStringList());
    // An unknown top-level name and an unknown mailbox both throw, rather than returning an empty
    // folder.
    EXPECT_THROW(ns->FolderByName(QStringLiteral("Other")), MailStoreError);
    EXPECT_THROW(ns->folderByPath({ Account, QStringLiteral("Nowhere") }), MailStoreError);
}

TEST_F(ImapStoreTest, EveryPropertyEqualsTheMaildirStoresForTheSameMessages)
{
    MaildirFixture fx;
    QList<CorpusMessage> messages = corpus();
    QHash<QString, int> byFile;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const CorpusMessage& m = messages.at(i);
        QString path;
        if (m.keywords.isEmpty()) {
            path = fx.addRawMessage(QStringLiteral("Local/INBOX"), m.bytes, m.flags);
        } else {
            // Each keyword is stored as a Maildir flag letter that the fixture assigns for this
            // folder. The letters are sorted together with the flag letters, so "FS" plus the
            // letter for $Completed becomes one sorted flag string.
            QString flags = m.flags;
            for (const QString& keyword : m.keywords)
                flags += fx.keywordLetter(QStringLiteral("Local/INBOX"), keyword);
            std::sort(flags.begin(), flags.end());
            path = fx.addRawMessage(QStringLiteral("Local/INBOX"), m.bytes, flags);
        }
        // Maps file name to corpus index, so each local item can be traced back to its bytes,
        // flags and keywords.
        byFile.insert(QFileInfo(path).fileName(), int(i));
    }

    // The same files go to the server in the local folder's order, with the same flags and
    // arrival time.
    mail::MaildirStore local(fx.root());
    const FolderPtr localInbox
        = local.createNamespace()->folderByPath({ QStringLiteral("Local"), QStringLiteral("INBOX") });
    ASSERT_EQ(localInbox->ItemCount(), messages.size());
    {
        auto c = client();
        // Appending in the local order with each item's ReceivedTime makes position p name the
        // same message in both stores, which the comparison below depends on.
        for (int p = 1; p <= localInbox->ItemCount(); ++p) {
            const ItemPtr item = localInbox->ItemAt(p);
            // index stays -1 when no file matches the item's entry id, and the ASSERT stops the
            // test there.
            int index = -1;
            for (auto it = byFile.begin(); it != byFile.end(); ++it) {
                if (mail::entryIdNamesFile(item->EntryID(), it.key()))
                    index = it.value();
            }
            ASSERT_GE(index, 0);
            const CorpusMessage& m = messages.at(index);
            (void)c->append(u"INBOX", m.bytes, imapFlags(m.flags, m.keywords), item->ReceivedTime());
        }
    }

    auto s = store();
    const FolderPtr inbox = folder({ QStringLiteral("INBOX") }, *s);
    ASSERT_EQ(inbox->ItemCount(), localInbox->ItemCount());
    // Read-ahead is switched on before the properties are read and off after the loop.
    inbox->readItemsAhead(true);
    for (int p = 1; p <= inbox->ItemCount(); ++p) {
        const ItemPtr remote = inbox->ItemAt(p);
        const ItemPtr here = localInbox->ItemAt(p);
        const QStringList there = propertiesOf(*remote);
        const QStringList localProperties = propertiesOf(*here);
        // The local list sets the length. Each property is compared as a string, and the message
        // number is shown on a mismatch.
        for (qsizetype i = 0; i < localProperties.size(); ++i)
            EXPECT_EQ(there.at(i).toStdString(), localProperties.at(i).toStdString()) << "message " << p;
    }
    inbox->readItemsAhead(false);
}

TEST_F(ImapStoreTest, ItemsAreFoundAgainByTheirIdentityAndGoneOnesAreNot)
{
    test::deliver(server, QStringLiteral("INBOX"), { imapTestMessage(idOf(1), QStringLiteral("One")) });
    // The store is created before Archive exists on the server; Archive is only looked up later
    // through a new namespace.
    auto s = store();
    test::deliver(server, QStringLiteral("Archive"), {});
    const ItemPtr item = folder({ QStringLiteral("INBOX") }, *s)->ItemAt(1);
    // The entry id of the first item is kept so it can be looked up again after the message is
    // expunged.
    const QString entryId = item->EntryID();
    // Read before another client removes it: its move is told as gone, not as made.
    const ItemPtr read = folder({ QStringLiteral("INBOX") }, *s)->ItemAt(1);
    EXPECT_EQ(read->Subject(), QStringLiteral("One"));
    // Looking up by entry id succeeds only with this account's store id; another store id, or an
    // id that was never issued, throws.
    const ItemPtr again = s->createNamespace()->GetItemFromID(entryId, Account);
    EXPECT_EQ(again->Subject(), QStringLiteral("One"));
    EXPECT_EQ(again->InternetMessageID(), QString::fromLatin1(idOf(1)));
    EXPECT_THROW(s->createNamespace()->GetItemFromID(entryId, QStringLiteral("Other")), MailStoreError);
    EXPECT_THROW(s->createNamespace()->GetItemFromID(QStringLiteral("junk"), Account), MailStoreError);

    {
        auto c = client();
        c->select(u"INBOX");
        // Another connection marks every INBOX message deleted and expunges it, so the store's
        // earlier listing refers to messages that no longer exist.
        c->addFlags(c->uidSearch("ALL"), { "\\Deleted" });
        c->run(imap::Command("EXPUNGE"));
    }
    EXPECT_THROW(s->createNamespace()->GetItemFromID(entryId, Account), MailStoreError);
    try {
        (void)read->Move(*folder({ QStringLiteral("Archive") }, *s));
        ADD_FAILURE() << "a message gone was moved";
    } catch (const MailStoreError& e) {
        EXPECT_EQ(e.kind(), MailStoreError::Kind::Gone) << e.text().toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("Archive"), idOf(1)), std::make_pair(0, 0));
    try {
        (void)item->Subject();
        ADD_FAILURE() << "a message gone was read";
    } catch (const MailStoreError& e) {
        EXPECT_EQ(e.kind(), MailStoreError::Kind::Gone) << e.text().toStdString();
    }
}

// Each path a server may offer moves the messages exactly once, and the moved item is the copy.
TEST_F(ImapStoreTest, MovesByEveryPathTheServerOffers)
{
    struct Case
    {
        // hidden lists capabilities the proxy keeps from the store, and stripped lists response
        // codes it removes from the server's replies; together they force each route.
        const char* what;
        QByteArrayList hidden;
        QByteArrayList stripped;
    };
    const std::vector<Case> cases = {
        { "MOVE", {}, {} },
        { "MOVE without COPYUID", {}, { "COPYUID" } },
        { "COPY and UID EXPUNGE", { "MOVE" }, {} },
        { "COPY and EXPUNGE", { "MOVE", "UIDPLUS" }, { "COPYUID" } },
    };
    // The counter gives each case's two messages new Message-IDs, so the count() checks are not
    // confused by messages that earlier cases moved into Archive.
    int next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray first = idOf(++next);
        const QByteArray second = idOf(++next);
        test::deliver(server, QStringLiteral("INBOX"),
            { imapTestMessage(first, QStringLiteral("First")),
                imapTestMessage(second, QStringLiteral("Second")) });
        test::deliver(server, QStringLiteral("Archive"), {});
        // Each case gets its own proxy and store, so capabilities hidden in one case do not reach
        // the next.
        ImapProxy proxy(server.port());
        proxy.hide(c.hidden);
        proxy.strip(c.stripped);
        auto s = store(proxy.port());
        const mail::NamespacePtr ns = s->createNamespace();
        const FolderPtr inbox = ns->folderByPath({ Account, QStringLiteral("INBOX") });
        const FolderPtr archive = ns->folderByPath({ Account, QStringLiteral("Archive") });
        ASSERT_EQ(inbox->ItemCount(), 2);
        for (int p = 1; p <= 2; ++p) {
            const ItemPtr item = inbox->ItemAt(p);
            const QString subject = item->Subject();
            // The returned item must be the copy in Archive: it has the same subject and can be
            // found again by its own entry id.
            const ItemPtr moved = item->Move(*archive);
            ASSERT_TRUE(moved);
            EXPECT_EQ(moved->Subject(), subject);
            const ItemPtr found = s->createNamespace()->GetItemFromID(moved->EntryID(), Account);
            EXPECT_EQ(found->Subject(), subject);
            // Moving the same source a second time throws, because it has already left INBOX.
            EXPECT_THROW(item->Move(*archive), MailStoreError);
        }
        // Each message must be gone from INBOX with no marked leftover, and live exactly once in
        // Archive.
        for (const QByteArray& id : { first, second }) {
            EXPECT_EQ(count(QStringLiteral("INBOX"), id), std::make_pair(0, 0)) << id.constData();
            EXPECT_EQ(count(QStringLiteral("Archive"), id), std::make_pair(1, 0)) << id.constData();
        }
        // A clean move leaves no notices and removes the journal file.
        EXPECT_TRUE(s->takeNotices().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(mail::detail::MoveJournal(home.path(), Account).path()));
    }
}

// Without UIDPLUS, EXPUNGE would take another message marked deleted with it: the moved one is
// left marked, it is not offered again, and the user is told.
TEST_F(ImapStoreTest, LeavesAMovedMessageMarkedRatherThanExpungeAnotherOne)
{
    test::deliver(server, QStringLiteral("INBOX"),
        { imapTestMessage(idOf(1), QStringLiteral("Marked by the user")),
            imapTestMessage(idOf(2), QStringLiteral("Filed")) });
    test::deliver(server, QStringLiteral("Archive"), {});
    {
        auto c = client();
        c->select(u"INBOX");
        // The user has already marked the first message deleted before the store connects.
        c->addFlags(c->searchMessageId(idOf(1)), { "\\Deleted" });
    }
    ImapProxy proxy(server.port());
    // Without UIDPLUS the store can only expunge the whole mailbox, which would also remove the
    // user's marked message.
    proxy.hide({ "MOVE", "UIDPLUS" });
    auto s = store(proxy.port());
    const mail::NamespacePtr ns = s->createNamespace();
    const FolderPtr inbox = ns->folderByPath({ Account, QStringLiteral("INBOX") });
    // The message the user marked deleted is not listed, so only "Filed" is offered.
    ASSERT_EQ(inbox->ItemCount(), 1);
    ASSERT_TRUE(inbox->ItemAt(1)->Move(*ns->folderByPath({ Account, QStringLiteral("Archive") })));
    // After the move both INBOX messages are there and marked, (1, 1), and Archive holds the live
    // copy of the filed one.
    EXPECT_EQ(count(QStringLiteral("INBOX"), idOf(1)), std::make_pair(1, 1));
    EXPECT_EQ(count(QStringLiteral("INBOX"), idOf(2)), std::make_pair(1, 1));
    EXPECT_EQ(count(QStringLiteral("Archive"), idOf(2)), std::make_pair(1, 0));
    // A single notice about the message left marked deleted; takeNotices empties the list, so a
    // second call returns nothing.
    const QStringList notices = s->takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("marked deleted"))) << notices.first().toStdString();
    EXPECT_TRUE(s->takeNotices().isEmpty());
    // The moved message, left marked deleted, is not offered again in a new listing.
    EXPECT_EQ(folder({ QStringLiteral("INBOX") }, *s)->ItemCount(), 0);
}

TEST_F(ImapStoreTest, AMailboxRenumberedSinceTheListingMovesNothing)
{
    test::deliver(server, QStringLiteral("Old"), { imapTestMessage(idOf(1), QStringLiteral("One")) });
    test::deliver(server, QStringLiteral("Archive"), {});
    auto s = store();
    const mail::NamespacePtr ns = s->createNamespace();
    const FolderPtr old = ns->folderByPath({ Account, QStringLiteral("Old") });
    const ItemPtr item = old->ItemAt(1);
    (void)item->Subject();
    const FolderPtr archive = ns->folderByPath({ Account, QStringLiteral("Archive") });
    EXPECT_EQ(archive->ItemCount(), 0); // Archive is selected now, not Old
    {
        auto c = client();
        // Deleting Old and delivering into it again creates a new mailbox, where the UID the store
        // holds may name a different message.
        c->run(imap::Command("DELETE").mailbox(u"Old"));
    }
    test::deliver(server, QStringLiteral("Old"), { imapTestMessage(idOf(1), QStringLiteral("One")) });
    try {
        (void)item->Move(*archive);
        ADD_FAILURE() << "moved out of a renumbered mailbox";
    } catch (const MailStoreError& e) {
        // The refusal must name UIDVALIDITY. The redelivered message stays in Old and nothing
        // reaches Archive.
        EXPECT_TRUE(e.text().contains(QStringLiteral("UIDVALIDITY"))) << e.text().toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("Old"), idOf(1)), std::make_pair(1, 0));
    EXPECT_EQ(count(QStringLiteral("Archive"), idOf(1)), std::make_pair(0, 0));
}

// A connection dropped at each command of each move path (before the server saw it, or after):
// once a store has looked again, every message is exactly once, in the source or the target.
TEST_F(ImapStoreTest, NothingIsLostOrDoubledWhenTheConnectionDropsMidMove)
{
    struct Path
    {
        const char* what;
        QByteArrayList hidden;
        // commands lists each command of the route at which a drop is tried; forward picks between
        // dropping before the server receives it and dropping after.
        QByteArrayList commands;
    };
    const std::vector<Path> paths = {
        { "MOVE", {}, { "UID MOVE" } },
        { "COPY and UID EXPUNGE", { "MOVE" }, { "UID COPY", "UID STORE", "UID EXPUNGE" } },
        { "COPY and EXPUNGE", { "MOVE", "UIDPLUS" }, { "UID COPY", "UID STORE", "UID SEARCH", "EXPUNGE" } },
    };
    int next = 0;
    for (const Path& path : paths) {
        for (const QByteArray& command : path.commands) {
            for (const bool forward : { false, true }) {
                // A new Message-ID for each combination, so leftovers of earlier cases are never
                // counted.
                const QByteArray id = idOf(++next);
                SCOPED_TRACE(std::string(path.what) + ", dropped at " + command.toStdString()
                    + (forward ? " once the server had it" : " before the server had it"));
                test::deliver(
                    server, QStringLiteral("INBOX"), { imapTestMessage(id, QStringLiteral("Dropped")) });
                test::deliver(server, QStringLiteral("Archive"), {});
                {
                    // The proxy and the first store end at the close of this block, so whatever
                    // the interrupted move left is found by a new store.
                    ImapProxy proxy(server.port());
                    proxy.hide(path.hidden);
                    auto s = store(proxy.port());
                    const mail::NamespacePtr ns = s->createNamespace();
                    const FolderPtr inbox = ns->folderByPath({ Account, QStringLiteral("INBOX") });
                    const FolderPtr archive = ns->folderByPath({ Account, QStringLiteral("Archive") });
                    ASSERT_EQ(inbox->ItemCount(), 1);
                    const ItemPtr item = inbox->ItemAt(1);
                    (void)item->Subject();
                    proxy.dropAt(command, 1, forward);
                    // The move may fail or may report success, depending on where the drop falls;
                    // only the server state checked below matters.
                    try {
                        (void)item->Move(*archive);
                    } catch (const MailStoreError&) {
                    }
                }
                // A store that looks anew settles what the journal still holds.
                auto s = store();
                // Creating the namespace is where the new store settles the journal record left by
                // the interrupted move.
                const mail::NamespacePtr ns = s->createNamespace();
                const int inInbox = ns->folderByPath({ Account, QStringLiteral("INBOX") })->ItemCount();
                const auto inbox = count(QStringLiteral("INBOX"), id);
                const auto archive = count(QStringLiteral("Archive"), id);
                // The live copies in both mailboxes must add up to one; for example INBOX 1/1 and
                // Archive 1/0 give 0 + 1 = 1.
                EXPECT_EQ((inbox.first - inbox.second) + (archive.first - archive.second), 1)
                    << "INBOX " << inbox.first << "/" << inbox.second << ", Archive " << archive.first << "/"
                    << archive.second;
                // A copy in Archive is never left marked deleted.
                EXPECT_EQ(archive.second, 0);
                // The listing shows exactly the live INBOX copies; marked ones are not offered.
                EXPECT_EQ(inInbox, inbox.first - inbox.second);
                EXPECT_FALSE(QFileInfo::exists(mail::detail::MoveJournal(home.path(), Account).path()));
                // Whatever is left in the INBOX is filed again, and then it is only in Archive.
                if (inInbox == 1) {
                    // The second move runs with no drop, through a direct store.
                    const mail::NamespacePtr again = s->createNamespace();
                    ASSERT_TRUE(again->folderByPath({ Account, QStringLiteral("INBOX") })
                                    ->ItemAt(1)
                                    ->Move(*again->folderByPath({ Account, QStringLiteral("Archive") })));
                }
                EXPECT_EQ(
                    count(QStringLiteral("INBOX"), id).first - count(QStringLiteral("INBOX"), id).second, 0);
                EXPECT_EQ(count(QStringLiteral("Archive"), id), std::make_pair(1, 0));
                {
                    // Clear the INBOX of what was left marked for the next case.
                    auto c = client();
                    c->select(u"INBOX");
                    c->run(imap::Command("EXPUNGE"));
                }
            }
        }
    }
}

// A process ended between the journal's record and the outcome: the next store settles each
// state the server may be in before it lists anything.
TEST_F(ImapStoreTest, TheNextStoreSettlesTheMovesAnEndedProcessLeftInFlight)
{
    struct Case
    {
        const char* what;
        bool copied;
        bool sourceKept;
        bool sourceMarked;
    };
    const std::vector<Case> cases = {
        { "not begun", false, true, false },
        { "copied only", true, true, false },
        { "copied and marked", true, true, true },
        { "moved", true, false, false },
    };
    int next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray id = idOf(++next);
        test::deliver(server, QStringLiteral("INBOX"), { imapTestMessage(id, QStringLiteral("In flight")) });
        test::deliver(server, QStringLiteral("Archive"), {});
        {
            auto raw = client();
            const auto state = raw->select(u"INBOX");
            // The record holds source mailbox, its UIDVALIDITY, the message's UID, target mailbox
            // and Message-ID.
            const std::uint32_t uid = raw->searchMessageId(id).front();
            mail::detail::MoveJournal(home.path(), Account)
                .begin({ QStringLiteral("INBOX"), *state.uidValidity, uid, QStringLiteral("Archive"),
                    QString::fromLatin1(id) });
            // For the kept cases the copy is made by hand; the "moved" case uses a server move
            // instead, so the source is gone and the copy exists.
            if (c.copied && c.sourceKept)
                raw->run(imap::Command("UID COPY").arg(QByteArray::number(uid)).mailbox(u"Archive"));
            if (c.sourceMarked)
                raw->addFlags({ uid }, { "\\Deleted" });
            if (!c.sourceKept)
                (void)raw->move({ uid }, u"Archive");
        }
        auto s = store();
        (void)s->createNamespace();
        EXPECT_FALSE(QFileInfo::exists(mail::detail::MoveJournal(home.path(), Account).path()));
        // Where a copy exists the move is completed and the source removed, even when the source
        // was never marked; where none exists the message stays in INBOX and Archive gets nothing.
        EXPECT_EQ(count(QStringLiteral("INBOX"), id), c.copied ? std::make_pair(0, 0) : std::make_pair(1, 0));
        EXPECT_EQ(
            count(QStringLiteral("Archive"), id), c.copied ? std::make_pair(1, 0) : std::make_pair(0, 0));
    }
}

// Between stores the copy is made first, then the source goes: an IMAP message into a local
// folder, a local one onto the server, and one account's message into another account's folder.
TEST_F(ImapStoreTest, MovesBetweenStoresCopyFirstThenRemoveTheSource)
{
    MaildirFixture fx;
    MessageFields local;
    local.subject = QStringLiteral("From the disk");
    local.flags = QStringLiteral("FS");
    local.headers.append(qMakePair(QByteArray("Message-ID"), idOf(2)));
    fx.addMessage(QStringLiteral("Local/INBOX"), local);
    fx.addFolder(QStringLiteral("Local/Archive"));
    // The first server message has a 70000-byte body, so a move to disk must carry the whole
    // message, not a shortened one.
    test::deliver(server, QStringLiteral("INBOX"),
        { imapTestMessage(idOf(1), QStringLiteral("From the server"), QByteArray(70000, 'x') + "\r\n"),
            imapTestMessage(idOf(3), QStringLiteral("Between accounts")) });
    test::deliver(server, QStringLiteral("Archive"), {});
    {
        auto c = client();
        c->select(u"INBOX");
        // \Seen and $Completed on the server must arrive on disk as read and FlagComplete.
        c->addFlags(c->searchMessageId(idOf(1)), { "\\Seen", "$Completed" });
    }

    mail::MaildirStore disk(fx.root());
    auto s = store();
    const mail::NamespacePtr ns = s->createNamespace();
    const mail::NamespacePtr diskNs = disk.createNamespace();
    const FolderPtr inbox = ns->folderByPath({ Account, QStringLiteral("INBOX") });
    ASSERT_EQ(inbox->ItemCount(), 2);

    // Server to disk: the whole message, its flags and its arrival.
    const ItemPtr fromServer = inbox->ItemAt(1);
    // The arrival time is read before the move, when the item still refers to the server copy.
    const QDateTime arrived = fromServer->ReceivedTime();
    const ItemPtr onDisk
        = fromServer->Move(*diskNs->folderByPath({ QStringLiteral("Local"), QStringLiteral("Archive") }));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->Subject(), QStringLiteral("From the server"));
    EXPECT_FALSE(onDisk->UnRead());
    EXPECT_EQ(onDisk->FlagStatus(), mail::FlagComplete);
    EXPECT_EQ(onDisk->ReceivedTime(), arrived);
    // The body, sent with CRLF line endings, is expected back with a single "\n" at the end.
    EXPECT_EQ(onDisk->Body(), QString(70000, QLatin1Char('x')) + QLatin1Char('\n'));
    EXPECT_EQ(test::messageCount(fx, QStringLiteral("Local/Archive")), 1);
    // After the copy is on disk the server source is removed completely, not left marked deleted.
    EXPECT_EQ(count(QStringLiteral("INBOX"), idOf(1)), std::make_pair(0, 0));

    // Disk to server.
    const ItemPtr fromDisk
        = diskNs->folderByPath({ QStringLiteral("Local"), QStringLiteral("INBOX") })->ItemAt(1);
    const ItemPtr onServer = fromDisk->Move(*ns->folderByPath({ Account, QStringLiteral("Archive") }));
    ASSERT_TRUE(onServer);
    EXPECT_EQ(onServer->Subject(), QStringLiteral("From the disk"));
    // The Maildir "FS" flags become a marked, read message on the server.
    EXPECT_EQ(onServer->FlagStatus(), mail::FlagMarked);
    EXPECT_FALSE(onServer->UnRead());
    EXPECT_EQ(test::messageCount(fx, QStringLiteral("Local/INBOX")), 0);
    EXPECT_EQ(count(QStringLiteral("Archive"), idOf(2)), std::make_pair(1, 0));

    // One account into another (here the same server under another name).
    const imap::Credentials credentials = server.credentials();
    // A second account over the same server with another name; it shares the home path but has its
    // own journal, which is keyed by account name.
    ImapStore other(
        QStringLiteral("Other"), server.settings(), [credentials] { return credentials; }, home.path());
    const ItemPtr between = inbox->ItemAt(2);
    ASSERT_TRUE(between->Move(
        *other.createNamespace()->folderByPath({ QStringLiteral("Other"), QStringLiteral("Archive") })));
    // The move across accounts leaves the message once in Archive and nowhere in INBOX.
    EXPECT_EQ(count(QStringLiteral("INBOX"), idOf(3)), std::make_pair(0, 0));
    EXPECT_EQ(count(QStringLiteral("Archive"), idOf(3)), std::make_pair(1, 0));
}
