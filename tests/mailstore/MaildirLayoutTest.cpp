// Stores as the mail tools lay them out: the layout is read from what each level holds, and folder
// names written in modified UTF-7 are shown and matched as their Unicode text.
#include "mailstore/MaildirStore.h"
#include "mailstore/ModifiedUtf7.h"
#include "support/MaildirFixture.h"
#include "support/StoreTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace kx::mail;
using kx::test::folderAt;
using kx::test::folderTree;
using kx::test::MaildirFixture;
using kx::test::MessageFields;
using Layout = MaildirFixture::Layout;

namespace {

// Every message gets the Maildir S (seen) flag and only the given subject.
MessageFields subjectFields(const QString& subject)
{
    MessageFields fields;
    fields.subject = subject;
    fields.flags = QStringLiteral("S");
    return fields;
}

// One byte is written so that the file exists; as in any gtest helper, a failed ASSERT_TRUE
// returns from here only.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// A folder without exactly one message yields "(N items)" instead of calling ItemAt(1), so the
// mismatch shows its count in the failure message.
QString subjectAt(Namespace& ns, const QString& path)
{
    FolderPtr folder = folderAt(ns, path);
    return folder->ItemCount() == 1 ? folder->ItemAt(1)->Subject()
                                    : QStringLiteral("(%1 items)").arg(folder->ItemCount());
}

// Writes Dovecot's default fs layout: Personal is the INBOX and holds the other folders, two
// levels deep, next to Dovecot's own files.
void writeFsStore(MaildirFixture& fx)
{
    fx.addFolder(QStringLiteral("Personal/INBOX"), Layout::InboxWithNested);
    fx.addMessage(QStringLiteral("Personal/INBOX"), subjectFields(QStringLiteral("inbox")));
    fx.addMessage(QStringLiteral("Personal/Archive"), subjectFields(QStringLiteral("archive")));
    fx.addMessage(QStringLiteral("Personal/Sent"), subjectFields(QStringLiteral("sent")));
    fx.addMessage(QStringLiteral("Personal/Lists/Qt"), subjectFields(QStringLiteral("qt")));
    // Personal is both the store and the INBOX, so its directory holds Dovecot's own files next to
    // the folders. These are plain files, and none of them may show up in FsTree.
    const QString dir = fx.folderDir(QStringLiteral("Personal"));
    touch(dir + QStringLiteral("/dovecot-uidlist"));
    touch(dir + QStringLiteral("/dovecot.index.log"));
    touch(dir + QStringLiteral("/subscriptions"));
}

// INBOX comes first and the other folders follow by name, each parent just before its children.
// Lists appears although it holds no message of its own, because Lists/Qt is under it.
const QStringList FsTree { QStringLiteral("Personal"), QStringLiteral("Personal/INBOX"),
    QStringLiteral("Personal/Archive"), QStringLiteral("Personal/Lists"), QStringLiteral("Personal/Lists/Qt"),
    QStringLiteral("Personal/Sent") };

} // namespace

