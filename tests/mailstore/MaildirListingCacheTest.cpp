// The store keeps directory listings between namespaces. Whatever another client does to the
// folder tree meanwhile, the next namespace must see the tree as it is now: right after the
// listing was taken (same tick of the file-system clock) and once it has settled.
#include "mailstore/MaildirStore.h"
#include "mailstore/MaildirStoreOptions.h"
#include "support/KeptFolderModes.h"
#include "support/MaildirFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

using namespace kx::mail;
using kx::test::MaildirFixture;
using kx::test::MessageFields;
using Layout = MaildirFixture::Layout;

namespace {

// A fixed unique name gives each message a known entry id of the form folder/unique, for example
// Work/1.work.
MessageFields message(const QString& subject, const QString& unique)
{
    MessageFields fields;
    fields.subject = subject;
    fields.uniqueName = unique;
    fields.flags = QStringLiteral("S");
    return fields;
}

// A mail root reached through a link (so the root itself can be pointed elsewhere), a second
// root, and a Maildir outside both.
struct Tree
{
    // The scratch directory holds both the link to the root and the probe file used to wait for a
    // clock tick.
    QTemporaryDir scratch;
    MaildirFixture fx;
    MaildirFixture other;
    QTemporaryDir outside;
    QString link;

    Tree()
    {
        fx.addMessage(
            QStringLiteral("Home/INBOX"), message(QStringLiteral("inbox"), QStringLiteral("1.inbox")));
        fx.addMessage(QStringLiteral("Home/Work"), message(QStringLiteral("work"), QStringLiteral("1.work")));
        fx.addFolder(QStringLiteral("Plus/INBOX"), Layout::MaildirPlusPlus);
        fx.addMessage(QStringLiteral("Plus/Old"), message(QStringLiteral("old"), QStringLiteral("1.old")));
        other.addMessage(
            QStringLiteral("Away/INBOX"), message(QStringLiteral("away"), QStringLiteral("1.away")));
        // The outside message reuses the unique name 1.work. If the store ever followed a link out
        // of the root, Work/1.work would resolve to "secret" instead of "-".
        MaildirFixture evil(outside.path());
        evil.addMessage(
            QStringLiteral("Evil/INBOX"), message(QStringLiteral("secret"), QStringLiteral("1.work")));
        link = scratch.path() + QStringLiteral("/root");
        // The store is opened on this link, so replacing the link moves the whole root at once.
        QFile::link(fx.root(), link);
    }

