// One store keeps the folders it moves messages between open, and what names their cur/ and new/
// hold, from one move to the next. Whatever another program does to a target between two moves
// (a copy placed under a message's unique name, a copy taken away, cur/ replaced, the folder
// renamed away and another put in its place), the next move must act on the target as it is now.
#include "mailstore/MaildirStore.h"
#include "mailstore/MaildirStoreOptions.h"
#include "support/KeptFolderModes.h"
#include "support/MaildirFixture.h"
#include "support/StoreTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx::mail;
using kx::test::folderAt;
using kx::test::MaildirFixture;
using kx::test::MessageFields;
using kx::test::messagesIn;

namespace {

const QString Inbox = QStringLiteral("Home/INBOX");
const QString Target = QStringLiteral("Home/Target");

MessageFields named(const QString& unique, const QString& flags = QStringLiteral("S"))
{
    MessageFields s;
    s.uniqueName = unique;
    s.subject = unique;
    s.flags = flags;
    return s;
}

// Moves the Inbox's message of that subject into the target folder, in a fresh namespace of the
// one store (as each record of a filing run does).
void moveMessage(MaildirStore& store, const QString& subject, const QString& target = Target)
{
    NamespacePtr ns = store.createNamespace();
    const FolderPtr inbox = folderAt(*ns, Inbox);
    for (int i = 1; i <= inbox->ItemCount(); ++i) {
        ItemPtr item = inbox->ItemAt(i);
        if (item->Subject() == subject) {
            item->Move(*folderAt(*ns, target));
            return;
        }
    }
    ADD_FAILURE() << "no message " << subject.toStdString();
}

// The unique names of a folder's messages, sorted, each as often as files hold it.
QStringList uniquesIn(const QString& dir)
{
    QStringList uniques;
    for (const QString& name : messagesIn(dir))
        uniques.append(name.mid(4).section(QLatin1Char(':'), 0, 0));
    uniques.sort();
    return uniques;
}

// Creates and removes files in dir until the kernel has told of more names than its queue of
// notices holds.
void overflowNoticeQueue(const QString& dir)
{
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    ASSERT_GT(queued, 0);
    for (int i = 0; i <= queued / 2 + 16; ++i) {
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/flood-") + QString::number(i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::unlink(path.constData()), 0);
    }
}

} // namespace

class MaildirKeptFolders : public kx::test::KeptFolderModes
{
};
KX_IN_BOTH_KEPT_FOLDER_MODES(MaildirKeptFolders);

TEST_P(MaildirKeptFolders, EachMoveActsOnTheTargetAsItIsNow)
{
    struct Case
    {
        const char* what;
        // Done by another program after the first move; targetDir is where Target's messages
        // must be found afterwards.
        std::function<void(MaildirFixture& fx, const QString& targetDir)> between;
        QStringList expected; // messagesIn(targetDir) after the second move
    };
    const QString first = QStringLiteral("1700000001.first.host");
    const QString second = QStringLiteral("1700000002.second.host");
    const QList<Case> cases = {
        { "a copy placed under the second message's unique name: the second gets a fresh one",
            [&](MaildirFixture& fx, const QString&) {
                fx.addMessage(Target, named(second, QStringLiteral("RS")));
            },
            { QStringLiteral("cur/") + first + QStringLiteral(":2,S"),
                QStringLiteral("cur/") + second + QStringLiteral(":2,RS"),
                QStringLiteral("cur/fresh:2,S") } },
        { "a copy taken away: the second keeps its name",
            [&](MaildirFixture&, const QString& targetDir) {
                ASSERT_TRUE(QFile::remove(targetDir + QStringLiteral("/new/") + second));
            },
            { QStringLiteral("cur/") + first + QStringLiteral(":2,S"),
                QStringLiteral("cur/") + second + QStringLiteral(":2,S") } },
        { "cur/ replaced by another directory: the second goes into the new cur/",
            [&](MaildirFixture&, const QString& targetDir) {
                ASSERT_TRUE(QDir(targetDir).rename(QStringLiteral("cur"), QStringLiteral("old-cur")));
                ASSERT_TRUE(QDir(targetDir).mkdir(QStringLiteral("cur")));
            },
            { QStringLiteral("cur/") + second + QStringLiteral(":2,S") } },
        { "the folder renamed away and another made in its place: the second goes into the new one",
            [&](MaildirFixture& fx, const QString& targetDir) {
                ASSERT_TRUE(QDir(targetDir).rename(targetDir, targetDir + QStringLiteral("-old")));
                fx.addFolder(Target);
            },
            { QStringLiteral("cur/") + second + QStringLiteral(":2,S") } },
    };
    // Settled: every listing serves at once, so that what is kept between the moves serves as
    // long as the stamps allow.
    for (const bool settled : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(settled);
            MaildirFixture fx;
            fx.addMessage(Inbox, named(first));
            fx.addMessage(Inbox, named(second));
            const QString targetDir = fx.addFolder(Target);
            // The case of the copy taken away starts with the copy in new/.
            if (QByteArray(c.what).contains("taken away")) {
                MessageFields copy = named(second, QString());
                copy.inNew = true;
                fx.addMessage(Target, copy);
            }
            MaildirStoreOptions options = storeOptions();
            if (settled)
                options.listingSettleTime = std::chrono::hours(-1);
            MaildirStore store(fx.root(), options);

            moveMessage(store, first);
            c.between(fx, targetDir);
            moveMessage(store, second);

            QStringList found = messagesIn(targetDir);
            // A fresh unique name is not known beforehand: it is any name but the two.
            for (QString& name : found) {
                if (!name.contains(first) && !name.contains(second))
                    name = name.left(4) + QStringLiteral("fresh") + name.mid(name.indexOf(QLatin1Char(':')));
            }
            found.sort();
            QStringList expected = c.expected;
            expected.sort();
            EXPECT_EQ(found.join(u' ').toStdString(), expected.join(u' ').toStdString());
            EXPECT_TRUE(messagesIn(fx.folderDir(Inbox)).isEmpty());
        }
}

