// The Maildir store as a whole: layouts, order, identities, moves, confinement, recovery.
#include "mailstore/MaildirStore.h"

#include "mailstore/MaildirStoreOptions.h"
#include "support/MaildirFixture.h"
#include "support/StoreTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <gtest/gtest.h>

using namespace kx::mail;
using kx::test::filesIn;
using kx::test::folderAt;
using kx::test::folderTree;
using kx::test::MaildirFixture;
using kx::test::MessageFields;
using Layout = MaildirFixture::Layout;

namespace {

// Returns the file's bytes, or an empty array when the file cannot be opened, so a missing file
// shows up as a failed content comparison rather than an error.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every message built here carries the flag "S", which is why the stored names the tests expect
// end in ":2,S" and why such items read as not unread.
MessageFields subjectFields(const QString& subject, const QString& unique = {})
{
    MessageFields fields;
    fields.subject = subject;
    fields.uniqueName = unique;
    fields.flags = QStringLiteral("S");
    return fields;
}

// ASSERT_TRUE may only be used in a function returning void; on failure it returns from this
// helper alone, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Plus is built in the Maildir++ layout and Nest in nested directories. Both must yield the same
// folder names, and the hidden Maildir, the mail-less directory and the plain file must yield no
// store at all.
TEST(MaildirStore, NamesFoldersAlikeInBothLayouts)
{
    MaildirFixture fx;
    fx.addFolder(QStringLiteral("Plus/INBOX"), Layout::MaildirPlusPlus);
    fx.addFolder(QStringLiteral("Plus/Sent"));
    fx.addFolder(QStringLiteral("Plus/Archive/2024")); // ".Archive" itself does not exist
    fx.addFolder(QStringLiteral("Nest/INBOX"));
    fx.addFolder(QStringLiteral("Nest/Archive/2024"));
    fx.addFolder(QStringLiteral("Nest/Archive/2025"));
    // Not stores: a hidden Maildir, a directory without mail, a file.
    fx.addFolder(QStringLiteral(".hidden/INBOX"));
    // notmail/sub has no cur or new, so it is not taken as a store.
    QDir(fx.root()).mkpath(QStringLiteral("notmail/sub"));
    writeFile(fx.root() + QStringLiteral("/file.txt"), "x");
    fx.addMessage(QStringLiteral("Plus/Archive/2024"), subjectFields(QStringLiteral("in plus")));
    fx.addMessage(QStringLiteral("Nest/Archive/2024"), subjectFields(QStringLiteral("in nest")));

    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    // The expected order puts stores alphabetically, INBOX first within each store, then the other
    // folders alphabetically with each parent directly before its children: Archive before Sent,
    // and 2024 before 2025.
    EXPECT_EQ(folderTree(*ns),
        (QStringList { QStringLiteral("Nest"), QStringLiteral("Nest/INBOX"), QStringLiteral("Nest/Archive"),
            QStringLiteral("Nest/Archive/2024"), QStringLiteral("Nest/Archive/2025"), QStringLiteral("Plus"),
            QStringLiteral("Plus/INBOX"), QStringLiteral("Plus/Archive"), QStringLiteral("Plus/Archive/2024"),
            QStringLiteral("Plus/Sent") }));
    // Item indexes start at 1; index 0 throws, as the ordering test checks.
    EXPECT_EQ(
        folderAt(*ns, QStringLiteral("Plus/Archive/2024"))->ItemAt(1)->Subject(), QStringLiteral("in plus"));
    EXPECT_EQ(
        folderAt(*ns, QStringLiteral("Nest/Archive/2024"))->ItemAt(1)->Subject(), QStringLiteral("in nest"));
    // Plus/Archive has no directory of its own, yet it is listed with no items and still reports
    // the store it belongs to.
    FolderPtr parent = folderAt(*ns, QStringLiteral("Plus/Archive"));
    EXPECT_EQ(parent->ItemCount(), 0);
    EXPECT_EQ(parent->StoreID(), QStringLiteral("Plus"));
    EXPECT_EQ(folderAt(*ns, QStringLiteral("Nest/Archive/2025"))->StoreID(), QStringLiteral("Nest"));

    // A root that is itself a Maildir is the one store, named after its directory.
    MaildirFixture single;
    // The inner fixture lives in a subdirectory named Maildir, which becomes the single store's
    // name.
    const QString rootDir = single.root() + QStringLiteral("/Maildir");
    MaildirFixture inner(rootDir);
    inner.addFolder(QStringLiteral("INBOX"), Layout::MaildirPlusPlus);
    // Giving the root its own cur and new makes the root itself a Maildir. The .Work directory is
    // then read as its Maildir++ subfolder Work.
    QDir(rootDir).mkpath(QStringLiteral("cur")), QDir(rootDir).mkpath(QStringLiteral("new"));
    QDir(rootDir).mkpath(QStringLiteral(".Work/cur")), QDir(rootDir).mkpath(QStringLiteral(".Work/new"));
    MaildirStore rootStore(rootDir);
    NamespacePtr rootNs = rootStore.createNamespace();
    // Only one store is expected, named after the root directory, with INBOX first and then Work.
    EXPECT_EQ(folderTree(*rootNs),
        (QStringList {
            QStringLiteral("Maildir"), QStringLiteral("Maildir/INBOX"), QStringLiteral("Maildir/Work") }));
}

// Items must be ordered by the digits that open their unique names, then by name. Messages in new
// are merged with those in cur.
TEST(MaildirStore, ListsItemsByDeliveryTimeThenNameAcrossCurAndNew)
{
    MaildirFixture fx;
    const QString inbox = QStringLiteral("S/INBOX");
    // Messages are added out of order, so a listing in insertion order would fail the comparison.
    fx.addMessage(inbox, subjectFields(QStringLiteral("third"), QStringLiteral("1700000300.a")));
    MessageFields fresh = subjectFields(QStringLiteral("second"), QStringLiteral("1700000100.b"));
    fresh.inNew = true;
    fx.addMessage(inbox, fresh);
    fx.addMessage(inbox, subjectFields(QStringLiteral("first"), QStringLiteral("1700000100.a")));
    fx.addMessage(inbox, subjectFields(QStringLiteral("untimed"), QStringLiteral("odd-name")));
    fx.addMessage(inbox, subjectFields(QStringLiteral("later digits"), QStringLiteral("1700000300.b")));
    // A dot-file in cur must not count as a message; five items are expected, not six.
    writeFile(fx.folderDir(inbox) + QStringLiteral("/cur/.hidden-file"), "x");

    MaildirStore store(fx.root());
    FolderPtr folder = folderAt(*store.createNamespace(), inbox);
    QStringList subjects;
    for (int i = 1; i <= folder->ItemCount(); ++i)
        subjects.append(folder->ItemAt(i)->Subject());
    // A name without leading digits sorts first. 1700000100.a and 1700000100.b share their digits,
    // so the name decides, even though .b lies in new. The two 1700000300 names follow, again
    // ordered by name.
    EXPECT_EQ(subjects,
        (QStringList { QStringLiteral("untimed"), QStringLiteral("first"), QStringLiteral("second"),
            QStringLiteral("third"), QStringLiteral("later digits") }));
    // Both index 0 and the count plus one are out of range.
    EXPECT_THROW(folder->ItemAt(0), MailStoreError);
    EXPECT_THROW(folder->ItemAt(6), MailStoreError);
}

// An entry identity must keep resolving after the message file is renamed from new to cur and
// gains flags, as another mail client would do.
TEST(MaildirStore, EntryIdentitySurvivesAFlagChangeByAnotherClient)
{
    MaildirFixture fx;
    const QString inbox = QStringLiteral("Home/INBOX");
    MessageFields fields = subjectFields(QStringLiteral("keep me"));
    fields.inNew = true;
    const QString path = fx.addMessage(inbox, fields);
    for (int i = 0; i < 3; ++i)
        fx.addMessage(inbox, subjectFields(QStringLiteral("other %1").arg(i)));

    MaildirStore store(fx.root());
    FolderPtr folder = folderAt(*store.createNamespace(), inbox);
    ItemPtr item;
    // The item is found by subject because its position depends on the name the fixture chose.
    for (int i = 1; i <= folder->ItemCount() && !item; ++i) {
        if (folder->ItemAt(i)->Subject() == QStringLiteral("keep me"))
            item = folder->ItemAt(i);
    }
    ASSERT_TRUE(item);
    // The identities are captured before the rename so that the look-up below has to find the
    // renamed file.
    const QString entryId = item->EntryID();
    const QString storeId = folder->StoreID();
    EXPECT_EQ(storeId, QStringLiteral("Home"));

    // Another client reads the message and flags it: new/x becomes cur/x:2,FS.
    const QString renamed = fx.folderDir(inbox) + QStringLiteral("/cur/") + QFileInfo(path).fileName()
        + QStringLiteral(":2,FS");
    ASSERT_TRUE(QFile::rename(path, renamed));

    // The fresh namespace has to locate the file under its new directory and suffix. The F and S
    // flags then read as FlagMarked and as not unread.
    ItemPtr again = store.createNamespace()->GetItemFromID(entryId, storeId);
    EXPECT_EQ(again->EntryID(), entryId);
    EXPECT_EQ(again->Subject(), QStringLiteral("keep me"));
    EXPECT_FALSE(again->UnRead());
    EXPECT_EQ(again->FlagStatus(), FlagMarked);
    // The item taken before the change finds its file again too.
    EXPECT_EQ(item->Body(), fields.body);

    // Look-ups in fresh namespaces keep working, and fail plainly for what is not there.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            store.createNamespace()->GetItemFromID(entryId, storeId)->Subject(), QStringLiteral("keep me"));
    // An unknown store, an unknown name and a file that has since been removed must each throw,
    // not return an empty item.
    EXPECT_THROW(store.createNamespace()->GetItemFromID(entryId, QStringLiteral("Nowhere")), MailStoreError);
    EXPECT_THROW(
        store.createNamespace()->GetItemFromID(QStringLiteral("INBOX/1.no.such"), storeId), MailStoreError);
    ASSERT_TRUE(QFile::remove(renamed));
    EXPECT_THROW(store.createNamespace()->GetItemFromID(entryId, storeId), MailStoreError);
}

// A move must rename the file into the target folder, keep the flags and modification time, and
// move a message in new to the target's new.
TEST(MaildirStore, MoveRenamesIntoTheTargetKeepingStateAndTime)
{
    MaildirFixture fx;
    const QString inbox = QStringLiteral("Home/INBOX");
    const QString archive = QStringLiteral("Home/Archive/2024");
    fx.addFolder(archive);
    MessageFields read
        = subjectFields(QStringLiteral("read one"), QStringLiteral("1700000000.M1P1.host,U=12"));
    read.flags = QStringLiteral("FS");
    read.received = QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC);
    const QString readPath = fx.addMessage(inbox, read);
    MessageFields unread
        = subjectFields(QStringLiteral("unread one"), QStringLiteral("1700000001_0.9.host,U=3,FMD5=0a1b2c"));
    unread.inNew = true;
    const QString unreadPath = fx.addMessage(inbox, unread);

    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    FolderPtr from = folderAt(*ns, inbox);
    FolderPtr to = folderAt(*ns, archive);
    ItemPtr first = from->ItemAt(1);
    // After the first move, ItemAt(2) still returns the unread message, so the folder keeps the
    // listing it read before the move.
    ItemPtr moved = first->Move(*to);
    ItemPtr movedUnread = from->ItemAt(2)->Move(*to);

