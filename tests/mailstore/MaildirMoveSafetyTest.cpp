// Moves under hostile conditions: file systems without no-replace renames, runs killed half-way,
// clients that rename what a cut-short move placed, crafted move records, copies that share a
// message's unique name, and links swapped in under the program's feet.
#include "mailstore/MaildirStore.h"
#include "mailstore/MaildirStoreOptions.h"
#include "support/KeptFolderModes.h"
#include "support/MaildirFixture.h"
#include "support/StoreTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace kx::mail;
using kx::test::EveryEntry;
using kx::test::filesIn;
using kx::test::folderAt;
using kx::test::MaildirFixture;
using kx::test::MessageFields;
using kx::test::messagesIn;

namespace {

const QString Inbox = QStringLiteral("Home/INBOX");
const QString Target = QStringLiteral("Home/Target");

struct Killed
{
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MessageFields named(const QString& unique, const QString& flags = QStringLiteral("S"))
{
    MessageFields s;
    s.uniqueName = unique;
    s.subject = unique;
    s.flags = flags;
    return s;
}

// A file system without RENAME_NOREPLACE (NFS, CIFS, many FUSE file systems): the flag is refused.
int withoutNoReplace(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(fromDir, from, toDir, to, flags);
}

int acrossFileSystems(int, const char*, int, const char*, unsigned)
{
    errno = EXDEV;
    return -1;
}

void moveFirst(MaildirStore& store, const QString& from = Inbox, const QString& to = Target)
{
    NamespacePtr ns = store.createNamespace();
    folderAt(*ns, from)->ItemAt(1)->Move(*folderAt(*ns, to));
}

} // namespace

class MaildirMoveSafety : public kx::test::KeptFolderModes
{
};
KX_IN_BOTH_KEPT_FOLDER_MODES(MaildirMoveSafety);

// Without no-replace renames a move links the file into place, then unlinks the source. Cut short
// between the two, the message is in both folders: the same store's next move of it, or the next
// store's recovery, only removes the source's link, so the message is filed once.
TEST_P(MaildirMoveSafety, AMoveWithoutNoReplaceCutShortIsFinishedNotDoubled)
{
    for (const bool sameStore : { true, false }) {
        SCOPED_TRACE(sameStore);
        MaildirFixture fx;
        const QString source = fx.addMessage(Inbox, named(QStringLiteral("1700000000.cut")));
        fx.addFolder(Target);
        const QByteArray bytes = readAll(source);
        bool cut = false;
        MaildirStoreOptions options = storeOptions();
        options.moveHooks.rename = withoutNoReplace;
        options.moveHooks.afterStep = [&cut](CrossMoveStep step) {
            if (step == CrossMoveStep::Linked && !std::exchange(cut, true))
                throw Killed {};
        };
        auto store = std::make_unique<MaildirStore>(fx.root(), options);
        EXPECT_THROW(moveFirst(*store), Killed);
        ASSERT_TRUE(QFile::exists(source));
        ASSERT_EQ(
            messagesIn(fx, Target, EveryEntry), QStringList { QStringLiteral("cur/1700000000.cut:2,S") });

        if (sameStore) {
            moveFirst(*store);
        } else {
            store = std::make_unique<MaildirStore>(fx.root(), options);
            EXPECT_EQ(folderAt(*store->createNamespace(), Inbox)->ItemCount(), 0);
            EXPECT_TRUE(store->movesLeftUnrecovered().isEmpty());
        }
        EXPECT_EQ(messagesIn(fx, Inbox, EveryEntry), QStringList());
        EXPECT_EQ(
            messagesIn(fx, Target, EveryEntry), QStringList { QStringLiteral("cur/1700000000.cut:2,S") });
        EXPECT_EQ(readAll(fx.folderDir(Target) + QStringLiteral("/cur/1700000000.cut:2,S")), bytes);
        EXPECT_EQ(filesIn(fx.folderDir(Target) + QStringLiteral("/tmp")), QStringList());

        // A whole move without no-replace renames places the message once and never over another.
        const QString other = fx.addMessage(Inbox, named(QStringLiteral("1700000001.other")));
        const QString occupant
            = fx.addMessage(Target, named(QStringLiteral("1700000001.other"), QStringLiteral("RS")));
        const QByteArray theirs = readAll(occupant);
        moveFirst(*store);
        EXPECT_FALSE(QFile::exists(other));
        EXPECT_EQ(messagesIn(fx, Target, EveryEntry).size(), 3);
        EXPECT_EQ(readAll(occupant), theirs);
        EXPECT_EQ(filesIn(fx.folderDir(Target) + QStringLiteral("/tmp")), QStringList());
    }
}

// A server that copies by hard link and keeps file names leaves the target holding the very file
// of an Inbox message under its unique name. With no record of a move of ours, that link is a
// message of its own: the filed one joins it under a fresh unique name, and the folder holds two.
TEST_P(MaildirMoveSafety, AHardLinkedCopyUnderTheSameNameIsAnotherMessage)
{
    for (const bool noReplace : { true, false }) {
        SCOPED_TRACE(noReplace);
        MaildirFixture fx;
        const QString source = fx.addMessage(Inbox, named(QStringLiteral("1700000000.linked")));
        const QString copy = fx.addFolder(Target) + QStringLiteral("/cur/1700000000.linked:2,S");
        ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(copy).constData()), 0);
        const QByteArray bytes = readAll(source);
        MaildirStoreOptions options = storeOptions();
        if (!noReplace)
            options.moveHooks.rename = withoutNoReplace;
        MaildirStore store(fx.root(), options);
        moveFirst(store);

