// Figures for messages that vanish during a run: a run's two phases over an Inbox of N messages
// (each message read in turn, then each moved by its EntryID, in a fresh namespace for each, into
// one of 20 folders), with none vanishing, with 10% deleted right after the listing, and with 10%
// deleted between the two phases; with the kernel's notices and without them. Prints the time, the
// full listings of a folder and the listings of a target for its unique names each run made.
//
// usage: bench_vanished [messages] [on|off]   (default 10000, both with and without notices)
#include "mailstore/MaildirStore.h"
#include "mailstore/MaildirStoreOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace kx::mail;

namespace {

constexpr int Targets = 20;

enum class Vanish { None, AfterListing, BetweenPhases };

QString inboxDir(const QString& root)
{
    return root + QStringLiteral("/Bench/INBOX");
}

void makeTree(const QString& root, int messages)
{
    for (int t = 0; t <= Targets; ++t) {
        const QString dir = t == Targets ? inboxDir(root) : root + QStringLiteral("/Bench/T%1").arg(t);
        for (const char* sub : { "/cur", "/new", "/tmp" })
            QDir().mkpath(dir + QLatin1String(sub));
    }
    for (int i = 0; i < messages; ++i) {
        QFile f(inboxDir(root) + QStringLiteral("/cur/%1.M%2P1.bench:2,S").arg(1700000000 + i).arg(i));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            std::exit(2);
        }
        f.write(QByteArray("From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: message ")
            + QByteArray::number(i) + "\nDate: Sun, 1 Mar 2026 09:30:00 +0000\n\nHello there.\n");
    }
}

// Deletes every tenth message of the Inbox.
void deleteTenth(const QString& root)
{
    const QString cur = inboxDir(root) + QStringLiteral("/cur/");
    const QStringList names = QDir(cur).entryList(QDir::Files, QDir::Name);
    for (qsizetype i = 0; i < names.size(); i += 10)
        QFile::remove(cur + names.at(i));
}

struct Figures
{
    double seconds = 0;
    quint64 listings = 0;
    quint64 targetListings = 0;
    int moved = 0;
};

Figures run(int messages, Vanish vanish, bool notices)
{
    QTemporaryDir dir;
    makeTree(dir.path(), messages);
    MaildirStoreOptions options;
    options.keptFolders.notices = notices;
    MaildirStore store(dir.path(), options);
    QElapsedTimer t;
    t.start();
    NamespacePtr ns = store.createNamespace();
    const FolderPtr inbox = ns->FolderByName(QStringLiteral("Bench"))->FolderByName(QStringLiteral("INBOX"));
    const int count = inbox->ItemCount();
    if (vanish == Vanish::AfterListing)
        deleteTenth(dir.path());
    QList<std::pair<QString, int>> records;
    for (int i = 1; i <= count; ++i) {
        try {
            const ItemPtr item = inbox->ItemAt(i);
            if (!item->Subject().isEmpty())
                records.append({ item->EntryID(), i % Targets });
        } catch (const MailStoreError&) {
        }
    }
    if (vanish == Vanish::BetweenPhases)
        deleteTenth(dir.path());
    Figures f;
    for (const auto& [id, target] : records) {
        try {
            NamespacePtr each = store.createNamespace();
            const ItemPtr item = each->GetItemFromID(id, QStringLiteral("Bench"));
            item->Move(*each->FolderByName(QStringLiteral("Bench"))
                            ->FolderByName(QStringLiteral("T%1").arg(target)));
            ++f.moved;
        } catch (const MailStoreError&) {
        }
    }
    f.seconds = double(t.nsecsElapsed()) / 1e9;
    f.listings = store.figures().folderListings;
    f.targetListings = store.figures().targetListings;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is taken
    std::printf("%d messages\n%-34s %-9s %9s %9s %9s %9s\n", messages, "vanished", "notices", "seconds",
        "listings", "targets", "moved");
    for (const bool notices : { true, false }) {
        if (!only.isEmpty() && only != (notices ? "on" : "off"))
            continue;
        for (const auto& [vanish, what] : { std::pair { Vanish::None, "none" },
                 std::pair { Vanish::AfterListing, "10% right after the listing" },
                 std::pair { Vanish::BetweenPhases, "10% between the two phases" } }) {
            const Figures f = run(messages, vanish, notices);
            std::printf("%-34s %-9s %9.3f %9llu %9llu %9d\n", what, notices ? "on" : "off", f.seconds,
                static_cast<unsigned long long>(f.listings),
                static_cast<unsigned long long>(f.targetListings), f.moved);
        }
    }
    return 0;
}