    const QString archiveDir = fx.folderDir(archive);
    EXPECT_FALSE(QFile::exists(readPath));
    EXPECT_FALSE(QFile::exists(unreadPath));
    // The read message goes to cur with its flags. The unread one goes to new with no info suffix,
    // and its comma part is dropped as well.
    EXPECT_EQ(filesIn(archiveDir + QStringLiteral("/cur")),
        QStringList { QStringLiteral("1700000000.M1P1.host:2,FS") });
    EXPECT_EQ(
        filesIn(archiveDir + QStringLiteral("/new")), QStringList { QStringLiteral("1700000001_0.9.host") });
    // The moved file must keep the received time as its modification time, compared to the second.
    EXPECT_EQ(QFileInfo(archiveDir + QStringLiteral("/cur/1700000000.M1P1.host:2,FS"))
                  .lastModified()
                  .toSecsSinceEpoch(),
        read.received.toSecsSinceEpoch());

    EXPECT_EQ(moved->Subject(), QStringLiteral("read one"));
    EXPECT_EQ(moved->FlagStatus(), FlagMarked);
    EXPECT_TRUE(movedUnread->UnRead());
    // Saving the moved item must not leave a second file in cur.
    EXPECT_NO_THROW(moved->Save());
    EXPECT_EQ(filesIn(archiveDir + QStringLiteral("/cur")).size(), 1);
    EXPECT_EQ(store.createNamespace()->GetItemFromID(moved->EntryID(), QStringLiteral("Home"))->Subject(),
        QStringLiteral("read one"));
    // The identity from before the move must no longer resolve, while the identity returned by
    // Move does.
    EXPECT_THROW(
        store.createNamespace()->GetItemFromID(first->EntryID(), QStringLiteral("Home")), MailStoreError);
    // The item that was moved is gone from its folder: moving it again fails and changes nothing.
    EXPECT_THROW(first->Move(*from), MailStoreError);
    EXPECT_EQ(filesIn(archiveDir + QStringLiteral("/cur")).size(), 1);
}