        EXPECT_EQ(messagesIn(fx, Inbox, EveryEntry), QStringList());
        const QStringList names = messagesIn(fx, Target, EveryEntry);
        ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
        EXPECT_TRUE(QFile::exists(copy));
        for (const QString& name : names)
            EXPECT_EQ(readAll(fx.folderDir(Target) + QLatin1Char('/') + name), bytes);
        EXPECT_EQ(folderAt(*store.createNamespace(), Target)->ItemCount(), 2);
    }
}

// A move across file systems killed once the copy is placed; the mail client then marks the
// placed copy read, moving it from new/ to cur/. The next run finds it by its unique name and
// finishes the move instead of filing the message a second time.
TEST_P(MaildirMoveSafety, APlacedCopyRenamedByTheClientIsStillFound)
{
    MaildirFixture fx;
    MessageFields fresh = named(QStringLiteral("1700000000.far"), {});
    fresh.inNew = true;
    const QString source = fx.addMessage(Inbox, fresh);
    fx.addFolder(Target);
    {
        MaildirStoreOptions options = storeOptions();
        options.moveHooks.rename = acrossFileSystems;
        options.moveHooks.afterStep = [](CrossMoveStep step) {
            if (step == CrossMoveStep::Placed)
                throw Killed {};
        };
        MaildirStore store(fx.root(), options);
        EXPECT_THROW(moveFirst(store), Killed);
    }
    const QString placed = fx.folderDir(Target) + QStringLiteral("/new/1700000000.far");
    ASSERT_TRUE(QFile::exists(placed));
    ASSERT_TRUE(QFile::rename(placed, fx.folderDir(Target) + QStringLiteral("/cur/1700000000.far:2,S")));

    MaildirStore next(fx.root(), storeOptions());
    NamespacePtr ns = next.createNamespace();
    EXPECT_TRUE(next.movesLeftUnrecovered().isEmpty());
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(folderAt(*ns, Inbox)->ItemCount(), 0);
    EXPECT_EQ(messagesIn(fx, Target, EveryEntry), QStringList { QStringLiteral("cur/1700000000.far:2,S") });
    EXPECT_EQ(filesIn(fx.folderDir(Target) + QStringLiteral("/tmp")), QStringList());
}

