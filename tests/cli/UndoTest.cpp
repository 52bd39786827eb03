/*
 * Tests the undo command, which puts back the messages that the last filing pass moved, as
 * recorded in its journal. SetUp fills the Inbox with four seen messages from Ann, three of them
 * matched by the Invoices rule. file() runs the file command on the Inbox, and files() snapshots a
 * folder so a comparison notices any change of name, bytes or modification time. The tests cover a
 * partial undo after the filed mail has changed, undo before and after a pass that moves nothing,
 * a journal cut short, and a journal path that is a link or a FIFO.
 */
#include "HeadlessHome.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Lunch meets no rule, so after a pass the Inbox keeps one message and Invoices holds
        // three.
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
        // Keys carry the /cur or /new prefix, so equal names in both cannot collide; a file that
        // cannot be opened is left out.
        QMap<QString, QString> out;
        for (const char* sub : { "/cur", "/new" }) {
            const QString dir = mail.folderDir(QString::fromLatin1(folder)) + QString::fromLatin1(sub);
            for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files)) {
                QFile file(info.filePath());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                // The value joins the base64 of the bytes with the modification time in
                // milliseconds, so a restored message must match on both.
                out.insert(QString::fromLatin1(sub) + u'/' + info.fileName(),
                    QString::fromLatin1(file.readAll().toBase64()) + u' '
                        + QString::number(info.lastModified().toMSecsSinceEpoch()));
            }
        }
        return out;
    }

    // Files the Inbox; with list, the filed messages are listed (and named in the journal).
    Output file(bool list = true)
    {
        cli::FileOptions options;
        options.inbox = true;
        options.list = list;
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
    // QMap keys are sorted, so the first and last keys are two different filed messages. The new
    // name keeps everything before the first colon and adds Maildir's info suffix with the F
    // (flagged) and S (seen) flags.
    const QString& flagged = filed.firstKey();
    const QString flaggedNew = flagged.section(u':', 0, 0) + QStringLiteral(":2,FS");
    ASSERT_TRUE(QFile::rename(invoices + flagged, invoices + flaggedNew));
    const QString& moved = filed.lastKey();
    // The moved file keeps the same relative path in Work/Elsewhere.
    ASSERT_TRUE(QFile::rename(invoices + moved, mail.folderDir(QStringLiteral("Work/Elsewhere")) + moved));

    const Output undo = run(cli::runUndoCommand);
    // Not everything went back: status 1.
    EXPECT_EQ(undo.status, cli::ExitStopped) << undo.err.toStdString();
    const QStringList lines = undo.out.trimmed().split(u'\n');
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Undoing the last filing pass (Inbox, ")))
        << undo.out.toStdString();
    // Which two are put back depends on which key sorted last, so the three subjects are counted
    // together.
    EXPECT_EQ(lines.count(QStringLiteral("Put back: Ann ~ Invoice 1"))
            + lines.count(QStringLiteral("Put back: Ann ~ Invoice 2"))
            + lines.count(QStringLiteral("Put back: Ann ~ Invoice 3")),
        2)
        << undo.out.toStdString();
    // The one moved away is named by its subject and the folder it was filed to.
    const QStringList left = lines.filter(QStringLiteral("Left: "));
    ASSERT_EQ(left.size(), 1) << undo.out.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Left: Ann ~ Invoice [123]: no longer in Work/Invoices "
                                                  "\\(moved or deleted since\\), left alone$"))
                    .match(left.first())
                    .hasMatch())
        << left.first().toStdString();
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
    // Before any pass there is no journal, and undo stops with ExitStopped.
    const Output nothing = run(cli::runUndoCommand);
    EXPECT_EQ(nothing.status, cli::ExitStopped);
    EXPECT_TRUE(nothing.err.contains(QStringLiteral("There is no filing pass to undo.")))
        << nothing.err.toStdString();

    ASSERT_EQ(file().status, cli::ExitCompleted);
    const QMap<QString, QString> filed = files("Work/Invoices");
    ASSERT_EQ(filed.size(), 3);
    // The next pass finds nothing to file: the earlier pass can still be undone.
    ASSERT_EQ(file().status, cli::ExitCompleted);
    // The second pass found only Lunch, which no rule meets, so the journal is still the first
    // pass's. All three messages come back and the Inbox holds four again.
    const Output undo = run(cli::runUndoCommand);
    EXPECT_EQ(undo.status, cli::ExitCompleted) << undo.err.toStdString();
    EXPECT_TRUE(undo.out.endsWith(QStringLiteral("3 Messages Were Put Back\n"))) << undo.out.toStdString();
    EXPECT_EQ(files("Work/INBOX").size(), 4);
}