    QString dir(const QString& folderPath) const { return fx.folderDir(folderPath); }
};

// A new namespace is taken on each call, and a missing name at any level throws MailStoreError,
// which counts as not found.
bool folderExists(MaildirStore& store, const QString& path)
{
    try {
        NamespacePtr ns = store.createNamespace();
        const QStringList names = path.split(QLatin1Char('/'));
        // The first path element names the store, and the rest name folders inside it.
        FolderPtr f = ns->FolderByName(names.first());
        for (qsizetype i = 1; i < names.size(); ++i)
            f = f->FolderByName(names.at(i));
        return true;
    } catch (const MailStoreError&) {
        return false;
    }
}

// The subject of the message an identity names, or "-" when none is found.
QString subjectOf(MaildirStore& store, const QString& entryId, const QString& storeId)
{
    try {
        return store.createNamespace()->GetItemFromID(entryId, storeId)->Subject();
    } catch (const MailStoreError&) {
        return QStringLiteral("-");
    }
}

// Reads every folder of the tree by position and every identity, so that the store holds a
// listing of each directory.
void listEverything(MaildirStore& store)
{
    NamespacePtr ns = store.createNamespace();
    // Calling ItemCount makes the store list each folder's messages. Folders are counted from 1.
    std::function<void(Folder&)> walk = [&](Folder& f) {
        f.ItemCount();
        for (int i = 1; i <= f.FolderCount(); ++i)
            walk(*f.FolderAt(i));
    };
    for (int i = 1; i <= ns->FolderCount(); ++i)
        walk(*ns->FolderAt(i));
    // Resolving one identity in each store also lists the directories used to find items by entry
    // id.
    ASSERT_EQ(
        subjectOf(store, QStringLiteral("Work/1.work"), QStringLiteral("Home")), QStringLiteral("work"));
    ASSERT_EQ(subjectOf(store, QStringLiteral("Old/1.old"), QStringLiteral("Plus")), QStringLiteral("old"));
}

qint64 changeTime(const QString& path)
{
    // The struct is zero-filled before lstat writes into it.
    struct stat st
    {
    };
    // lstat reads the probe itself without following links. A failure gives -1, which is below any
    // real time.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The change time is combined into one nanosecond count so that any later tick compares
    // greater.
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// Waits until the file-system clock has moved past every change made so far, so that a change
// made afterwards cannot carry the timestamps of a listing taken before.
void waitForClockTick(const QString& scratchDir)
{
    const QString probe = scratchDir + QStringLiteral("/probe");
    auto touch = [&] {
        QFile f(probe);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("x");
    };
    touch();
    const qint64 first = changeTime(probe);
    // The probe is rewritten every millisecond for up to 5000 rounds, about five seconds, until
    // its change time moves on.
    for (int i = 0; i < 5000; ++i) {
        QThread::msleep(1);
        touch();
        if (changeTime(probe) > first)
            return;
    }
    // FAIL ends only this helper, but the test is still marked failed.
    FAIL() << "the file-system clock did not move on";
}

struct Change
{
    const char* what;
    std::function<void(Tree&)> apply;
    QList<std::pair<QString, bool>> folders; // folder path, expected to be found
    QList<std::tuple<QString, QString, QString>> items; // entry id, store id, subject ("-": none)
};

QList<Change> changes()
{
    const QString home = QStringLiteral("Home");
    return {
        { "folder created", [](Tree& t) { t.fx.addFolder(QStringLiteral("Home/Fresh")); },
            { { QStringLiteral("Home/Fresh"), true }, { QStringLiteral("Home/Work"), true } }, {} },
        { "folder renamed",
            [](Tree& t) {
                // After the rename, the old identity must find nothing, and the same file must be
                // found under the new folder name.
                QDir().rename(t.dir(QStringLiteral("Home/Work")), t.dir(QStringLiteral("Home/Job")));
            },
            { { QStringLiteral("Home/Work"), false }, { QStringLiteral("Home/Job"), true } },
            { { QStringLiteral("Work/1.work"), home, QStringLiteral("-") },
                { QStringLiteral("Job/1.work"), home, QStringLiteral("work") } } },
        { "folder removed", [](Tree& t) { QDir(t.dir(QStringLiteral("Home/Work"))).removeRecursively(); },
            { { QStringLiteral("Home/Work"), false }, { QStringLiteral("Home/INBOX"), true } },
            { { QStringLiteral("Work/1.work"), home, QStringLiteral("-") } } },
        { "folder removed and made again",
            [](Tree& t) {
                // The same path comes back with new content: the old identity must be gone and the
                // new one must resolve.
                QDir(t.dir(QStringLiteral("Home/Work"))).removeRecursively();
                t.fx.addMessage(
                    QStringLiteral("Home/Work"), message(QStringLiteral("again"), QStringLiteral("2.again")));
            },
            { { QStringLiteral("Home/Work"), true } },
            { { QStringLiteral("Work/1.work"), home, QStringLiteral("-") },
                { QStringLiteral("Work/2.again"), home, QStringLiteral("again") } } },
        { "Maildir++ folder renamed",
            [](Tree& t) {
                QDir().rename(t.dir(QStringLiteral("Plus/Old")), t.dir(QStringLiteral("Plus/Older")));
            },
            { { QStringLiteral("Plus/Old"), false }, { QStringLiteral("Plus/Older"), true } },
            { { QStringLiteral("Old/1.old"), QStringLiteral("Plus"), QStringLiteral("-") },
                { QStringLiteral("Older/1.old"), QStringLiteral("Plus"), QStringLiteral("old") } } },
        { "folder replaced by a link out of the root",
            [](Tree& t) {
                // The link takes the name of a folder that was already listed. It must not be seen
                // as a folder, and its message must not be reached.
                QDir(t.dir(QStringLiteral("Home/Work"))).removeRecursively();
                QFile::link(
                    t.outside.path() + QStringLiteral("/Evil/INBOX"), t.dir(QStringLiteral("Home/Work")));
            },
            { { QStringLiteral("Home/Work"), false } },
            { { QStringLiteral("Work/1.work"), home, QStringLiteral("-") } } },
        { "store created",
            [](Tree& t) {
                t.fx.addMessage(QStringLiteral("Extra/INBOX"),
                    message(QStringLiteral("extra"), QStringLiteral("1.extra")));
            },
            { { QStringLiteral("Extra/INBOX"), true } },
            { { QStringLiteral("INBOX/1.extra"), QStringLiteral("Extra"), QStringLiteral("extra") } } },
        { "store removed", [](Tree& t) { QDir(t.fx.root() + QStringLiteral("/Plus")).removeRecursively(); },
            { { QStringLiteral("Plus"), false }, { QStringLiteral("Home/Work"), true } },
            { { QStringLiteral("Old/1.old"), QStringLiteral("Plus"), QStringLiteral("-") } } },
        { "root pointed elsewhere",
            [](Tree& t) {
                // The link now points at the second root. Stores from the first root must vanish,
                // and Away must appear.
                QFile::remove(t.link);
                QFile::link(t.other.root(), t.link);
            },
            { { QStringLiteral("Home/INBOX"), false }, { QStringLiteral("Away/INBOX"), true } },
            { { QStringLiteral("INBOX/1.inbox"), home, QStringLiteral("-") },
                { QStringLiteral("INBOX/1.away"), QStringLiteral("Away"), QStringLiteral("away") } } },
    };
}

void expectChangesSeen(bool settled, MaildirStoreOptions options)
{
    // Each change starts from a fresh tree and a fresh store, so no listing carries over from one
    // change to the next.
    for (const Change& change : changes()) {
        SCOPED_TRACE(change.what);
        Tree tree;
        // A settle time of minus one hour puts every listing already past its settle time.
        if (settled)
            options.listingSettleTime = std::chrono::hours(-1);
        MaildirStore store(tree.link, options);
        // Every directory is listed and cached before the change is made.
        listEverything(store);
        // Only the settled run waits for the clock. Otherwise the change may share the listing's
        // tick, which is the harder case for the cache.
        if (settled)
            waitForClockTick(tree.scratch.path());
        change.apply(tree);
        // Each check takes a new namespace from the same store, so any cached listing that missed
        // the change would show here.
        for (const auto& [path, found] : change.folders)
            EXPECT_EQ(folderExists(store, path), found) << qPrintable(path);
        for (const auto& [entryId, storeId, subject] : change.items)
            EXPECT_EQ(subjectOf(store, entryId, storeId).toStdString(), subject.toStdString())
                << qPrintable(entryId);
    }
}

} // namespace

class MaildirListingCache : public kx::test::KeptFolderModes
{
};
// The two tests below run once for each folder mode the base fixture provides, and storeOptions
// comes from that fixture's parameter.
KX_IN_BOTH_KEPT_FOLDER_MODES(MaildirListingCache);

TEST_P(MaildirListingCache, SeesChangesMadeRightAfterTheListing)
{
    expectChangesSeen(false, storeOptions());
}

TEST_P(MaildirListingCache, SeesChangesMadeOnceTheListingHasSettled)
{
    expectChangesSeen(true, storeOptions());
}