// A move record is acted on only when it is consistent; a crafted one is left where it is and
// told, and the messages it names stay as they are.
TEST_P(MaildirMoveSafety, ACraftedMoveRecordDeletesNothing)
{
    MaildirFixture fx;
    const QString inTarget = fx.addMessage(Target, named(QStringLiteral("1.same")));
    const QString inInbox = fx.addMessage(Inbox, named(QStringLiteral("2.bigger")));
    fx.addMessage(Target, named(QStringLiteral("2.bigger")));
    // The target copy of 2.bigger is not what the source holds.
    QFile grow(fx.folderDir(Target) + QStringLiteral("/cur/2.bigger:2,S"));
    ASSERT_TRUE(grow.open(QIODevice::Append));
    grow.write("more\n");
    grow.close();
    const QString tmp = fx.folderDir(Target) + QStringLiteral("/tmp/");
    struct Record
    {
        const char* name;
        QByteArray text;
    };
    const Record records[] = {
        { "kestrix-move-a",
            "kestrix-move\nHome/Target/cur/1.same:2,S\nHome/Target/tmp/a\nHome/Target/cur/1.same:2,S\n" },
        { "kestrix-move-b",
            "kestrix-move\nHome/INBOX/cur/2.bigger:2,S\nHome/Target/tmp/b\nHome/Target/cur/2.bigger:2,S\n" },
        { "kestrix-move-c",
            "kestrix-move\nHome/INBOX/cur/2.bigger:2,S\nHome/Target/tmp/other\nHome/Target/cur/"
            "2.bigger:2,S\n" },
    };
    for (const Record& r : records) {
        QFile f(tmp + QLatin1String(r.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.text);
    }
    QFile copy(tmp + QStringLiteral("other"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("someone else's delivery");
    copy.close();

    MaildirStore store(fx.root(), storeOptions());
    store.createNamespace();
    EXPECT_TRUE(QFile::exists(inTarget));
    EXPECT_TRUE(QFile::exists(inInbox));
    EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("other")));
    EXPECT_EQ(filesIn(tmp).size(), 4);
    EXPECT_EQ(store.movesLeftUnrecovered().size(), 3);
    for (const QString& note : store.movesLeftUnrecovered())
        EXPECT_TRUE(note.contains(QStringLiteral("kestrix-move-"))) << note.toStdString();
}

// A message never enters a folder that already holds its unique name, in cur/ or in new/ (a
// copy the IMAP server made under the same name): it gets a fresh unique name, once.
TEST_P(MaildirMoveSafety, ACopyWithTheSameUniqueNameGetsAFreshOne)
{
    for (const bool copyInNew : { false, true }) {
        SCOPED_TRACE(copyInNew);
        MaildirFixture fx;
        const QString source
            = fx.addMessage(Inbox, named(QStringLiteral("1700000000.M1P1.host,U=5"), QStringLiteral("FS")));
        MessageFields copy
            = named(QStringLiteral("1700000000.M1P1.host"), copyInNew ? QString() : QStringLiteral("S"));
        copy.inNew = copyInNew;
        const QString copyPath = fx.addMessage(Target, copy);
        const QByteArray bytes = readAll(source);

        MaildirStore store(fx.root(), storeOptions());
        NamespacePtr ns = store.createNamespace();
        ItemPtr moved = folderAt(*ns, Inbox)->ItemAt(1)->Move(*folderAt(*ns, Target));
        EXPECT_FALSE(QFile::exists(source));
        EXPECT_TRUE(QFile::exists(copyPath));
        const QStringList names = messagesIn(fx, Target, EveryEntry);
        ASSERT_EQ(names.size(), 2);
        QStringList uniques;
        for (const QString& n : names)
            uniques.append(n.mid(4).section(QLatin1Char(':'), 0, 0));
        EXPECT_NE(uniques.at(0), uniques.at(1));
        const QString filed = names.at(0).contains(QStringLiteral(":2,FS")) ? names.at(0) : names.at(1);
        EXPECT_TRUE(filed.startsWith(QStringLiteral("cur/"))) << filed.toStdString();
        EXPECT_TRUE(filed.endsWith(QStringLiteral(":2,FS"))) << filed.toStdString();
        EXPECT_EQ(readAll(fx.folderDir(Target) + QLatin1Char('/') + filed), bytes);
        EXPECT_EQ(folderAt(*store.createNamespace(), Target)->ItemCount(), 2);
        EXPECT_EQ(
            moved->EntryID().section(QLatin1Char('/'), -1), filed.mid(4).section(QLatin1Char(':'), 0, 0));
    }
}

// The target's cur/ swapped for a link to a folder outside the root while the move is under
// way: the move goes on through the directories it opened, so nothing leaves the root; a cur/
// that is a link when the move begins is refused with its reason.
TEST_P(MaildirMoveSafety, ALinkSwappedInNeverLeadsOutsideTheRoot)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QDir(outside.path()).mkpath(QStringLiteral("cur")));
    MaildirFixture fx;
    const QString source = fx.addMessage(Inbox, named(QStringLiteral("1.swapped")));
    const QString target = fx.addFolder(Target);
    const QString cur = target + QStringLiteral("/cur");

    MaildirStoreOptions options = storeOptions();
    options.moveHooks.rename = [&](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
        // Another process exchanges Target/cur for a link just before the rename.
        QFile::rename(cur, target + QStringLiteral("/cur.real"));
        QFile::link(outside.path() + QStringLiteral("/cur"), cur);
        return ::renameat2(fromDir, from, toDir, to, flags);
    };
    MaildirStore store(fx.root(), options);
    moveFirst(store);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(filesIn(outside.path() + QStringLiteral("/cur")), QStringList());
    EXPECT_EQ(filesIn(target + QStringLiteral("/cur.real")), QStringList { QStringLiteral("1.swapped:2,S") });

    // Now cur/ is a link before the move begins.
    const QString second = fx.addMessage(Inbox, named(QStringLiteral("2.refused")));
    MaildirStore plain(fx.root(), storeOptions());
    NamespacePtr ns = plain.createNamespace();
    ItemPtr item = folderAt(*ns, Inbox)->ItemAt(1);
    FolderPtr to = folderAt(*ns, Target);
    try {
        item->Move(*to);
        ADD_FAILURE() << "the move went through a linked cur/";
    } catch (const MailStoreError& e) {
        EXPECT_FALSE(e.text().isEmpty());
    }
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(filesIn(outside.path() + QStringLiteral("/cur")), QStringList());
}
