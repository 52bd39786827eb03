/*
 * Tests the dry run of the file command. It must list and count what a real run would file, per
 * list, without changing any file below the mail root or the home folder and without writing a
 * filing log. Setup makes three Inbox rules, the third of which can never take a message because
 * the first takes every "Invoice" subject before it. It also makes one Sent Items rule and seven
 * messages, one an unread invoice kept out by the read/unread choice. The first test compares the
 * preview text, then files each list for real with --list and matches the message and "Filed In"
 * lines. The second checks that the dry run stops when the Inbox folder is missing or no message
 * may be filed.
 */
#include "HeadlessHome.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;

using test::subjectRule;

namespace {

// Every file below a folder with its bytes and modification time, the lock file left out.
QMap<QString, QString> filesBelow(const QString& dir, const QString& lockFile)
{
    // Each value is the SHA-1 of the file's bytes plus its modification time in milliseconds, so
    // both a rewrite and a mere touch show up. Files that cannot be opened are skipped.
    QMap<QString, QString> files;
    // Hidden and system files are included, so dot files written by a run are caught too.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The lock file is left out because a dry run still takes the lock.
        if (path == lockFile)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        files.insert(path,
            QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex())
                + u' ' + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

struct Preview : ::testing::Test, test::HeadlessHome
{
    void SetUp() override
    {
        prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports", "Work/Never" });
        addRules(ListKind::Inbox,
            {
                subjectRule(
                    QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
                subjectRule(
                    QStringLiteral("Reports"), QStringLiteral("Work/Reports"), QStringLiteral("Report")),
                // Everything it would take, the first rule takes before it.
                subjectRule(
                    QStringLiteral("Late invoices"), QStringLiteral("Work/Never"), QStringLiteral("Invoice")),
            });
        addRules(ListKind::SentItems,
            { subjectRule(
                QStringLiteral("Sent reports"), QStringLiteral("Work/Reports"), QStringLiteral("Report")) });
        // With File Unread Messages off, Dan's unread "Invoice 2" stays in the Inbox.
        writeFilingSettings(false);

        // Read messages in folder order; the unread invoice stays out by the read/unread choice.
        const auto add = [&](const char* folder, const char* from, const char* subject, bool read) {
            test::MessageFields fields;
            fields.fromName = QString::fromLatin1(from);
            fields.subject = QString::fromLatin1(subject);
            fields.flags = read ? QStringLiteral("S") : QString();
            fields.to = { QStringLiteral("Carol Receiver <carol@example.com>") };
            mail.addMessage(QString::fromLatin1(folder), fields);
        };
        // Expected outcomes: Ann goes to Work/Invoices, Ben to Work/Reports, Cat to no folder, and
        // Dan stays as unread. Eve goes to Work/Invoices because Invoices comes before Reports.
        add("Work/INBOX", "Ann", "Invoice 1", true);
        add("Work/INBOX", "Ben", "Monthly Report", true);
        add("Work/INBOX", "Cat", "Lunch", true);
        add("Work/INBOX", "Dan", "Invoice 2", false);
        add("Work/INBOX", "Eve", "Invoice 3 and Report", true);
        // "Report for Carol" goes to Work/Reports by Sent reports and "Hello" stays. Sent Items
        // entries show the first recipient, "Carol Receiver", rather than the sender.
        add("Work/Sent", "Me", "Report for Carol", true);
        add("Work/Sent", "Me", "Hello", true);
    }

    int run(const cli::FileOptions& options, QString* output)
    {
        const Output result = HeadlessHome::run(cli::runFileCommand, options);
        // Any text on standard error fails the test, even when the status is ExitCompleted.
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        *output = result.out;
        return result.status;
    }

    int filesIn(const char* folder)
    {
        const QString dir = mail.folderDir(QString::fromLatin1(folder));
        // Counts files in cur/ and new/ only, both of which hold messages.
        return int(QDir(dir + QStringLiteral("/cur")).entryList(QDir::Files).size()
            + QDir(dir + QStringLiteral("/new")).entryList(QDir::Files).size());
    }
};

} // namespace

TEST_F(Preview, ListsAndCountsWhatTheRunThenFilesAndChangesNothing)
{
    const QString lockFile = appFolder().lockFile();
    // Both trees are snapshotted before the dry run and compared after it.
    const QMap<QString, QString> mailBefore = filesBelow(mail.root(), lockFile);
    const QMap<QString, QString> homeBefore = filesBelow(home, lockFile);

    cli::FileOptions dry;
    dry.dryRun = true;
    dry.inbox = true;
    dry.sentItems = true;
    QString preview;
    ASSERT_EQ(run(dry, &preview), cli::ExitCompleted);

    EXPECT_EQ(filesBelow(mail.root(), lockFile), mailBefore);
    EXPECT_EQ(filesBelow(home, lockFile), homeBefore);
    EXPECT_FALSE(QFileInfo::exists(appFolder().filingLogFile()));

    // The counts list every rule, even one that took nothing ("0  Late invoices"), followed by the
    // total for the list.
    const QString expected = QStringLiteral("Inbox (dry run: nothing is moved)\n"
                                            "Ann ~ Invoice 1\n"
                                            "    Filed In: Work/Invoices\n"
                                            "    Rule: Invoices\n"
                                            "Ben ~ Monthly Report\n"
                                            "    Filed In: Work/Reports\n"
                                            "    Rule: Reports\n"
                                            "Eve ~ Invoice 3 and Report\n"
                                            "    Filed In: Work/Invoices\n"
                                            "    Rule: Invoices\n"
                                            "2  Invoices\n"
                                            "1  Reports\n"
                                            "0  Late invoices\n"
                                            "3 Messages To Be Filed\n"
                                            "Sent Items (dry run: nothing is moved)\n"
                                            "Carol Receiver ~ Report for Carol\n"
                                            "    Filed In: Work/Reports\n"
                                            "    Rule: Sent reports\n"
                                            "1  Sent reports\n"
                                            "1 Messages To Be Filed\n");
    EXPECT_EQ(preview, expected);

    // The real run files the same messages to the same folders, in the same order.
    for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        cli::FileOptions real;
        real.list = true;
        real.inbox = kind == ListKind::Inbox;
        real.sentItems = kind == ListKind::SentItems;
        QString filed;
        ASSERT_EQ(run(real, &filed), cli::ExitCompleted);
        QStringList previewed;
        QStringList listed;
        // The preview is split at the Sent Items header, so each real run is compared with its own
        // list's part only.
        const QString section = kind == ListKind::Inbox
            ? preview.section(QStringLiteral("Sent Items ("), 0, 0)
            : preview.section(QStringLiteral("Sent Items ("), 1);
        for (const QString& line : section.split(u'\n')) {
            if (line.contains(QStringLiteral(" ~ ")) || line.startsWith(QStringLiteral("    Filed In: ")))
                previewed.append(line);
        }
        for (const QString& line : filed.split(u'\n')) {
            if (line.contains(QStringLiteral(" ~ ")) || line.startsWith(QStringLiteral("    Filed In: ")))
                listed.append(line);
        }
        EXPECT_EQ(listed, previewed);
    }
    // Invoices holds Ann and Eve. Reports holds Ben and the sent report. INBOX keeps Cat's lunch
    // and Dan's unread invoice.
    EXPECT_EQ(filesIn("Work/Invoices"), 2);
    EXPECT_EQ(filesIn("Work/Reports"), 2);
    EXPECT_EQ(filesIn("Work/Never"), 0);
    EXPECT_EQ(filesIn("Work/INBOX"), 2);
}

TEST_F(Preview, StopsWhenTheFolderCannotBeFoundOrNoMessageMayBeFiled)
{
    cli::FileOptions dry;
    dry.dryRun = true;
    dry.inbox = true;
    const QString settings = appFolder().settingsFile();
    struct Case
    {
        const char* key;
        const char* value;
        const char* told;
    };
    // In the first case the Inbox folder cannot be found. In the second, read messages are
    // switched off on top of unread ones, so no message may be filed.
    for (const Case& c : { Case { "InboxFolder", "Work/Gone", "Work/Gone" },
             Case { "FileReadMessages", "0", "Both File Unread Messages AND File Read Messages" } }) {
        SCOPED_TRACE(c.key);
        // The current value is kept and written back after each case, so the next case starts from
        // the fixture's settings.
        const QString kept
            = ReadProfileValue(settings, QStringLiteral("Main"), QString::fromLatin1(c.key), {});
        writeSetting(c.key, QString::fromLatin1(c.value));
        const Output result = HeadlessHome::run(cli::runFileCommand, dry);
        EXPECT_EQ(result.status, cli::ExitStopped);
        EXPECT_TRUE(result.err.contains(QString::fromLatin1(c.told))) << result.err.toStdString();
        // Nothing was filed: all five Inbox messages are still there after the stop.
        EXPECT_EQ(filesIn("Work/INBOX"), 5);
        writeSetting(c.key, kept);
    }
}
