#include "HeadlessHome.h"
#include "cli/KestrixProcess.h"
#include "support/WithoutAccessOverride.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx;

namespace {

// What breaks a run from outside, and how many lines it must leave on standard error.
struct Breakage
{
    const char* name;
    void (*apply)(test::HeadlessHome& h);
    int lines;
};

QByteArray path(test::HeadlessHome& h, const char* folder, const char* sub)
{
    return QFile::encodeName(h.mail.folderDir(QString::fromLatin1(folder)) + u'/' + QLatin1String(sub));
}

void nothing(test::HeadlessHome&)
{
}

void readOnlyTargets(test::HeadlessHome& h)
{
    // Both targets refuse the moves: two lines, one per target folder.
    ::chmod(path(h, "Work/Invoices", "cur").constData(), 0555);
    ::chmod(path(h, "Work/Friends", "cur").constData(), 0555);
}

void unlistableInbox(test::HeadlessHome& h)
{
    ::chmod(path(h, "Work/INBOX", "cur").constData(), 0);
}

void unreadableMessages(test::HeadlessHome& h)
{
    // Every Inbox message refuses to be read: one line for the one reason.
    const QString cur = QString::fromLocal8Bit(path(h, "Work/INBOX", "cur"));
    for (const QString& name : QDir(cur).entryList(QDir::Files))
        ::chmod(QFile::encodeName(cur + u'/' + name).constData(), 0);
}

void leftRecord(test::HeadlessHome& h)
{
    // A record whose source and target are the same file.
    QFile record(QString::fromLocal8Bit(path(h, "Work/Invoices", "tmp")) + QStringLiteral("/kestrix-move-x"));
    if (record.open(QIODevice::WriteOnly))
        record.write("kestrix-move\nWork/Invoices/cur/1.x\nWork/Invoices/tmp/x\nWork/Invoices/cur/1.x\n");
}

// An Inbox at Work/INBOX whose rules file invoices in Work/Invoices and friends in Work/Friends,
// with read messages of the subjects given; returns their paths.
QStringList fileInvoicesAndFriends(test::HeadlessHome& h, std::initializer_list<const char*> subjects)
{
    h.prepare({ "Work/INBOX", "Work/Invoices", "Work/Friends" });
    h.writeSetting("InboxFolder", QStringLiteral("Work/INBOX"));
    h.addRules(ListKind::Inbox,
        { test::subjectRule(
              QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
            test::subjectRule(
                QStringLiteral("Friends"), QStringLiteral("Work/Friends"), QStringLiteral("Friend")) });
    QStringList paths;
    for (const char* subject : subjects) {
        test::MessageFields fields;
        fields.subject = QString::fromLatin1(subject);
        fields.flags = QStringLiteral("S");
        paths.append(h.mail.addMessage(QStringLiteral("Work/INBOX"), fields));
    }
    return paths;
}

class HeadlessFailures : public ::testing::TestWithParam<Breakage>
{
protected:
    ~HeadlessFailures() override
    {
        for (const char* folder : { "Work/INBOX", "Work/Invoices", "Work/Friends" })
            ::chmod(path(h, folder, "cur").constData(), 0755);
    }
    test::HeadlessHome h;
    test::WithoutAccessOverride obeyPermissions;
};

} // namespace

// kestrix file tells each failure of its run as one line on standard error and ends with exit
// status 1; a run without one prints nothing there and ends with 0.
TEST_P(HeadlessFailures, EachFailureIsALineOnStandardErrorAndTheStatusIsOne)
{
    if (::geteuid() == 0 && !obeyPermissions.active())
        GTEST_SKIP() << "running as root without the means to obey file permissions";
    const Breakage& b = GetParam();
    fileInvoicesAndFriends(h, { "Invoice 1", "Friend 1", "Invoice 2" });
    b.apply(h);

    cli::FileOptions options;
    options.inbox = true;
    const test::HeadlessHome::Output result = h.run(cli::runFileCommand, options);

    const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), b.lines) << result.err.toStdString();
    EXPECT_EQ(result.status, b.lines == 0 ? cli::ExitCompleted : cli::ExitStopped)
        << result.err.toStdString();
    if (b.lines == 0) {
        EXPECT_TRUE(QDir(h.mail.folderDir(QStringLiteral("Work/INBOX")) + QStringLiteral("/cur"))
                        .entryList(QDir::Files)
                        .isEmpty());
    }
    // Told on standard error only, never as a message box on standard output.
    for (const QString& line : lines)
        EXPECT_FALSE(result.out.contains(line.left(30))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Breakages, HeadlessFailures,
    ::testing::Values(Breakage { "none", nothing, 0 }, Breakage { "readOnlyTargets", readOnlyTargets, 2 },
        Breakage { "unlistableInbox", unlistableInbox, 1 },
        Breakage { "unreadableMessages", unreadableMessages, 1 }, Breakage { "leftRecord", leftRecord, 1 }),
    [](const ::testing::TestParamInfo<Breakage>& param) { return std::string(param.param.name); });

// The program, its target folder on a full file system of its own: a move there is one across
// file systems, whose record cannot be written. The message stays in the Inbox, nothing of it is
// left in the target, the reason is a line on standard error and the status is 1; the other
// message is filed.
TEST(HeadlessFullTarget, AMoveWhoseRecordCannotBeWrittenIsNotMadeAndIsTold)
{
    test::HeadlessHome h;
    const QString invoice = fileInvoicesAndFriends(h, { "Invoice 1", "Friend 1" }).first();
    const QString full = h.mail.folderDir(QStringLiteral("Work/Invoices"));

    const QByteArray names[] = { "LD_PRELOAD", "ASAN_OPTIONS", "KESTRIX_TEST_FULL_FOLDER" };
    QByteArray saved[3];
    for (int i = 0; i < 3; ++i)
        saved[i] = qgetenv(names[i].constData());
    qputenv("LD_PRELOAD", KESTRIX_FULL_FOLDER_SHIM);
    qputenv("ASAN_OPTIONS", saved[1] + (saved[1].isEmpty() ? "" : ":") + "verify_asan_link_order=0");
    qputenv("KESTRIX_TEST_FULL_FOLDER", QFile::encodeName(full));
    const test::Outcome outcome = test::runKestrix(
        test::fileArgs(h.home, h.mail.root(), { QStringLiteral("--inbox") }), h.tmp.path());
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isEmpty())
            qunsetenv(names[i].constData());
        else
            qputenv(names[i].constData(), saved[i]);
    }

    ASSERT_FALSE(outcome.crashed) << outcome.err.toStdString();
    EXPECT_EQ(outcome.exitCode, cli::ExitStopped) << outcome.err.toStdString();
    const QStringList lines = outcome.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << outcome.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Work/Invoices"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("The move cannot be recorded: ") + QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << lines[0].toStdString();
    EXPECT_TRUE(QFile::exists(invoice));
    for (const char* sub : { "cur", "new", "tmp" })
        EXPECT_TRUE(QDir(full + u'/' + QLatin1String(sub)).entryList(QDir::Files).isEmpty()) << sub;
    EXPECT_EQ(QDir(h.mail.folderDir(QStringLiteral("Work/Friends")) + QStringLiteral("/cur"))
                  .entryList(QDir::Files)
                  .size(),
        1);
}