// The same of the folder a message leaves, and of a target kept from an earlier move: a directory
// on either path moved out of the mail root after the message was found, with a link to where it
// went put in its place, leaves the message where it is. Nothing is taken from behind the link,
// nor put there.
TEST_P(MaildirKeptFolders, NoMoveGoesThroughADirectoryMovedOutAndLinkedBack)
{
    const QString away = QStringLiteral("Away/Target");
    const QString first = QStringLiteral("1700000001.first.host");
    const QString second = QStringLiteral("1700000002.second.host");
    const char* const movedOut[]
        = { "Home", "Home/INBOX", "Home/INBOX/cur", "Away", "Away/Target", "Away/Target/cur" };
    for (const bool settled : { false, true })
        for (const char* moved : movedOut) {
            SCOPED_TRACE(moved);
            SCOPED_TRACE(settled);
            MaildirFixture fx;
            fx.addMessage(Inbox, named(first));
            fx.addMessage(Inbox, named(second));
            fx.addFolder(away);
            QTemporaryDir outside;
            ASSERT_TRUE(outside.isValid());
            MaildirStoreOptions options = storeOptions();
            if (settled)
                options.listingSettleTime = std::chrono::hours(-1);
            MaildirStore store(fx.root(), options);

            NamespacePtr ns = store.createNamespace();
            folderAt(*ns, Inbox)->ItemAt(1)->Move(*folderAt(*ns, away));
            ns = store.createNamespace();
            const ItemPtr item = folderAt(*ns, Inbox)->ItemAt(1);
            ASSERT_EQ(item->Subject(), second);
            const FolderPtr target = folderAt(*ns, away);

            const QString dir = fx.root() + u'/' + QLatin1String(moved);
            const QString gone = outside.path() + QStringLiteral("/moved");
            ASSERT_TRUE(QDir().rename(dir, gone));
            ASSERT_TRUE(QFile::link(gone, dir));

            EXPECT_THROW(item->Move(*target), MailStoreError);
            // Both paths lead where the folders went: the message is still in its folder, and
            // the target holds the first message only.
            EXPECT_EQ(messagesIn(fx.folderDir(Inbox)).join(u' ').toStdString(),
                (QStringLiteral("cur/") + second + QStringLiteral(":2,S")).toStdString());
            EXPECT_EQ(messagesIn(fx.folderDir(away)).join(u' ').toStdString(),
                (QStringLiteral("cur/") + first + QStringLiteral(":2,S")).toStdString());
        }
}

