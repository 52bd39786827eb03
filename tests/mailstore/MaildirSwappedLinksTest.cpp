// Links swapped into the tree while the store works: whatever directory on a folder's path turns
// into a link to a directory outside the mail root after the folder was found, nothing behind the
// link is listed, read or written.
#include "mailstore/MaildirStore.h"
#include "support/KeptFolderModes.h"
#include "support/MaildirFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx::mail;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

MessageFields named(const QString& unique, const QString& subject)
{
    MessageFields s;
    s.uniqueName = unique;
    s.subject = subject;
    s.flags = QStringLiteral("S");
    return s;
}

FolderPtr folderOf(MaildirStore& store, const QString& name)
{
    return store.createNamespace()->FolderByName(QStringLiteral("Home"))->FolderByName(name);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// One directory of the tree exchanged for a link to a look-alike outside the root, and put back.
class Swap
{
public:
    Swap(QString dir, const QString& target)
        : m_dir(std::move(dir))
    {
        m_done = QDir().rename(m_dir, m_dir + QStringLiteral(".real")) && QFile::link(target, m_dir);
    }
    ~Swap()
    {
        QFile::remove(m_dir);
        QDir().rename(m_dir + QStringLiteral(".real"), m_dir);
    }
    Swap(const Swap&) = delete;
    Swap& operator=(const Swap&) = delete;
    bool done() const { return m_done; }

private:
    QString m_dir;
    bool m_done = false;
};

struct SwapCase
{
    const char* swapped; // below the root
    const char* lookAlike; // where the swapped directory's look-alike lies below the outside folder
};

// The store directory, the folder itself, and its cur/.
const SwapCase Cases[] = {
    { "Home", "" },
    { "Home/Archive", "Archive" },
    { "Home/Archive/cur", "Archive/cur" },
};

// Outside the root: the same layout below Home, whose Archive holds a message of the same name
// with other text.
void plantLookAlike(const QString& outside)
{
    for (const char* sub : { "cur", "new", "tmp" })
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/Archive/") + QLatin1String(sub)));
    writeFile(outside + QStringLiteral("/Archive/cur/2.kept:2,S"), "Subject: Outside\r\n\r\nnot yours\r\n");
    writeFile(
        outside + QStringLiteral("/Archive/cur/3.planted:2,S"), "Subject: Planted\r\n\r\nnot yours\r\n");
}

} // namespace

class MaildirSwappedLinks : public kx::test::KeptFolderModes
{
};
KX_IN_BOTH_KEPT_FOLDER_MODES(MaildirSwappedLinks);

// The swap comes after the folder (or its message) was found and before the listing or the read
// that follows: that listing or read fails, or finds nothing; it never shows what lies behind the
// link. Put back, the folder reads as it did.
TEST_P(MaildirSwappedLinks, NothingBehindALinkSwappedInIsListedOrRead)
{
    for (const SwapCase& c : Cases) {
        SCOPED_TRACE(c.swapped);
        MaildirFixture fx;
        fx.addMessage(
            QStringLiteral("Home/INBOX"), named(QStringLiteral("1.inbox"), QStringLiteral("Inbox")));
        fx.addMessage(
            QStringLiteral("Home/Archive"), named(QStringLiteral("2.kept"), QStringLiteral("Mine")));
        QTemporaryDir outside;
        plantLookAlike(outside.path());
        const QString swapped = fx.root() + u'/' + QLatin1String(c.swapped);
        const QString target = outside.path() + u'/' + QLatin1String(c.lookAlike);

        {
            MaildirStore store(fx.root(), storeOptions());
            const FolderPtr archive = folderOf(store, QStringLiteral("Archive"));
            const Swap swap(swapped, target);
            ASSERT_TRUE(swap.done());
            int count = -1;
            try {
                count = archive->ItemCount();
            } catch (const MailStoreError&) {
                count = 0;
            }
            EXPECT_EQ(count, 0);
        }
        {
            MaildirStore store(fx.root(), storeOptions());
            const FolderPtr archive = folderOf(store, QStringLiteral("Archive"));
            ASSERT_EQ(archive->ItemCount(), 1);
            const ItemPtr item = archive->ItemAt(1);
            const ItemPtr again
                = store.createNamespace()->GetItemFromID(item->EntryID(), QStringLiteral("Home"));
            {
                const Swap swap(swapped, target);
                ASSERT_TRUE(swap.done());
                EXPECT_THROW(item->Subject(), MailStoreError);
                EXPECT_THROW(again->Body(), MailStoreError);
                EXPECT_THROW(again->ReceivedTime(), MailStoreError);
            }
            EXPECT_EQ(
                folderOf(store, QStringLiteral("Archive"))->ItemAt(1)->Subject(), QStringLiteral("Mine"));
        }
    }
}

// A keyword the target folder's map lacks is added to its dovecot-keywords: never to a file behind
// a link swapped in for the target's store directory. The move is refused and the message stays.
TEST_P(MaildirSwappedLinks, NoKeywordMapIsWrittenBehindALink)
{
    MaildirFixture fx;
    MessageFields fields = named(QStringLiteral("1.marked"), QStringLiteral("Marked"));
    fields.keywords = QStringList { QStringLiteral("$Completed") };
    const QString file = fx.addMessage(QStringLiteral("Home/INBOX"), fields);
    fx.addFolder(QStringLiteral("Other/Archive"));
    QTemporaryDir outside;
    plantLookAlike(outside.path());

    MaildirStore store(fx.root(), storeOptions());
    const ItemPtr item = folderOf(store, QStringLiteral("INBOX"))->ItemAt(1);
    const FolderPtr archive = store.createNamespace()
                                  ->FolderByName(QStringLiteral("Other"))
                                  ->FolderByName(QStringLiteral("Archive"));
    const Swap swap(fx.root() + QStringLiteral("/Other"), outside.path());
    ASSERT_TRUE(swap.done());
    EXPECT_THROW(item->Move(*archive), MailStoreError);
    EXPECT_FALSE(QFile::exists(outside.path() + QStringLiteral("/Archive/dovecot-keywords")));
    EXPECT_EQ(QDir(outside.path() + QStringLiteral("/Archive/cur")).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(QFile::exists(file));
}