// Both folders hold a message with the same unique name. The move must pick a new name instead of
// replacing the occupant.
TEST(MaildirStore, MoveNeverOverwritesAMessageOfTheSameName)
{
    MaildirFixture fx;
    const QString inbox = QStringLiteral("Home/INBOX");
    const QString target = QStringLiteral("Home/Target");
    const QString source
        = fx.addMessage(inbox, subjectFields(QStringLiteral("mine"), QStringLiteral("1700000000.same")));
    const QString occupant
        = fx.addMessage(target, subjectFields(QStringLiteral("theirs"), QStringLiteral("1700000000.same")));
    const QByteArray mine = readAll(source);
    const QByteArray theirs = readAll(occupant);

    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    // The source vanishes and the occupant's bytes are untouched, so the moved message must be
    // under a third name.
    ItemPtr moved = folderAt(*ns, inbox)->ItemAt(1)->Move(*folderAt(*ns, target));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readAll(occupant), theirs);
    const QStringList names = filesIn(fx.folderDir(target) + QStringLiteral("/cur"));
    ASSERT_EQ(names.size(), 2);
    // Whichever of the two names is not the occupant's is the message that was moved.
    const QString fresh = names.at(0) == QFileInfo(occupant).fileName() ? names.at(1) : names.at(0);
    EXPECT_TRUE(fresh.endsWith(QStringLiteral(":2,S")));
    EXPECT_EQ(readAll(fx.folderDir(target) + QStringLiteral("/cur/") + fresh), mine);
    EXPECT_EQ(moved->Subject(), QStringLiteral("mine"));
    // The returned identity must end with the new unique part, which is the file name before the
    // ':'.
    EXPECT_TRUE(moved->EntryID().endsWith(fresh.left(fresh.indexOf(QLatin1Char(':')))));
}

