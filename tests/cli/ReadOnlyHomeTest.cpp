// The headless command over an application folder it cannot write to.

#include "HeadlessHome.h"
#include "support/ReadOnlyFolder.h"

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
            test::MessageSpec spec;
            spec.subject = QStringLiteral("Invoice %1").arg(i);
            spec.flags = QStringLiteral("S");
            mail.addMessage(QStringLiteral("Work/INBOX"), spec);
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
        const ReadOnlyFolder readOnly(home);
        output = fileInbox();
    }
    EXPECT_EQ(output.status, cli::ExitStopped) << output.out.toStdString() << output.err.toStdString();
    // One line, whichever of the interval values failed first.
    const QStringList lines = output.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << output.err.toStdString();
    const QString start
        = QStringLiteral("Kestrix could not write ") + appFolder().settingsFile() + QStringLiteral(" (");
    const QString end = QStringLiteral("): the change is not kept.");
    EXPECT_TRUE(lines.first().startsWith(start) && lines.first().endsWith(end)
        && ReadOnlyFolder::isRefusal(lines.first().mid(start.size()).chopped(end.size())))
        << lines.first().toStdString();
    EXPECT_EQ(settingsBytes(), before);
    // The run itself went on with the choices it had.
    EXPECT_TRUE(output.out.contains(QStringLiteral("2 Messages Were Filed"))) << output.out.toStdString();
    EXPECT_EQ(filesIn("Work/Invoices"), 2);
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