TEST_F(Undo, APassCutShortIsUndoneAsFarAsItsJournalGoesAndSaysSo)
{
    ASSERT_EQ(file(false).status, cli::ExitCompleted);
    // The journal as a kill leaves it: no end line.
    const QString journal = appFolder().filingJournalFile();
    QFile in(journal);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Splitting at newlines leaves an empty last entry, which the loop drops along with every line
    // after the last "moved" line. Four lines stay here, and the undo below shows they still
    // record all three moves.
    QByteArrayList lines = in.readAll().split('\n');
    in.close();
    while (!lines.isEmpty() && !lines.last().startsWith("\"moved\""))
        lines.removeLast();
    ASSERT_EQ(lines.size(), 4);
    QFile out(journal);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(lines.join('\n') + '\n');
    out.close();

    // Undo still puts back all three recorded moves but stops with status 1, warning on its second
    // line that later moves may be missing.
    const Output undo = run(cli::runUndoCommand);
    EXPECT_EQ(undo.status, cli::ExitStopped);
    const QStringList printed = undo.out.trimmed().split(u'\n');
    EXPECT_EQ(printed.value(1),
        QStringLiteral("The filing pass was cut short: a message it moved after the last line of its journal "
                       "is not in the journal and cannot be put back."))
        << undo.out.toStdString();
    EXPECT_EQ(printed.last(), QStringLiteral("3 Messages Were Put Back"));
    EXPECT_EQ(files("Work/INBOX").size(), 4);
}

// A link or a FIFO at the journal's name: undo reads neither and says why (it never waits on the
// FIFO); a run puts its journal in their place without writing through the link.
TEST_F(Undo, AJournalThatIsALinkOrAFifoIsNeitherFollowedNorWaitedOn)
{
    // Runs first with a symbolic link at the journal's name, then with a FIFO.
    for (const bool fifo : { false, true }) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        const QString journal = appFolder().filingJournalFile();
        const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere.txt");
        const QByteArray kept = "the user's own file\n";
        {
            QFile other(elsewhere);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            other.write(kept);
        }
        // The result is ignored because on the first round there is no journal yet; on the second
        // the previous round's run left one.
        QFile::remove(journal);
        const QByteArray name = QFile::encodeName(journal);
        // The FIFO gets mode 0600. The link points at elsewhere.txt, so writing through it would
        // change the kept bytes.
        ASSERT_EQ(fifo ? ::mkfifo(name.constData(), 0600)
                       : ::symlink(QFile::encodeName(elsewhere).constData(), name.constData()),
            0);

        // Opening a FIFO with no writer for reading would block, so this call returning at all
        // shows that undo did not wait.
        const Output refused = run(cli::runUndoCommand);
        EXPECT_EQ(refused.status, cli::ExitStopped);
        EXPECT_EQ(refused.err,
            QStringLiteral("The undo journal ") + journal + QStringLiteral(" cannot be read (")
                + (fifo ? QStringLiteral("it is not a regular file")
                        : QStringLiteral("it is a link, which Kestrix does not follow"))
                + QStringLiteral(").\n"));

        // The file run must replace the link or FIFO with its own journal, and the unchanged
        // elsewhere.txt shows it did not write through the link. Each round's undo returns the
        // three invoices, so the second round has them to file again.
        ASSERT_EQ(file().status, cli::ExitCompleted);
        QFile other(elsewhere);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), kept);
        const Output undo = run(cli::runUndoCommand);
        EXPECT_EQ(undo.status, cli::ExitCompleted) << undo.err.toStdString();
        EXPECT_EQ(files("Work/INBOX").size(), 4);
    }
}
