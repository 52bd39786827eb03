// Messages that another client deletes or renames between a folder's listing and their read or
// move: each is told apart by the kernel's notices since the listing, so however many vanish, a
// run lists the folder again at most once.
#include "mailstore/MaildirStore.h"
#include "mailstore/MaildirStoreOptions.h"
#include "support/MaildirFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kx::mail;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

const QString Inbox = QStringLiteral("Home/INBOX");
const QString Target = QStringLiteral("Home/Target");

FolderPtr folderAt(Namespace& ns, const QString& path)
{
    const QStringList names = path.split(QLatin1Char('/'));
    FolderPtr f = ns.FolderByName(names.first());
    for (qsizetype i = 1; i < names.size(); ++i)
        f = f->FolderByName(names.at(i));
    return f;
}

QStringList filesIn(const QString& dir)
{
    QStringList out;
    for (const QString& sub : { QStringLiteral("cur"), QStringLiteral("new") })
        out += QDir(dir + QLatin1Char('/') + sub).entryList(QDir::Files, QDir::Name);
    out.sort();
    return out;
}

} // namespace

// Of 60 listed messages, a third are deleted and a third get new flags after the listing; both
// phases of a run (each message read in turn, then each moved by its EntryID) tell the deleted
// ones gone and find the renamed ones under their new names. With the kernel's notices, they tell
// which; without them, one listing made for the first that missed tells the others.
TEST(MaildirVanishedMessages, ARunListsTheFolderAgainAtMostOnce)
{
    for (const bool notices : { true, false }) {
        SCOPED_TRACE(notices);
        MaildirFixture fx;
        QStringList paths;
        for (int i = 0; i < 60; ++i) {
            MessageFields m;
            m.uniqueName = QStringLiteral("17000000%1.m%1.host").arg(i, 2, 10, QLatin1Char('0'));
            m.subject = m.uniqueName;
            m.flags = QStringLiteral("S");
            paths.append(fx.addMessage(Inbox, m));
        }
        const QString targetDir = fx.addFolder(Target);
        MaildirStoreOptions options;
        options.keptFolders.notices = notices;
        options.missedListingServes = std::chrono::hours(1);
        MaildirStore store(fx.root(), options);
        NamespacePtr ns = store.createNamespace();
        const FolderPtr inbox = folderAt(*ns, Inbox);
        ASSERT_EQ(inbox->ItemCount(), 60);
        QStringList ids;
        for (int i = 1; i <= 60; ++i)
            ids.append(inbox->ItemAt(i)->EntryID());

        QStringList expected;
        for (int i = 0; i < 60; ++i) {
            const QString unique = QFileInfo(paths.at(i)).fileName().section(QLatin1Char(':'), 0, 0);
            if (i % 3 == 0) {
                ASSERT_TRUE(QFile::remove(paths.at(i)));
            } else if (i % 3 == 1) {
                ASSERT_TRUE(QFile::rename(
                    paths.at(i), QFileInfo(paths.at(i)).path() + u'/' + unique + QStringLiteral(":2,FS")));
                expected.append(unique + QStringLiteral(":2,FS"));
            } else {
                expected.append(unique + QStringLiteral(":2,S"));
            }
        }
        expected.sort();
        const quint64 listedBefore = store.figures().folderListings;

        int gone = 0;
        QStringList read;
        for (int i = 1; i <= 60; ++i) {
            try {
                read.append(inbox->ItemAt(i)->Subject());
            } catch (const MailStoreError& e) {
                EXPECT_EQ(e.kind(), MailStoreError::Kind::Gone) << e.what();
                ++gone;
            }
        }
        EXPECT_EQ(gone, 20);
        EXPECT_EQ(read.size(), 40);
        for (const QString& id : ids) {
            NamespacePtr each = store.createNamespace();
            try {
                each->GetItemFromID(id, QStringLiteral("Home"))->Move(*folderAt(*each, Target));
            } catch (const MailStoreError&) {
            }
        }

        EXPECT_LE(store.figures().folderListings - listedBefore, 1U);
        EXPECT_EQ(filesIn(targetDir).join(u' ').toStdString(), expected.join(u' ').toStdString());
        EXPECT_EQ(filesIn(fx.folderDir(Inbox)), QStringList());
    }
}
