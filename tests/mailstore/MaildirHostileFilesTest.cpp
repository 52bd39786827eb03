// Message files that are not what a message should be: a FIFO or a device where a message was,
// and messages far larger than any mail.
#include "mailstore/MaildirFiles.h"
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"
#include "support/WithoutAccessOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kx::mail;
using kx::mail::detail::MessageReadLimit;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

const QString Inbox = QStringLiteral("Home/INBOX");

FolderPtr inboxOf(MaildirStore& store)
{
    return store.createNamespace()
        ->FolderByName(QStringLiteral("Home"))
        ->FolderByName(QStringLiteral("INBOX"));
}

MessageFields named(const QString& unique, const QString& subject = QStringLiteral("Hello"))
{
    MessageFields s;
    s.uniqueName = unique;
    s.subject = subject;
    s.flags = QStringLiteral("S");
    return s;
}

} // namespace

// A FIFO in cur/ or new/ is no message: the listing leaves it out, and a message file that turns
// into one after the listing fails that item at once instead of waiting for a writer that never
// comes.
TEST(MaildirHostileFiles, AFifoIsNeverOpenedAsAMessage)
{
    MaildirFixture fx;
    const QString first = fx.addMessage(Inbox, named(QStringLiteral("1.first")));
    fx.addMessage(Inbox, named(QStringLiteral("2.second"), QStringLiteral("fine")));
    fx.addFolder(QStringLiteral("Home/Other"));
    const QString dir = fx.folderDir(Inbox);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/new/0.pipe")).constData(), 0600), 0);

    MaildirStore store(fx.root());
    FolderPtr inbox = inboxOf(store);
    ASSERT_EQ(inbox->ItemCount(), 2);
    ASSERT_TRUE(QFile::remove(first));
    const QByteArray fifo = QFile::encodeName(first);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    // Should a read wait in open() for a writer, this thread is that writer after a second, so
    // the test ends either way and tells which it was.
    std::atomic<bool> done { false };
    std::atomic<bool> waited { false };
    std::thread writer([&] {
        for (int i = 0; i < 20 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                waited = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ItemPtr bad = inbox->ItemAt(1);
    EXPECT_THROW(bad->Subject(), MailStoreError);
    EXPECT_THROW(bad->Body(), MailStoreError);
    EXPECT_THROW(bad->ReceivedTime(), MailStoreError);
    EXPECT_THROW(bad->Move(*store.createNamespace()
                                ->FolderByName(QStringLiteral("Home"))
                                ->FolderByName(QStringLiteral("Other"))),
        MailStoreError);
    done = true;
    writer.join();
    EXPECT_FALSE(waited) << "a read waited in open() on the FIFO";
    EXPECT_EQ(inbox->ItemAt(2)->Subject(), QStringLiteral("fine"));
}

// A message far larger than any mail (a sparse file of 40 GB) is read up to a bound: its
// headers and the start of its body serve the rules, what lies past the bound matches nothing,
// and the run neither runs out of memory nor stops at it.
TEST(MaildirHostileFiles, AHugeMessageIsReadUpToABound)
{
    MaildirFixture fx;
    MessageFields huge = named(QStringLiteral("1.huge"), QStringLiteral("huge"));
    huge.body = QStringLiteral("needle at the start\n");
    const QString hugePath = fx.addMessage(Inbox, huge);
    ASSERT_EQ(::truncate(QFile::encodeName(hugePath).constData(), 40LL << 30), 0);

    // A body whose end lies past the bound, and a message of many small parts.
    MessageFields late = named(QStringLiteral("2.late"), QStringLiteral("late"));
    QString filler;
    const QString line = QString(76, QLatin1Char('x')) + QLatin1Char('\n');
    while (filler.size() <= MessageReadLimit)
        filler += line;
    late.body = QStringLiteral("early words\n") + filler + QStringLiteral("late needle\n");
    fx.addMessage(Inbox, late);
    MessageFields parts = named(QStringLiteral("3.parts"), QStringLiteral("parts"));
    parts.attachments = 2000;
    fx.addMessage(Inbox, parts);
    // No end to the header block at all: 40 GB of one header line.
    const QString endless = fx.folderDir(Inbox) + QStringLiteral("/cur/4.endless:2,S");
    {
        QFile f(endless);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Subject: endless\nX-Long: ");
    }
    ASSERT_EQ(::truncate(QFile::encodeName(endless).constData(), 40LL << 30), 0);
    fx.addMessage(Inbox, named(QStringLiteral("5.after"), QStringLiteral("after")));

    MaildirStore store(fx.root());
    FolderPtr inbox = inboxOf(store);
    ASSERT_EQ(inbox->ItemCount(), 5);
    ItemPtr first = inbox->ItemAt(1);
    EXPECT_EQ(first->Subject(), QStringLiteral("huge"));
    EXPECT_TRUE(first->Body().startsWith(QStringLiteral("needle at the start")));
    EXPECT_LE(first->Body().size(), MessageReadLimit);
    EXPECT_EQ(first->AttachmentCount(), 0);

    ItemPtr second = inbox->ItemAt(2);
    EXPECT_TRUE(second->Body().startsWith(QStringLiteral("early words")));
    EXPECT_FALSE(second->Body().contains(QStringLiteral("late needle")));

    const qint32 counted = inbox->ItemAt(3)->AttachmentCount();
    EXPECT_GT(counted, 0);
    EXPECT_LE(counted, 2000);

    ItemPtr fourth = inbox->ItemAt(4);
    EXPECT_EQ(fourth->Subject(), QStringLiteral("endless"));
    EXPECT_NO_THROW(fourth->Body());
    EXPECT_EQ(inbox->ItemAt(5)->Subject(), QStringLiteral("after"));
}

// What befalls a message file between the listing and the read: the read fails with the reason,
// without naming the message, so that a run can tell alike failures once; a message that is gone
// from its folder (deleted, moved elsewhere, or its whole folder removed) fails as gone; one a
// client renamed is found and read.
TEST(MaildirHostileFiles, AReadSaysWhyItFailedAndTellsAGoneMessageApart)
{
    struct Case
    {
        const char* name;
        void (*change)(const QString& file, const QString& folderDir);
        std::optional<MailStoreError::Kind> kind; // none: the read succeeds
        QString reason;
    };
    const Case cases[] = {
        { "locked", [](const QString& f, const QString&) { ::chmod(QFile::encodeName(f).constData(), 0); },
            MailStoreError::Kind::Unreadable, QString::fromLocal8Bit(std::strerror(EACCES)) },
        { "fifo",
            [](const QString& f, const QString&) {
                QFile::remove(f);
                ::mkfifo(QFile::encodeName(f).constData(), 0600);
            },
            MailStoreError::Kind::Unreadable, QStringLiteral("It is not a regular file.") },
        { "directory",
            [](const QString& f, const QString&) {
                QFile::remove(f);
                QDir().mkdir(f);
            },
            MailStoreError::Kind::Unreadable, QStringLiteral("It is not a regular file.") },
        { "deleted", [](const QString& f, const QString&) { QFile::remove(f); }, MailStoreError::Kind::Gone,
            QString::fromLocal8Bit(std::strerror(ENOENT)) },
        { "moved elsewhere",
            [](const QString& f, const QString& dir) {
                QFile::rename(f, dir + QStringLiteral("/../Other/cur/") + QFileInfo(f).fileName());
            },
            MailStoreError::Kind::Gone, QString::fromLocal8Bit(std::strerror(ENOENT)) },
        { "folder removed", [](const QString&, const QString& dir) { QDir(dir).removeRecursively(); },
            MailStoreError::Kind::Gone, QString::fromLocal8Bit(std::strerror(ENOENT)) },
        { "flagged by a client",
            [](const QString& f, const QString&) {
                QFile::rename(f, QString(f).replace(QStringLiteral(":2,S"), QStringLiteral(":2,FS")));
            },
            std::nullopt, QString() },
    };
    const kx::test::WithoutAccessOverride obeyPermissions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::strcmp(c.name, "locked") == 0 && ::geteuid() == 0 && !obeyPermissions.active())
            continue;
        MaildirFixture fx;
        const QString file = fx.addMessage(Inbox, named(QStringLiteral("1.one"), QStringLiteral("one")));
        fx.addFolder(QStringLiteral("Home/Other"));
        MaildirStore store(fx.root());
        FolderPtr inbox = inboxOf(store);
        ASSERT_EQ(inbox->ItemCount(), 1);
        ItemPtr item = inbox->ItemAt(1);
        c.change(file, fx.folderDir(Inbox));
        try {
            const QString subject = item->Subject();
            EXPECT_FALSE(c.kind.has_value()) << "read: " << subject.toStdString();
            EXPECT_EQ(subject, QStringLiteral("one"));
        } catch (const MailStoreError& error) {
            ASSERT_TRUE(c.kind.has_value()) << error.text().toStdString();
            EXPECT_EQ(error.kind(), *c.kind) << error.text().toStdString();
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_FALSE(error.reason().contains(QStringLiteral("1.one")));
            EXPECT_TRUE(error.text().contains(QStringLiteral("1.one"))) << error.text().toStdString();
        }
        ::chmod(QFile::encodeName(file).constData(), 0600);
    }
}