// The folder a message leaves renamed away after an earlier move, and another made in its place
// that holds a message of the same unique name: the message found at the folder's path is the one
// moved, not the one in the folder kept from before.
TEST_P(MaildirKeptFolders, TheMessageMovedIsTheOneAtTheFoldersPathNow)
{
    const QString first = QStringLiteral("1700000001.first.host");
    const QString second = QStringLiteral("1700000002.second.host");
    MaildirFixture fx;
    fx.addMessage(Inbox, named(first));
    fx.addMessage(Inbox, named(second));
    const QString targetDir = fx.addFolder(Target);
    MaildirStore store(fx.root(), storeOptions());
    moveMessage(store, first);

    const QString inboxDir = fx.folderDir(Inbox);
    ASSERT_TRUE(QDir().rename(inboxDir, inboxDir + QStringLiteral("-old")));
    MessageFields again = named(second);
    again.subject = QStringLiteral("again");
    fx.addMessage(Inbox, again);
    moveMessage(store, QStringLiteral("again"));

    EXPECT_TRUE(messagesIn(inboxDir).isEmpty());
    EXPECT_EQ(messagesIn(inboxDir + QStringLiteral("-old")).join(u' ').toStdString(),
        (QStringLiteral("cur/") + second + QStringLiteral(":2,S")).toStdString());
    ASSERT_EQ(messagesIn(targetDir).size(), 2);
    NamespacePtr ns = store.createNamespace();
    const FolderPtr target = folderAt(*ns, Target);
    QStringList subjects;
    for (int i = 1; i <= target->ItemCount(); ++i)
        subjects.append(target->ItemAt(i)->Subject());
    subjects.sort();
    EXPECT_EQ(subjects.join(u' ').toStdString(), (first + QStringLiteral(" again")).toStdString());
}

// A move that follows its look-up may take the look-up's stat as it is, but only while nothing
// entered or left the message's directory since: a message whose flags another client changed in
// between (its file renamed) is moved as it is now, not left behind.
TEST_P(MaildirKeptFolders, AMessageRenamedBetweenItsLookUpAndItsMoveIsMovedAsItIsNow)
{
    const QString unique = QStringLiteral("1700000001.renamed.host");
    MaildirFixture fx;
    const QString file = fx.addMessage(Inbox, named(unique));
    const QString targetDir = fx.addFolder(Target);
    MaildirStore store(fx.root(), storeOptions());
    QString id;
    {
        NamespacePtr listed = store.createNamespace();
        id = folderAt(*listed, Inbox)->ItemAt(1)->EntryID();
    }
    NamespacePtr ns = store.createNamespace();
    const ItemPtr item = ns->GetItemFromID(id, QStringLiteral("Home"));
    ASSERT_TRUE(QFile::rename(
        file, fx.folderDir(Inbox) + QStringLiteral("/cur/") + unique + QStringLiteral(":2,FS")));
    item->Move(*folderAt(*ns, Target));

    EXPECT_TRUE(messagesIn(fx.folderDir(Inbox)).isEmpty());
    EXPECT_EQ(messagesIn(targetDir).join(u' ').toStdString(),
        (QStringLiteral("cur/") + unique + QStringLiteral(":2,FS")).toStdString());
}

