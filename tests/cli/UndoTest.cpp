#include "HeadlessHome.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

using namespace kx;
using test::subjectRule;

namespace {

struct Undo : ::testing::Test, test::HeadlessHome
{
    void SetUp() override
    {
        prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Elsewhere" });
        writeFilingSettings(true);
        addRules(ListKind::Inbox,
            { subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")) });
        for (const char* subject : { "Invoice 1", "Invoice 2", "Invoice 3", "Lunch" }) {
            test::MessageFields fields;
            fields.fromName = QStringLiteral("Ann");
            fields.subject = QString::fromLatin1(subject);
            fields.flags = QStringLiteral("S");
            mail.addMessage(QStringLiteral("Work/INBOX"), fields);
        }
    }

    // Every message file of a folder: its name, bytes and modification time.
    QMap<QString, QString> files(const char* folder) const
    {
        QMap<QString, QString> out;
        for (const char* sub : { "/cur", "/new" }) {
            const QString dir = mail.folderDir(QString::fromLatin1(folder)) + QString::fromLatin1(sub);
            for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files)) {
                QFile file(info.filePath());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                out.insert(QString::fromLatin1(sub) + u'/' + info.fileName(),
                    QString::fromLatin1(file.readAll().toBase64()) + u' '
                        + QString::number(info.lastModified().toMSecsSinceEpoch()));
            }
        }
        return out;
    }

    Output file()
    {
        cli::FileOptions options;
        options.inbox = true;
        return run(cli::runFileCommand, options);
    }
};

} // namespace

TEST_F(Undo, PutsBackWhatTheLastPassFiledAndLeavesWhatTheUserMoved)
{
    const QMap<QString, QString> inboxBefore = files("Work/INBOX");
    ASSERT_EQ(file().status, cli::ExitCompleted);
    ASSERT_EQ(files("Work/INBOX").size(), 1);
    // Since the run, a client marked one filed message flagged (renaming it into cur/ with its
    // flags) and the user moved another one away.
    const QMap<QString, QString> filed = files("Work/Invoices");
    ASSERT_EQ(filed.size(), 3);
    const QString invoices = mail.folderDir(QStringLiteral("Work/Invoices"));
    const QString& flagged = filed.firstKey();
    const QString flaggedNew = flagged.section(u':', 0, 0) + QStringLiteral(":2,FS");
    ASSERT_TRUE(QFile::rename(invoices + flagged, invoices + flaggedNew));
    const QString& moved = filed.lastKey();
    ASSERT_TRUE(QFile::rename(invoices + moved, mail.folderDir(QStringLiteral("Work/Elsewhere")) + moved));

    const Output undo = run(cli::runUndoCommand);
    EXPECT_EQ(undo.status, cli::ExitCompleted) << undo.err.toStdString();
    const QStringList lines = undo.out.trimmed().split(u'\n');
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Undoing the last filing pass (Inbox, ")))
        << undo.out.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("Put back: Ann ~ Invoice 1"))
            + lines.count(QStringLiteral("Put back: Ann ~ Invoice 2"))
            + lines.count(QStringLiteral("Put back: Ann ~ Invoice 3")),
        2)
        << undo.out.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Left: the message ")).size(), 1) << undo.out.toStdString();
    EXPECT_TRUE(
        lines.filter(QStringLiteral("Left: "))
            .first()
            .contains(QStringLiteral("is no longer in Work/Invoices (moved or deleted since): left alone")));
    EXPECT_EQ(lines.last(), QStringLiteral("2 Messages Were Put Back"));

    // Back with their bytes and times; the flagged one with the flags it has now.
    QMap<QString, QString> expected = inboxBefore;
    expected.remove(moved);
    expected.insert(flaggedNew, expected.take(flagged));
    EXPECT_EQ(files("Work/INBOX"), expected);
    EXPECT_TRUE(files("Work/Invoices").isEmpty());
    EXPECT_EQ(files("Work/Elsewhere").size(), 1);

    // A pass is undone once.
    const Output again = run(cli::runUndoCommand);
    EXPECT_EQ(again.status, cli::ExitStopped);
    EXPECT_TRUE(again.err.contains(QStringLiteral("was undone already"))) << again.err.toStdString();
    EXPECT_EQ(files("Work/INBOX"), expected);
}

TEST_F(Undo, APassThatMovesNothingKeepsTheJournalOfTheLastOneThatDid)
{
    const Output nothing = run(cli::runUndoCommand);
    EXPECT_EQ(nothing.status, cli::ExitStopped);
    EXPECT_TRUE(nothing.err.contains(QStringLiteral("There is no filing pass to undo.")))
        << nothing.err.toStdString();

    ASSERT_EQ(file().status, cli::ExitCompleted);
    const QMap<QString, QString> filed = files("Work/Invoices");
    ASSERT_EQ(filed.size(), 3);
    // The next pass finds nothing to file: the earlier pass can still be undone.
    ASSERT_EQ(file().status, cli::ExitCompleted);
    const Output undo = run(cli::runUndoCommand);
    EXPECT_EQ(undo.status, cli::ExitCompleted) << undo.err.toStdString();
    EXPECT_TRUE(undo.out.endsWith(QStringLiteral("3 Messages Were Put Back\n"))) << undo.out.toStdString();
    EXPECT_EQ(files("Work/INBOX").size(), 4);
}