// Plus/Archive has no Maildir directories of its own, so there is nowhere to place the file, and
// the source must stay.
TEST(MaildirStore, MoveIntoAFolderWithoutMaildirFails)
{
    MaildirFixture fx;
    fx.addFolder(QStringLiteral("Plus/INBOX"), Layout::MaildirPlusPlus);
    fx.addFolder(QStringLiteral("Plus/Archive/2024"));
    const QString path = fx.addMessage(QStringLiteral("Plus/INBOX"), subjectFields(QStringLiteral("stay")));
    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    ItemPtr item = folderAt(*ns, QStringLiteral("Plus/INBOX"))->ItemAt(1);
    EXPECT_THROW(item->Move(*folderAt(*ns, QStringLiteral("Plus/Archive"))), MailStoreError);
    EXPECT_TRUE(QFile::exists(path));
    // Moving into its own folder changes nothing.
    EXPECT_EQ(item->Move(*folderAt(*ns, QStringLiteral("Plus/INBOX")))->Subject(), QStringLiteral("stay"));
    EXPECT_TRUE(QFile::exists(path));
}

// Every rename is made to fail as a cross-device rename, forcing the copy path. The result must
// still match a plain rename: same bytes, name and time, and an empty tmp.
TEST(MaildirStore, MoveAcrossFileSystemsCopiesFlushesAndRemovesTheSource)
{
    MaildirFixture fx;
    MessageFields fields
        = subjectFields(QStringLiteral("far away"), QStringLiteral("1700000000.M2P2.host,U=99"));
    fields.received = QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QString source = fx.addMessage(QStringLiteral("Home/INBOX"), fields);
    fx.addFolder(QStringLiteral("Home/Far"));
    const QByteArray bytes = readAll(source);

    MaildirStoreOptions options;
    // The hook sets EXDEV, the error a rename across file systems reports, and returns -1 as a
    // failing system call does.
    options.moveHooks.rename = [](int, const char*, int, const char*, unsigned) {
        errno = EXDEV;
        return -1;
    };
    MaildirStore store(fx.root(), options);
    NamespacePtr ns = store.createNamespace();
    ItemPtr moved = folderAt(*ns, QStringLiteral("Home/INBOX"))
                        ->ItemAt(1)
                        ->Move(*folderAt(*ns, QStringLiteral("Home/Far")));
    const QString placed
        = fx.folderDir(QStringLiteral("Home/Far")) + QStringLiteral("/cur/1700000000.M2P2.host:2,S");
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readAll(placed), bytes);
    EXPECT_EQ(QFileInfo(placed).lastModified().toSecsSinceEpoch(), fields.received.toSecsSinceEpoch());
    // No staging copy or bookkeeping file may be left in the target's tmp after a move that
    // succeeds.
    EXPECT_TRUE(filesIn(fx.folderDir(QStringLiteral("Home/Far")) + QStringLiteral("/tmp")).isEmpty());
    EXPECT_EQ(moved->Subject(), QStringLiteral("far away"));
}