TEST(MaildirLayout, FindsEveryFolderWhateverEachLevelHolds)
{
    struct Case
    {
        const char* what;
        // The store is opened on whatever directory this returns, which may be the fixture root or
        // the store's own directory.
        std::function<QString(MaildirFixture&)> write; // returns the mail root
        QStringList tree;
        QList<std::pair<QString, QString>> subjects; // folder path, subject of its one message
    };
    const QList<Case> cases {
        { "a store that is its own INBOX with nested folders",
            [](MaildirFixture& fx) {
                writeFsStore(fx);
                return fx.root();
            },
            FsTree,
            { { QStringLiteral("Personal/INBOX"), QStringLiteral("inbox") },
                { QStringLiteral("Personal/Archive"), QStringLiteral("archive") },
                { QStringLiteral("Personal/Lists/Qt"), QStringLiteral("qt") } } },
        { "the same store as the mail root",
            [](MaildirFixture& fx) {
                writeFsStore(fx);
                // Opening the store directly on Personal still yields a store named Personal with
                // the same tree as the case above.
                return fx.folderDir(QStringLiteral("Personal"));
            },
            FsTree,
            { { QStringLiteral("Personal/INBOX"), QStringLiteral("inbox") },
                { QStringLiteral("Personal/Sent"), QStringLiteral("sent") } } },
        { "a nested store with one stray dot folder",
            [](MaildirFixture& fx) {
                fx.addMessage(QStringLiteral("Personal/INBOX"), subjectFields(QStringLiteral("inbox")));
                fx.addMessage(QStringLiteral("Personal/Archive/2024"), subjectFields(QStringLiteral("2024")));
                // Drafts has no cur, new or tmp, yet it is expected as a folder in this nested
                // store.
                QDir(fx.root()).mkpath(QStringLiteral("Personal/Drafts"));
                // The dot folder has the three Maildir subdirectories and is expected to be listed
                // as Trash, without its leading dot.
                for (const char* sub : { "cur", "new", "tmp" })
                    QDir(fx.root()).mkpath(QStringLiteral("Personal/.Trash/") + QLatin1String(sub));
                return fx.root();
            },
            { QStringLiteral("Personal"), QStringLiteral("Personal/INBOX"),
                QStringLiteral("Personal/Archive"), QStringLiteral("Personal/Archive/2024"),
                QStringLiteral("Personal/Drafts"), QStringLiteral("Personal/Trash") },
            { { QStringLiteral("Personal/INBOX"), QStringLiteral("inbox") },
                { QStringLiteral("Personal/Archive/2024"), QStringLiteral("2024") } } },
        { "a Maildir++ store with directories that are no folders",
            [](MaildirFixture& fx) {
                fx.addFolder(QStringLiteral("Plus/INBOX"), Layout::MaildirPlusPlus);
                fx.addMessage(QStringLiteral("Plus/Sent"), subjectFields(QStringLiteral("sent")));
                // Neither of these directories appears in the expected tree: in a Maildir++ store
                // they are not folders.
                QDir(fx.root()).mkpath(QStringLiteral("Plus/courierimapkeywords"));
                QDir(fx.root()).mkpath(QStringLiteral("Plus/.notmuch/xapian"));
                return fx.root();
            },
            { QStringLiteral("Plus"), QStringLiteral("Plus/INBOX"), QStringLiteral("Plus/Sent") },
            { { QStringLiteral("Plus/Sent"), QStringLiteral("sent") } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaildirFixture fx;
        // The store is opened on the root returned by write, not always on the fixture root.
        MaildirStore store(c.write(fx));
        NamespacePtr ns = store.createNamespace();
        EXPECT_EQ(folderTree(*ns), c.tree);
        for (const auto& [path, subject] : c.subjects)
            EXPECT_EQ(subjectAt(*ns, path), subject) << qPrintable(path);
    }
}

TEST(MaildirLayout, MovesAndFindsMessagesInAStoreThatIsItsOwnInbox)
{
    MaildirFixture fx;
    writeFsStore(fx);
    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    FolderPtr inbox = folderAt(*ns, QStringLiteral("Personal/INBOX"));
    // The INBOX of an fs-layout store reports the store's name, Personal, as its store id.
    EXPECT_EQ(inbox->StoreID(), QStringLiteral("Personal"));
    ItemPtr moved = inbox->ItemAt(1)->Move(*folderAt(*ns, QStringLiteral("Personal/Lists/Qt")));
    // The Qt folder already held one message, so the move leaves two files in its cur. Personal's
    // own cur, which backs the INBOX, is left empty.
    EXPECT_EQ(QDir(fx.folderDir(QStringLiteral("Personal/Lists/Qt")) + QStringLiteral("/cur"))
                  .entryList(QDir::Files)
                  .size(),
        2);
    EXPECT_TRUE(QDir(fx.folderDir(QStringLiteral("Personal")) + QStringLiteral("/cur")).isEmpty(QDir::Files));

    // A second namespace from the same store must resolve both the moved message and one that was
    // never moved by entry id and store id.
    NamespacePtr again = store.createNamespace();
    EXPECT_EQ(again->GetItemFromID(moved->EntryID(), QStringLiteral("Personal"))->Subject(),
        QStringLiteral("inbox"));
    ItemPtr archived = folderAt(*again, QStringLiteral("Personal/Archive"))->ItemAt(1);
    EXPECT_EQ(again->GetItemFromID(archived->EntryID(), QStringLiteral("Personal"))->Subject(),
        QStringLiteral("archive"));
}

TEST(MaildirLayout, DecodesModifiedUtf7AndLeavesOtherNamesAsTheyStand)
{
    // Each pair is a name as stored on disk and the name shown for it. "&-" stands for a literal
    // ampersand.
    const QList<std::pair<QString, QString>> cases {
        { QStringLiteral("Re&AOc-us 2024"), QStringLiteral("Reçus 2024") },
        { QStringLiteral("R&-D"), QStringLiteral("R&D") }, { QStringLiteral("&Jjo-"), QStringLiteral("☺") },
        { QStringLiteral("&U,BTFw-&ZeVnLIqe-"), QStringLiteral("台北日本語") },
        { QStringLiteral("&2D3eAA- smile"), QStringLiteral("😀 smile") },
        // Not modified UTF-7: used as it stands.
        { QStringLiteral("R&D"), QStringLiteral("R&D") },
        { QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry") },
        { QStringLiteral("Q&A-2024"), QStringLiteral("Q&A-2024") }, // too few bits for a character
        { QStringLiteral("&AGE-"), QStringLiteral("&AGE-") }, // "a", which must stand for itself
        { QStringLiteral("&2D0-"), QStringLiteral("&2D0-") }, // half a surrogate pair
        { QStringLiteral("&AOd-"), QStringLiteral("&AOd-") }, // padding bits that are not zero
        { QStringLiteral("&AOc"), QStringLiteral("&AOc") }, // no end to the shift
        { QStringLiteral("&AO/-"), QStringLiteral("&AO/-") }, // "/" is no modified base64 letter
        { QStringLiteral("Reçus 2025"), QStringLiteral("Reçus 2025") }, // a store kept in UTF-8
    };
    for (const auto& [onDisk, shown] : cases)
        EXPECT_EQ(detail::shownFolderName(onDisk).toStdString(), shown.toStdString()) << qPrintable(onDisk);
}

TEST(MaildirLayout, FolderNamesInModifiedUtf7AreShownAndMatchedAsUnicodeInEveryLayout)
{
    const QString recus = QStringLiteral("Reçus 2024");
    // The same names must behave the same in the nested layout, in Maildir++ and in a store that
    // is its own INBOX.
    for (const Layout layout : { Layout::Nested, Layout::MaildirPlusPlus, Layout::InboxWithNested }) {
        SCOPED_TRACE(int(layout));
        MaildirFixture fx;
        fx.addFolder(QStringLiteral("Personal/INBOX"), layout);
        fx.addMessage(QStringLiteral("Personal/INBOX"), subjectFields(QStringLiteral("to file")));
        // This creates the encoded parent folder as well, with Banque one level below it.
        fx.addMessage(
            QStringLiteral("Personal/Re&AOc-us 2024/Banque"), subjectFields(QStringLiteral("deep")));
        fx.addFolder(QStringLiteral("Personal/R&-D"));
        fx.addFolder(QStringLiteral("Personal/Q&A-2024"));
        fx.addFolder(QStringLiteral("Personal/Reçus 2025"));

        MaildirStore store(fx.root());
        NamespacePtr ns = store.createNamespace();
        // Folders are listed and sorted by their shown names, and the UTF-8 name stands beside the
        // decoded one.
        EXPECT_EQ(folderTree(*ns),
            (QStringList { QStringLiteral("Personal"), QStringLiteral("Personal/INBOX"),
                QStringLiteral("Personal/Q&A-2024"), QStringLiteral("Personal/R&D"),
                QStringLiteral("Personal/Reçus 2024"), QStringLiteral("Personal/Reçus 2024/Banque"),
                QStringLiteral("Personal/Reçus 2025") }));
        EXPECT_EQ(subjectAt(*ns, QStringLiteral("Personal/Reçus 2024/Banque")), QStringLiteral("deep"));
        EXPECT_EQ(
            folderAt(*ns, QStringLiteral("Personal/Reçus 2024"))->StoreID(), QStringLiteral("Personal"));
        // Only the shown name matches: looking the folder up by its encoded on-disk name throws
        // MailStoreError.
        EXPECT_THROW(folderAt(*ns, QStringLiteral("Personal/Re&AOc-us 2024")), MailStoreError);

        ItemPtr moved = folderAt(*ns, QStringLiteral("Personal/INBOX"))
                            ->ItemAt(1)
                            ->Move(*folderAt(*ns, QStringLiteral("Personal/R&D")));
        // Filing into the shown name R&D writes the file into the on-disk folder R&-D.
        EXPECT_EQ(QDir(fx.folderDir(QStringLiteral("Personal/R&-D")) + QStringLiteral("/cur"))
                      .entryList(QDir::Files)
                      .size(),
            1);
        // The entry ids returned through shown names must still resolve in a fresh namespace,
        // including one two levels down under the decoded folder.
        NamespacePtr again = store.createNamespace();
        EXPECT_EQ(again->GetItemFromID(moved->EntryID(), QStringLiteral("Personal"))->Subject(),
            QStringLiteral("to file"));
        ItemPtr deep = folderAt(*again, QStringLiteral("Personal/Reçus 2024/Banque"))->ItemAt(1);
        EXPECT_EQ(again->GetItemFromID(deep->EntryID(), QStringLiteral("Personal"))->Subject(),
            QStringLiteral("deep"));
    }
}
