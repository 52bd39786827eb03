// The headless command over an application folder it cannot write to.

#include "HeadlessHome.h"
#include "support/ReadOnlyFolder.h"
#include "support/WithoutAccessOverride.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kx;
using test::ReadOnlyFolder;
using test::subjectRule;

namespace {

struct ReadOnlyHome : ::testing::Test, test::HeadlessHome
{
    void SetUp() override
    {
        prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices" });
        writeFilingSettings(false);
        addRules(ListKind::Inbox,
            { subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")) });
        // The lock and the log are written in place: as files there already, a folder that takes
        // no new files still lets the command lock and file.
        for (const QString& path : { appFolder().lockFile(), appFolder().filingLogFile() }) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    void addInvoices(int count)
    {
        for (int i = 1; i <= count; ++i) {
            test::MessageFields fields;
            fields.subject = QStringLiteral("Invoice %1").arg(i);
            fields.flags = QStringLiteral("S");
            mail.addMessage(QStringLiteral("Work/INBOX"), fields);
        }
    }

    int filesIn(const char* folder) const
    {
        const QString dir = mail.folderDir(QString::fromLatin1(folder));
        return int(QDir(dir + QStringLiteral("/cur")).entryList(QDir::Files).size()
            + QDir(dir + QStringLiteral("/new")).entryList(QDir::Files).size());
    }

    Output fileInbox() const
    {
        cli::FileOptions options;
        options.inbox = true;
        return run(cli::runFileCommand, options);
    }

    QByteArray settingsBytes() const
    {
        QFile file(appFolder().settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(ReadOnlyHome, AFilingChoiceThatCannotBeKeptIsToldOnStandardErrorAndEndsWithStatusOne)
{
    addInvoices(2);
    const QByteArray before = settingsBytes();
    Output output;
    {
        const test::WithoutAccessOverride obeyPermissions;
        const ReadOnlyFolder readOnly(home);
        output = fileInbox();
    }
    EXPECT_EQ(output.status, cli::ExitStopped) << output.out.toStdString() << output.err.toStdString();
    // One line for the settings, whichever of the interval values failed first, and one for the
    // undo journal the folder cannot take.
    const QStringList lines = output.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << output.err.toStdString();
    EXPECT_TRUE(ReadOnlyFolder::tellsRefusal(lines[0],
        QStringLiteral("Kestrix could not write ") + appFolder().settingsFile() + QStringLiteral(" ("),
        QStringLiteral("): the change is not kept.")))
        << lines[0].toStdString();
    EXPECT_TRUE(ReadOnlyFolder::tellsRefusal(lines[1],
        QStringLiteral("The undo journal ") + appFolder().filingJournalFile()
            + QStringLiteral(" could not be written ("),
        QStringLiteral("): the moves of this pass cannot be undone.")))
        << lines[1].toStdString();
    EXPECT_EQ(settingsBytes(), before);
    // The run itself went on with the choices it had.
    EXPECT_TRUE(output.out.contains(QStringLiteral("2 Messages Were Filed"))) << output.out.toStdString();
    EXPECT_EQ(filesIn("Work/Invoices"), 2);
}

// An undo journal the folder cannot take is told on standard error where it fails, and the run
// ends with status 1 once it has filed the messages.
TEST_F(ReadOnlyHome, AnUndoJournalThatCannotBeWrittenIsToldOnStandardErrorAndEndsWithStatusOne)
{
    // A first run keeps the interval choice; its journal is then gone.
    addInvoices(1);
    ASSERT_EQ(fileInbox().status, cli::ExitCompleted);
    ASSERT_TRUE(QFile::remove(appFolder().filingJournalFile()));
    addInvoices(1);
    Output output;
    {
        const test::WithoutAccessOverride obeyPermissions;
        const ReadOnlyFolder readOnly(home);
        output = fileInbox();
    }
    EXPECT_EQ(output.status, cli::ExitStopped) << output.err.toStdString();
    const QStringList lines = output.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << output.err.toStdString();
    EXPECT_TRUE(ReadOnlyFolder::tellsRefusal(lines[0],
        QStringLiteral("The undo journal ") + appFolder().filingJournalFile()
            + QStringLiteral(" could not be written ("),
        QStringLiteral("): the moves of this pass cannot be undone.")))
        << lines[0].toStdString();
    EXPECT_TRUE(output.out.contains(QStringLiteral("1 Messages Were Filed"))) << output.out.toStdString();
    EXPECT_EQ(filesIn("Work/Invoices"), 2);
    EXPECT_FALSE(QFile::exists(appFolder().filingJournalFile()));
}

TEST_F(ReadOnlyHome, NothingToWriteIsNoFault)
{
    // A first run keeps the interval choice (and leaves its log); later runs write nothing new,
    // read-only or not.
    addInvoices(1);
    ASSERT_EQ(fileInbox().status, cli::ExitCompleted);
    addInvoices(1);
    Output output;
    {
        const ReadOnlyFolder readOnly(home);
        output = fileInbox();
    }
    EXPECT_EQ(output.status, cli::ExitCompleted) << output.err.toStdString();
    EXPECT_EQ(output.err, QString());
    EXPECT_EQ(filesIn("Work/Invoices"), 2);
}