// The cross-device move is interrupted after each step in turn. A store opened afterwards must
// leave the message in exactly one place, with its bytes intact.
TEST(MaildirStore, AMoveAcrossFileSystemsCutShortIsFinishedOrUndoneByTheNextUse)
{
    // Killed is a type of its own, so EXPECT_THROW is met only by the hook's throw and not by a
    // store error.
    struct Killed
    {
    };
    struct Case
    {
        CrossMoveStep killedAfter;
        bool endsInTarget;
    };
    // Killed after RecordWritten or Copied, the move must be undone. Killed after Placed or
    // SourceRemoved, it must be finished in the target.
    const QList<Case> cases { { CrossMoveStep::RecordWritten, false }, { CrossMoveStep::Copied, false },
        { CrossMoveStep::Placed, true }, { CrossMoveStep::SourceRemoved, true } };
    for (const Case& c : cases) {
        // The step is printed with any failure, so the failing case can be told apart.
        SCOPED_TRACE(int(c.killedAfter));
        MaildirFixture fx;
        const QString source = fx.addMessage(QStringLiteral("Home/INBOX"),
            subjectFields(QStringLiteral("m"), QStringLiteral("1700000000.cut")));
        fx.addMessage(QStringLiteral("Home/INBOX"), subjectFields(QStringLiteral("bystander")));
        fx.addFolder(QStringLiteral("Home/Far"));
        const QByteArray bytes = readAll(source);
        const QString farDir = fx.folderDir(QStringLiteral("Home/Far"));
        {
            // The step is copied out so the lambda captures a plain value, not a reference to the
            // loop variable.
            const CrossMoveStep stopAt = c.killedAfter;
            MaildirStoreOptions options;
            options.moveHooks.rename = [](int, const char*, int, const char*, unsigned) {
                errno = EXDEV;
                return -1;
            };
            // Throwing from the hook abandons the move mid-way, as a crash at that point would.
            options.moveHooks.afterStep = [stopAt](CrossMoveStep step) {
                if (step == stopAt)
                    throw Killed {};
            };
            MaildirStore store(fx.root(), options);
            NamespacePtr ns = store.createNamespace();
            EXPECT_THROW(folderAt(*ns, QStringLiteral("Home/INBOX"))
                             ->ItemAt(1)
                             ->Move(*folderAt(*ns, QStringLiteral("Home/Far"))),
                Killed);
            // Something must be left in the target's tmp, which is what the next store has to act
            // on.
            EXPECT_FALSE(filesIn(farDir + QStringLiteral("/tmp")).isEmpty());
        }
        // The next run's store finishes the move or undoes it.
        MaildirStore next(fx.root());
        // Once the new store's namespace exists, the interrupted move must already be resolved.
        NamespacePtr ns = next.createNamespace();
        const QStringList inSource
            = filesIn(fx.folderDir(QStringLiteral("Home/INBOX")) + QStringLiteral("/cur"));
        const QStringList inTarget = filesIn(farDir + QStringLiteral("/cur"));
        // The message must be in exactly one of the two folders, chosen by the step reached.
        EXPECT_EQ(inSource.contains(QStringLiteral("1700000000.cut:2,S")), !c.endsInTarget);
        EXPECT_EQ(
            inTarget, c.endsInTarget ? QStringList { QStringLiteral("1700000000.cut:2,S") } : QStringList());
        // A second message was in INBOX from the start and must stay, giving 1 or 2 files.
        EXPECT_EQ(inSource.size(), c.endsInTarget ? 1 : 2); // the bystander stays
        EXPECT_EQ(readAll((c.endsInTarget ? farDir : fx.folderDir(QStringLiteral("Home/INBOX")))
                      + QStringLiteral("/cur/1700000000.cut:2,S")),
            bytes);
        // Recovery must also clear the target's tmp.
        EXPECT_TRUE(filesIn(farDir + QStringLiteral("/tmp")).isEmpty());
    }
}

