// Figures for the Maildir store over one folder of generated messages (hot page cache):
//  1. list the folder and read every header property of every message (what the Inbox rules read);
//  2. read every body and attachment count;
//  3. look every message up by its identities, a new namespace for each (the second phase of a run);
//  4. the same look-up followed by a move into another folder of the same file system.
//
// usage: bench_mailstore [messages]   (default 20000)
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace kx;
using namespace kx::mail;

namespace {

// Message i's traits depend on residues of i, so mixes recur across the folder. For example, i =
// 30 has encoded headers with an umlauted name, a Cc, two attachments and an X-Priority header,
// and it is unread, eight-bit and in cur. Its date is 30 × 617 = 18510 s after the start of 2025,
// and it was received 30 s later.
test::MessageFields generated(int i)
{
    test::MessageFields fields;
    fields.fromName
        = i % 5 == 0 ? QStringLiteral("Jörg Müller %1").arg(i % 97) : QStringLiteral("Sender %1").arg(i % 97);
    fields.fromAddress = QStringLiteral("sender%1@example%2.com").arg(i % 97).arg(i % 7);
    fields.encodeHeaders = i % 5 == 0;
    fields.to = { QStringLiteral("Me <me@example.com>") };
    if (i % 3 == 0)
        fields.cc = { QStringLiteral("Colleague %1 <c%1@example.com>").arg(i % 11),
            QStringLiteral("list@example.org") };
    fields.subject = QStringLiteral("Report %1 about project %2").arg(i).arg(i % 13);
    QString body;
    for (int line = 0; line < 30; ++line)
        body += QStringLiteral("Line %1 of message %2, with some ordinary text to make it realistic.\n")
                    .arg(line)
                    .arg(i);
    fields.body = body;
    fields.bodyEncoding = i % 4 == 0 ? test::MessageFields::Encoding::QuotedPrintable
                                     : test::MessageFields::Encoding::EightBit;
    fields.attachments = i % 10 == 0 ? 2 : 0;
    fields.flags = i % 2 ? QStringLiteral("S") : QString();
    if (i % 17 == 0)
        fields.flags += QLatin1Char('F');
    fields.inNew = i % 9 == 0;
    if (i % 6 == 0)
        fields.headers = { { "X-Priority", "1" } };
    fields.date = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 617);
    fields.received = fields.date.addSecs(30);
    return fields;
}

void report(const char* what, int count, qint64 nsecs)
{
    const double secs = double(nsecs) / 1e9;
    // The columns are total seconds, then count / seconds, then microseconds per message; for
    // example, 20000 messages in 2 s gives 10000 msg/s and 100 us/msg.
    std::printf("%-58s %8.3f s %10.0f msg/s %8.1f us/msg\n", what, secs, count / secs, secs * 1e6 / count);
}

FolderPtr folder(Namespace& ns, const QString& name)
{
    return ns.FolderByName(QStringLiteral("Bench"))->FolderByName(name);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    test::MaildirFixture fx;
    // The Archive folder is made in advance so that the fourth phase has a target.
    fx.addFolder(QStringLiteral("Bench/Archive"));
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += QFileInfo(fx.addMessage(QStringLiteral("Bench/INBOX"), generated(i))).size();
    std::printf("%d messages, %.1f MB, in %s\n", count, double(bytes) / 1e6, qPrintable(fx.root()));

    MaildirStore store(fx.root());
    QElapsedTimer timer;
    // Each phase adds what it reads to the checksum, and the checksum is printed at the end, so
    // every read's result is used.
    qint64 checksum = 0;

    timer.start();
    // The EntryIDs taken in the first phase drive the third and fourth phases, in listing order.
    QStringList entryIds;
    {
        // The block closes before the timer is read, so releasing the namespace and folder counts
        // in this figure.
        NamespacePtr ns = store.createNamespace();
        FolderPtr inbox = folder(*ns, QStringLiteral("INBOX"));
        const int n = inbox->ItemCount();
        for (int i = 1; i <= n; ++i) {
            ItemPtr item = inbox->ItemAt(i);
            // The flag and enum values are summed as integers; only the total matters.
            checksum += item->UnRead() + item->FlagStatus() + item->Importance();
            checksum += item->ReceivedTime().toSecsSinceEpoch() % 7 + item->SentOn().toSecsSinceEpoch() % 7;
            checksum
                += item->Subject().size() + item->SenderEmailAddress().size() + item->SenderName().size();
            checksum += item->SenderEntryName().size() + item->CC().size() + item->BCC().size();
            checksum += item->Recipients().size();
            entryIds.append(item->EntryID());
        }
    }
    report("list + all header properties", count, timer.nsecsElapsed());

    // start() resets the timer, so each phase is timed from zero.
    timer.start();
    {
        NamespacePtr ns = store.createNamespace();
        FolderPtr inbox = folder(*ns, QStringLiteral("INBOX"));
        const int n = inbox->ItemCount();
        for (int i = 1; i <= n; ++i) {
            ItemPtr item = inbox->ItemAt(i);
            checksum += item->Body().size() + item->AttachmentCount();
        }
    }
    report("list + body and attachment count", count, timer.nsecsElapsed());

    timer.start();
    // A new namespace is created for every look-up, and the item is found by its EntryID with
    // "Bench" given as the folder.
    for (const QString& id : entryIds)
        checksum += store.createNamespace()->GetItemFromID(id, QStringLiteral("Bench"))->UnRead();
    report("GetItemFromID, a new namespace each", count, timer.nsecsElapsed());

    timer.start();
    // This phase must run last: it moves every message out of INBOX, after which the listings
    // above would be empty.
    for (const QString& id : entryIds) {
        NamespacePtr ns = store.createNamespace();
        ItemPtr item = ns->GetItemFromID(id, QStringLiteral("Bench"));
        // The Archive target is resolved again in each new namespace before Move, and the moved
        // item is saved.
        item->Move(*folder(*ns, QStringLiteral("Archive")))->Save();
    }
    report("GetItemFromID + resolve target + Move, new namespace each", count, timer.nsecsElapsed());
    std::printf("(checksum %lld)\n", checksum);
    return 0;
}
