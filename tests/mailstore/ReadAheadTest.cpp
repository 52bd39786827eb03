// A folder walked in turn may have its messages read ahead on a second thread. Whatever the
// order positions are asked in and whatever another client does to the files meanwhile, every
// item must read exactly as it reads without the reading ahead.
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"
#include "support/StoreTree.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kx::mail;
using kx::test::folderAt;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

// What a rule can see of an item, or the failure it reports.
QString readingOf(Item& item)
{
    try {
        QStringList to;
        for (const Recipient& r : item.Recipients())
            to.append(r.address);
        return item.Subject() + u'|' + item.SenderEmailAddress() + u'|' + to.join(u',') + u'|'
            + item.SentOn().toString(Qt::ISODate) + u'|' + item.ReceivedTime().toString(Qt::ISODate) + u'|'
            + QString::number(item.UnRead()) + u'|' + item.Body() + u'|'
            + QString::number(item.AttachmentCount());
    } catch (const MailStoreError& error) {
        return QStringLiteral("failed: ") + error.text();
    }
}

} // namespace

TEST(ReadAhead, ItemsReadAsWithoutItWhateverTheOrderAndTheOtherClients)
{
    MaildirFixture fx;
    const QString inbox = QStringLiteral("S/INBOX");
    const int count = 90; // more than the window read ahead
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        MessageFields fields;
        fields.subject = QStringLiteral("message %1").arg(i);
        fields.uniqueName = QStringLiteral("17000%1.m%2.host").arg(10000 + i).arg(i);
        fields.fromAddress = QStringLiteral("sender%1@example.com").arg(i % 7);
        fields.flags = i % 3 == 0 ? QStringLiteral("S") : QString();
        fields.attachments = i % 11 == 0 ? 2 : 0;
        if (i % 13 == 0)
            fields.body = QString(QStringLiteral("long line of a large message\n")).repeated(4000);
        paths.append(fx.addMessage(inbox, fields));
    }

    struct Walk
    {
        const char* name;
        QList<int> positions;
    };
    QList<int> inTurn;
    for (int p = 1; p <= count; ++p)
        inTurn.append(p);
    const Walk walks[] = {
        { "in turn", inTurn },
        { "skipping and going back", { 1, 2, 5, 60, 61, 3, 62, 90, 89, 90 } },
    };

    MaildirStore reference(fx.root());
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        MaildirStore store(fx.root());
        FolderPtr folder = folderAt(*store.createNamespace(), inbox);
        folder->readItemsAhead(true);
        for (const int position : walk.positions) {
            ItemPtr item = folder->ItemAt(position);
            FolderPtr plain = folderAt(*reference.createNamespace(), inbox);
            EXPECT_EQ(readingOf(*item), readingOf(*plain->ItemAt(position))) << position;
        }
        folder->readItemsAhead(false);
    }

    // Another client at work while the folder is read ahead: a message deleted, one marked read
    // (renamed), one replaced by other bytes under the same name, after the listing was taken.
    MaildirStore store(fx.root());
    FolderPtr folder = folderAt(*store.createNamespace(), inbox);
    folder->readItemsAhead(true);
    ASSERT_EQ(readingOf(*folder->ItemAt(1)).left(9), QStringLiteral("message 0"));
    FolderPtr plain = folderAt(*reference.createNamespace(), inbox); // listed before the changes
    ASSERT_EQ(plain->ItemCount(), count);
    ASSERT_TRUE(QFile::remove(paths.at(40)));
    ASSERT_TRUE(QFile::rename(paths.at(41), paths.at(41).section(u':', 0, 0) + QStringLiteral(":2,S")));
    {
        QFile replaced(paths.at(42));
        ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        replaced.write("From: other@example.com\nSubject: replaced\n\nnew text\n");
    }
    for (int position = 2; position <= count; ++position) {
        ItemPtr item = folder->ItemAt(position);
        const QString seen = readingOf(*item);
        if (position == 41)
            EXPECT_TRUE(seen.startsWith(QStringLiteral("failed: "))) << qPrintable(seen);
        else if (position == 42)
            EXPECT_TRUE(seen.startsWith(QStringLiteral("message 41|"))) << qPrintable(seen);
        else if (position == 43)
            // Read ahead before or after the change, never a mixture of both.
            EXPECT_TRUE(seen.startsWith(QStringLiteral("message 42|"))
                || seen.startsWith(QStringLiteral("replaced|")))
                << qPrintable(seen);
        else
            EXPECT_EQ(seen, readingOf(*plain->ItemAt(position))) << position;
    }
    folder->readItemsAhead(false);
}