// Records left in tmp whose paths lead out of the root, or into another folder, must not be acted
// on.
TEST(MaildirStore, MoveRecordsNeverReachOutsideTheRoot)
{
    // The victim lies outside the mail root and is laid out like a Maildir, so a record can name
    // it as a source.
    QTemporaryDir outside;
    const QString victim = outside.path() + QStringLiteral("/cur/victim");
    QDir(outside.path()).mkpath(QStringLiteral("cur"));
    QDir(outside.path()).mkpath(QStringLiteral("new"));
    writeFile(victim, "precious");

    MaildirFixture fx;
    const QString inboxMessage = fx.addMessage(
        QStringLiteral("Home/INBOX"), subjectFields(QStringLiteral("m"), QStringLiteral("1.x")));
    const QString farDir = fx.addFolder(QStringLiteral("Home/Far"));
    // A target holding the same bytes as the victim, so a naive recovery would delete it.
    writeFile(farDir + QStringLiteral("/cur/victim"), "precious");
    // The path from the root to the victim climbs out with ".." segments.
    const QByteArray up = QDir(fx.root()).relativeFilePath(victim).toUtf8();
    // This record names the outside victim as its source, next to a target file with the same
    // bytes.
    writeFile(farDir + QStringLiteral("/tmp/kestrix-move-evil"),
        "kestrix-move\n" + up + "\nHome/Far/tmp/copy\nHome/Far/cur/victim\n");
    // And one that names a source inside the root but a target in another folder.
    writeFile(farDir + QStringLiteral("/tmp/kestrix-move-astray"),
        "kestrix-move\nHome/INBOX/cur/1.x:2,S\nHome/Far/tmp/copy\nHome/INBOX/cur/1.x:2,S\n");

    // Only creating the namespace is needed; the checks below look at the files alone.
    MaildirStore store(fx.root());
    store.createNamespace();
    // The outside file and the message named by the second record must both survive.
    EXPECT_EQ(readAll(victim), QByteArray("precious"));
    EXPECT_TRUE(QFile::exists(inboxMessage));
    // Neither record describes a move of this root: both are left where they are, and told.
    EXPECT_EQ(filesIn(farDir + QStringLiteral("/tmp")),
        (QStringList { QStringLiteral("kestrix-move-astray"), QStringLiteral("kestrix-move-evil") }));
    // The store reports both refused records instead of dropping them silently.
    EXPECT_EQ(store.movesLeftUnrecovered().size(), 2);
}