// A filing run's look-up takes a file as its folder's listing found it while the folder was
// watched from before that listing and nothing was told of the file since. Whatever another
// program does to the file between the listing and the move, the move acts on the file as it is
// now: one renamed is moved under its new name, one deleted or replaced by a FIFO is not moved,
// one replaced is moved as it is now, and a hard-linked copy in the target under the same name
// (no record of a move of ours) is a message of its own that the filed one joins under a fresh
// name.
TEST_P(MaildirKeptFolders, AListedMessageChangedBeforeItsMoveIsMovedAsItIsNow)
{
    const QString unique = QStringLiteral("1700000001.listed.host");
    struct Case
    {
        const char* what;
        std::function<void(const QString& file, const QString& inboxDir, const QString& targetDir)> change;
        bool moved; // the move succeeds
        const char* inbox; // the messages the Inbox holds afterwards
        const char* target; // the messages the target holds afterwards
        bool stays = false; // something is still at the file's path in the Inbox
    };
    const QString flagged = QStringLiteral(":2,FS");
    const Case cases[] = {
        { "nothing", [](const QString&, const QString&, const QString&) {}, true, "",
            "cur/1700000001.listed.host:2,S" },
        { "flags changed",
            [&](const QString& file, const QString& inboxDir, const QString&) {
                ASSERT_TRUE(QFile::rename(file, inboxDir + QStringLiteral("/cur/") + unique + flagged));
            },
            true, "", "cur/1700000001.listed.host:2,FS" },
        { "deleted",
            [](const QString& file, const QString&, const QString&) { ASSERT_TRUE(QFile::remove(file)); },
            false, "", "" },
        { "replaced by a FIFO",
            [](const QString& file, const QString&, const QString&) {
                ASSERT_TRUE(QFile::remove(file));
                ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            },
            false, "", "", true },
        { "replaced by another file",
            [](const QString& file, const QString& inboxDir, const QString&) {
                const QString other = inboxDir + QStringLiteral("/tmp/other");
                QFile f(other);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("Subject: other\n\nother\n");
                f.close();
                ASSERT_TRUE(
                    QFile::rename(other, file) || (QFile::remove(file) && QFile::rename(other, file)));
            },
            true, "", "cur/1700000001.listed.host:2,S" },
        { "a hard-linked copy in the target",
            [](const QString& file, const QString&, const QString& targetDir) {
                ASSERT_EQ(
                    ::link(QFile::encodeName(file).constData(),
                        QFile::encodeName(targetDir + QStringLiteral("/cur/") + QFileInfo(file).fileName())
                            .constData()),
                    0);
            },
            true, "", "cur/1700000001.listed.host:2,S cur/fresh:2,S" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaildirFixture fx;
        const QString file = fx.addMessage(Inbox, named(unique));
        const QString targetDir = fx.addFolder(Target);
        MaildirStore store(fx.root(), storeOptions());
        NamespacePtr ns = store.createNamespace();
        const FolderPtr inbox = folderAt(*ns, Inbox);
        ASSERT_EQ(inbox->ItemCount(), 1);
        const QString id = inbox->ItemAt(1)->EntryID();
        c.change(file, fx.folderDir(Inbox), targetDir);

        NamespacePtr again = store.createNamespace();
        bool moved = false;
        try {
            const ItemPtr item = again->GetItemFromID(id, QStringLiteral("Home"));
            moved = item->Move(*folderAt(*again, Target)) != nullptr;
        } catch (const MailStoreError&) {
            moved = false;
        }
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(messagesIn(fx.folderDir(Inbox)).join(u' ').toStdString(), std::string(c.inbox));
        QStringList inTarget = messagesIn(targetDir);
        for (QString& name : inTarget) {
            if (!name.contains(unique))
                name = name.left(4) + QStringLiteral("fresh") + name.mid(name.indexOf(QLatin1Char(':')));
        }
        EXPECT_EQ(inTarget.join(u' ').toStdString(), std::string(c.target));
        EXPECT_EQ(QFileInfo(file).exists(), c.stays);
    }
}

// What the kept folders let go of, they list again. A store keeps the unique names of a target
// from one move to the next; a copy another program places under a message's unique name (with
// other flags) between two moves makes the message take a fresh name. That holds when the notice
// of the copy was lost in a queue that overflowed, and when the target was let go with every kept
// folder at the cap of folders.
TEST(MaildirKeptFolderLimits, NamesLetGoAreListedAgain)
{
    const QString first = QStringLiteral("1700000001.first.host");
    const QString second = QStringLiteral("1700000002.second.host");
    struct Case
    {
        const char* what;
        // Done between the two moves, before the copy is placed.
        std::function<void(MaildirFixture& fx, MaildirStore& store)> before;
        quint64 MaildirStoreFigures::*letGo; // must have counted the letting go
    };
    const Case cases[] = {
        { "a queue of notices that overflowed",
            [](MaildirFixture& fx, MaildirStore&) {
                overflowNoticeQueue(fx.folderDir(Target) + QStringLiteral("/cur"));
            },
            &MaildirStoreFigures::noticesLost },
        { "more folders moved into than are kept",
            [](MaildirFixture& fx, MaildirStore& store) {
                for (int i = 0; i < 257; ++i) {
                    const QString folder = QStringLiteral("Home/Many/F%1").arg(i);
                    fx.addFolder(folder);
                    // Delivered before the second message, so it is the Inbox's first.
                    fx.addMessage(Inbox, named(QStringLiteral("1600000000.many%1.host").arg(i)));
                    NamespacePtr ns = store.createNamespace();
                    folderAt(*ns, Inbox)->ItemAt(1)->Move(*folderAt(*ns, folder));
                    ASSERT_EQ(messagesIn(fx.folderDir(folder)).size(), 1);
                }
            },
            &MaildirStoreFigures::keptFoldersLetGo },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaildirFixture fx;
        fx.addMessage(Inbox, named(first));
        fx.addMessage(Inbox, named(second));
        const QString targetDir = fx.addFolder(Target);
        MaildirStore store(fx.root());

        moveMessage(store, first);
        c.before(fx, store);
        fx.addMessage(Target, named(second, QStringLiteral("RS")));
        moveMessage(store, second);

        EXPECT_GE(store.figures().*c.letGo, 1U);
        const QStringList uniques = uniquesIn(targetDir);
        ASSERT_EQ(uniques.size(), 3) << uniques.join(u' ').toStdString();
        EXPECT_EQ(uniques.count(first), 1);
        EXPECT_EQ(uniques.count(second), 1) << uniques.join(u' ').toStdString();
        EXPECT_TRUE(
            QFileInfo::exists(targetDir + QStringLiteral("/cur/") + second + QStringLiteral(":2,RS")));
        EXPECT_TRUE(messagesIn(fx.folderDir(Inbox)).isEmpty());
    }
}

// A listed message renamed by another client before its look-up, then more names told of than
// are kept: the names are let go, and the move looks at the message and moves it as it is now.
TEST(MaildirKeptFolderLimits, AMessageToldOfBeforeTheNamesWereLetGoIsLookedAt)
{
    const QString unique = QStringLiteral("1700000001.renamed.host");
    MaildirFixture fx;
    const QString file = fx.addMessage(Inbox, named(unique));
    const QString targetDir = fx.addFolder(Target);
    MaildirStoreOptions options;
    options.keptFolders.maxToldNames = 8;
    MaildirStore store(fx.root(), options);
    NamespacePtr listed = store.createNamespace();
    const QString id = folderAt(*listed, Inbox)->ItemAt(1)->EntryID();

    ASSERT_TRUE(QFile::rename(
        file, fx.folderDir(Inbox) + QStringLiteral("/cur/") + unique + QStringLiteral(":2,FS")));
    for (int i = 0; i < 20; ++i)
        fx.addMessage(Inbox, named(QStringLiteral("1600000000.told%1.host").arg(i)));
    NamespacePtr ns = store.createNamespace();
    ns->GetItemFromID(id, QStringLiteral("Home"))->Move(*folderAt(*ns, Target));

    EXPECT_GE(store.figures().toldNamesLetGo, 1U);
    EXPECT_EQ(messagesIn(targetDir).join(u' ').toStdString(),
        (QStringLiteral("cur/") + unique + QStringLiteral(":2,FS")).toStdString());
    EXPECT_EQ(messagesIn(fx.folderDir(Inbox)).size(), 20);
}

// Without the kernel's notices a target's names are kept by the stamps of its cur/ and new/:
// many moves into a few targets list each target once, not once a move, and a copy another
// program places in a target between two moves is still seen.
TEST(MaildirKeptFoldersWithoutNotices, EachTargetIsListedOnceUntilItsStampTellsOfAChange)
{
    const QString other = QStringLiteral("Home/Other");
    const int messages = 40;
    MaildirFixture fx;
    for (int i = 0; i < messages; ++i)
        fx.addMessage(Inbox, named(QStringLiteral("17000000%1.m%1.host").arg(10 + i)));
    const QString copied = QStringLiteral("1800000000.copied.host");
    fx.addMessage(Inbox, named(copied));
    const QString targetDir = fx.addFolder(Target);
    fx.addFolder(other);
    MaildirStoreOptions options;
    options.keptFolders = keptFoldersTrustingNothing();
    options.keptFolders.maxFolders = 256;
    // Every stamp counts as settled, so that the count does not depend on the file system's times.
    options.listingSettleTime = std::chrono::hours(-1);
    MaildirStore store(fx.root(), options);

    for (int i = 0; i < messages; ++i)
        moveMessage(store, QStringLiteral("17000000%1.m%1.host").arg(10 + i), i % 2 ? other : Target);
    EXPECT_EQ(store.figures().targetListings, 2U);
    EXPECT_EQ(messagesIn(targetDir).size(), messages / 2);
    EXPECT_EQ(messagesIn(fx.folderDir(other)).size(), messages / 2);

    fx.addMessage(Target, named(copied, QStringLiteral("RS")));
    moveMessage(store, copied);
    EXPECT_EQ(uniquesIn(targetDir).count(copied), 1);
    EXPECT_EQ(messagesIn(targetDir).size(), messages / 2 + 2);
    EXPECT_TRUE(messagesIn(fx.folderDir(Inbox)).isEmpty());
}