// Links that lead out of the root, and names or identities made of "..", separators,
// percent-encoding or empty parts, must never reach a message outside the root.
TEST(MaildirStore, HostileNamesAndIdentitiesFindNothing)
{
    QTemporaryDir outside;
    // The secret message lies in a second fixture outside the mail root.
    MaildirFixture out(outside.path());
    const QString secret = out.addMessage(
        QStringLiteral("Evil/INBOX"), subjectFields(QStringLiteral("secret"), QStringLiteral("1.secret")));

    MaildirFixture fx;
    fx.addMessage(
        QStringLiteral("Home/INBOX"), subjectFields(QStringLiteral("mine"), QStringLiteral("1.mine")));
    fx.addFolder(QStringLiteral("Home/Archive"));
    fx.addFolder(QStringLiteral("Plus/INBOX"), Layout::MaildirPlusPlus);
    const QString home = fx.root() + QStringLiteral("/Home");
    // Links that lead out of the root: a folder, a store, a Maildir++ folder, a message file,
    // a cur/ directory. A link inside the root is followed.
    ASSERT_TRUE(
        QFile::link(outside.path() + QStringLiteral("/Evil/INBOX"), home + QStringLiteral("/Escape")));
    ASSERT_TRUE(
        QFile::link(outside.path() + QStringLiteral("/Evil"), fx.root() + QStringLiteral("/EvilStore")));
    ASSERT_TRUE(QFile::link(
        outside.path() + QStringLiteral("/Evil/INBOX"), fx.root() + QStringLiteral("/Plus/.Escape")));
    // A link in INBOX's cur that points at the secret must not be counted as a message.
    ASSERT_TRUE(QFile::link(secret, home + QStringLiteral("/INBOX/cur/2.link:2,S")));
    // Trap has a real new, but its cur is a link out of the root.
    QDir(home).mkpath(QStringLiteral("Trap/new"));
    ASSERT_TRUE(
        QFile::link(outside.path() + QStringLiteral("/Evil/INBOX/cur"), home + QStringLiteral("/Trap/cur")));
    // Alias links to a folder inside the root, so it is followed and listed.
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/Archive"), home + QStringLiteral("/Alias")));

    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    // Escape, EvilStore and Plus/.Escape are missing from the tree. Trap and Alias are listed
    // because their own entries lie inside the root.
    EXPECT_EQ(folderTree(*ns),
        (QStringList { QStringLiteral("Home"), QStringLiteral("Home/INBOX"), QStringLiteral("Home/Alias"),
            QStringLiteral("Home/Archive"), QStringLiteral("Home/Trap"), QStringLiteral("Plus"),
            QStringLiteral("Plus/INBOX") }));
    FolderPtr inbox = folderAt(*ns, QStringLiteral("Home/INBOX"));
    // One item is expected, so the linked 2.link is excluded.
    EXPECT_EQ(inbox->ItemCount(), 1);
    // Trap is listed, but the outside cur behind its link yields no items.
    EXPECT_EQ(folderAt(*ns, QStringLiteral("Home/Trap"))->ItemCount(), 0);

    // Each name must be refused at the namespace, at a store and at a folder alike.
    for (const char* name :
        { "..", ".", "cur", "new", "tmp", "INBOX/..", "../Home", "Escape", "", "/", "INBOX/" }) {
        SCOPED_TRACE(name);
        EXPECT_THROW(ns->FolderByName(QString::fromLatin1(name)), MailStoreError);
        EXPECT_THROW(ns->FolderByName(QStringLiteral("Home"))->FolderByName(QString::fromLatin1(name)),
            MailStoreError);
        EXPECT_THROW(inbox->FolderByName(QString::fromLatin1(name)), MailStoreError);
    }
    EXPECT_THROW(ns->FolderByName(QStringLiteral("EvilStore")), MailStoreError);

    const QString secretName = QFileInfo(secret).fileName();
    // This relative path climbs from INBOX's cur to the secret with ".." segments.
    const QString upToSecret = QDir(fx.root() + QStringLiteral("/Home/INBOX/cur")).relativeFilePath(secret);
    // Each pair is an entry identity and a store identity, built to leave the root, to reach
    // through a link, to skip the folder part, or to name an empty or root store.
    const QList<QPair<QString, QString>> identities {
        { QStringLiteral("INBOX/") + secretName, QStringLiteral("Home") },
        { QStringLiteral("INBOX/1.secret"), QStringLiteral("EvilStore") },
        { QStringLiteral("INBOX/1.secret"),
            QStringLiteral("../")
                + QDir(fx.root()).relativeFilePath(outside.path() + QStringLiteral("/Evil")) },
        { QStringLiteral("Escape/1.secret"), QStringLiteral("Home") },
        { QStringLiteral("INBOX/") + QString::fromLatin1(QUrl::toPercentEncoding(upToSecret)),
            QStringLiteral("Home") },
        { QStringLiteral("INBOX/") + upToSecret, QStringLiteral("Home") },
        { QStringLiteral("%2E%2E/%2E%2E/1.secret"), QStringLiteral("Home") },
        { QStringLiteral("../../1.mine"), QStringLiteral("Home") },
        { QStringLiteral("INBOX/../INBOX/1.mine"), QStringLiteral("Home") },
        { QStringLiteral("cur/1.mine"), QStringLiteral("Home") },
        { QStringLiteral("INBOX/2.link"), QStringLiteral("Home") },
        { QStringLiteral("1.mine"), QStringLiteral("Home") },
        { QStringLiteral("INBOX/1.mine"), QStringLiteral("..") },
        { QStringLiteral("INBOX/1.mine"), QStringLiteral("/") },
        { QStringLiteral("INBOX/1.mine"), QString() },
    };
    // A fresh namespace is used for each identity, so no earlier look-up can affect the next.
    for (const auto& [entryId, storeId] : identities) {
        SCOPED_TRACE((entryId + QStringLiteral(" @ ") + storeId).toStdString());
        EXPECT_THROW(store.createNamespace()->GetItemFromID(entryId, storeId), MailStoreError);
    }
    // The well-formed identity must still resolve, so the refusals above are not blanket failures.
    EXPECT_EQ(store.createNamespace()
                  ->GetItemFromID(QStringLiteral("INBOX/1.mine"), QStringLiteral("Home"))
                  ->Subject(),
        QStringLiteral("mine"));
    // None of the look-ups may have removed or changed the outside file.
    EXPECT_TRUE(QFile::exists(secret));
}

// A folder that was valid when listed must throw from StoreID once its directory is gone,
// including a parent with no directory of its own whose only child was removed.
TEST(MaildirStore, StoreIdFailsOnceTheFolderIsGone)
{
    MaildirFixture fx;
    fx.addFolder(QStringLiteral("Plus/INBOX"), Layout::MaildirPlusPlus);
    fx.addFolder(QStringLiteral("Plus/Archive/2024"));
    fx.addFolder(QStringLiteral("Nest/INBOX"));
    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    FolderPtr nested = folderAt(*ns, QStringLiteral("Nest/INBOX"));
    FolderPtr parent = folderAt(*ns, QStringLiteral("Plus/Archive"));
    EXPECT_EQ(nested->StoreID(), QStringLiteral("Nest"));
    EXPECT_EQ(parent->StoreID(), QStringLiteral("Plus"));
    ASSERT_TRUE(QDir(fx.folderDir(QStringLiteral("Nest/INBOX"))).removeRecursively());
    ASSERT_TRUE(QDir(fx.folderDir(QStringLiteral("Plus/Archive/2024"))).removeRecursively());
    EXPECT_THROW(nested->StoreID(), MailStoreError);
    // Plus/Archive has no directory, so it fails as soon as its one child is deleted.
    EXPECT_THROW(parent->StoreID(), MailStoreError);
    EXPECT_THROW(folderAt(*store.createNamespace(), QStringLiteral("Nest/INBOX")), MailStoreError);
}

// A root that does not exist, or an empty path, must make createNamespace throw instead of
// returning an empty namespace.
TEST(MaildirStore, AnUnusableRootFailsTheNamespace)
{
    QTemporaryDir tmp;
    MaildirStore missing(tmp.path() + QStringLiteral("/nowhere"));
    try {
        missing.createNamespace();
        ADD_FAILURE() << "no failure";
    } catch (const MailStoreError& e) {
        // The error text must contain the path that was asked for.
        EXPECT_TRUE(e.text().contains(tmp.path() + QStringLiteral("/nowhere")));
    }
    EXPECT_THROW(MaildirStore(QString()).createNamespace(), MailStoreError);
    // An empty but existing root is a namespace without stores.
    EXPECT_EQ(MaildirStore(tmp.path()).createNamespace()->FolderCount(), 0);
}

// The arguments are the environment value, the setting and the home directory. The first root that
// exists wins.
TEST(MaildirStore, FindsTheMailRootInOrder)
{
    QTemporaryDir tmp;
    const QString home = tmp.path() + QStringLiteral("/home");
    const QString env = tmp.path() + QStringLiteral("/env");
    const QString setting = tmp.path() + QStringLiteral("/setting");
    QDir().mkpath(env);
    QDir().mkpath(setting);
    QDir().mkpath(home + QStringLiteral("/.mail"));
    QDir().mkpath(home + QStringLiteral("/Maildir"));
    // The environment value wins over the setting, and its trailing slash is removed.
    EXPECT_EQ(findMailRoot(env + QStringLiteral("/"), setting, home), env);
    EXPECT_EQ(findMailRoot({}, setting, home), setting);
    // A leading "~/" in the setting is resolved against the given home.
    EXPECT_EQ(findMailRoot({}, QStringLiteral("~/Maildir"), home), home + QStringLiteral("/Maildir"));
    // With nothing given, home/.mail is chosen although home/Maildir also exists.
    EXPECT_EQ(findMailRoot({}, {}, home), home + QStringLiteral("/.mail"));
    QDir().mkpath(home + QStringLiteral("/Mail"));
    // Once home/Mail exists, it is chosen over home/.mail.
    EXPECT_EQ(findMailRoot({}, {}, home), home + QStringLiteral("/Mail"));
    // A root that is asked for but missing is not replaced by a guess.
    EXPECT_EQ(findMailRoot(tmp.path() + QStringLiteral("/gone"), setting, home), QString());
    // A relative setting is refused rather than resolved, and so is a home with no mail directory.
    EXPECT_EQ(findMailRoot({}, QStringLiteral("relative/path"), home), QString());
    EXPECT_EQ(findMailRoot({}, {}, tmp.path() + QStringLiteral("/nohome")), QString());
}
