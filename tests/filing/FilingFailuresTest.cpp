#include "FilingTestHarness.h"
#include "app/AppInfo.h"
#include "app/AtomicFile.h"
#include "support/ReadOnlyFolder.h"
#include "support/WithoutAccessOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx;
using kx::test::makeRule;

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A run whose failures come from the file system: the directories' permissions hold for the test
// whoever runs it, and are given back before the folders are removed.
class FilingFailuresTest : public kx::test::FilingHarness
{
protected:
    ~FilingFailuresTest() override
    {
        for (const QString& dir : std::as_const(m_restricted))
            ::chmod(QFile::encodeName(dir).constData(), 0700);
    }
    void SetUp() override
    {
        if (::geteuid() == 0 && !m_obeyPermissions.active())
            GTEST_SKIP() << "running as root without the means to obey file permissions";
    }
    void restrict(const QString& dir, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), mode), 0);
        m_restricted.append(dir);
    }
    QStringList told() const
    {
        QStringList texts;
        for (const auto& shown : prompter.shown) {
            EXPECT_EQ(shown.title, AppTitle);
            texts.append(shown.text);
        }
        return texts;
    }

private:
    kx::test::WithoutAccessOverride m_obeyPermissions;
    QStringList m_restricted;
};

const QString Twice = LineBreak + LineBreak;

} // namespace

// Moves the file system refuses are told once the phase ends: one message for each target folder
// and reason, with the count of messages it concerns; those messages stay in the Inbox, the others
// are filed, and nothing is written outside the mail root.
TEST_F(FilingFailuresTest, RefusedMovesAreToldOncePerTargetFolderAndReason)
{
    mail.addFolder(QStringLiteral("Store/Archive"));
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Friend"), QStringLiteral("Store/Friends")));
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Old"), QStringLiteral("Store/Archive")));
    for (const char* subject : { "Invoice 1", "Friend 1", "Invoice 2", "Old 1", "Invoice 3", "Friend 2" })
        addMessage(QStringLiteral("Store/INBOX"), QString::fromLatin1(subject));
    // A target whose cur/ is read-only, and one whose cur/ becomes a link to a folder outside the
    // root once the messages have been decided on.
    restrict(mail.folderDir(QStringLiteral("Store/Invoices")) + QStringLiteral("/cur"), 0555);
    QTemporaryDir outside;
    const QString friendsCur = mail.folderDir(QStringLiteral("Store/Friends")) + QStringLiteral("/cur");
    onStatus = [&](StatusLine, const QString& text) {
        if (text.endsWith(QStringLiteral("Messages To Be Filed"))) {
            ASSERT_TRUE(QDir(friendsCur).removeRecursively());
            ASSERT_TRUE(QFile::link(outside.path(), friendsCur));
        }
    };

    performRun();

    EXPECT_EQ(view.filingStatus(), QStringLiteral("1 Messages Were Filed"));
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Archive")), 1);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 5);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    const QStringList texts = told();
    ASSERT_EQ(texts.size(), 2) << texts.join(u'|').toStdString();
    EXPECT_TRUE(
        texts[0].startsWith(QStringLiteral("3 Inbox messages could not be filed in Store/Invoices.") + Twice))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(errorText(EACCES))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith(Twice + QStringLiteral("They were left where they were.")));
    EXPECT_TRUE(
        texts[1].startsWith(QStringLiteral("2 Inbox messages could not be filed in Store/Friends.") + Twice))
        << texts[1].toStdString();
    EXPECT_EQ(session.failures().texts(), texts);
    // The run itself ended normally.
    EXPECT_EQ(run.completedRuns(), 1);
}

// One refused message is told in the singular, and a later run that can move it tells nothing.
TEST_F(FilingFailuresTest, ARefusalIsToldAgainOnlyWhileItLasts)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    const QString cur = mail.folderDir(QStringLiteral("Store/Invoices")) + QStringLiteral("/cur");
    restrict(cur, 0555);
    // Interval runs: the rule list stays on show from one run to the next.
    onInterval = true;
    view.state.filingInterval = true;

    performRun();
    ASSERT_EQ(told().size(), 1);
    EXPECT_TRUE(
        told()[0].startsWith(QStringLiteral("1 Inbox message could not be filed in Store/Invoices.")));
    EXPECT_TRUE(told()[0].endsWith(QStringLiteral("It was left where it was.")));

    ASSERT_EQ(::chmod(QFile::encodeName(cur).constData(), 0755), 0);
    prompter.shown.clear();
    performRun();
    EXPECT_TRUE(told().isEmpty());
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 1);
}

// A move to a folder on another file system writes its record before anything else: when the
// record cannot be written (the disk is full), the message is not moved, nothing of it is left
// in the target, and the failure is told with its reason.
TEST_F(FilingFailuresTest, AMoveWhoseRecordCannotBeWrittenIsNotMade)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Friend"), QStringLiteral("Store/Friends")));
    const QString invoice = addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Friend 1"));
    // Store/Invoices lies on a full file system of its own: the rename into it fails with EXDEV,
    // and every write from then on with ENOSPC until the run tells what it did.
    const QString invoicesDir = mail.folderDir(QStringLiteral("Store/Invoices"));
    bool full = false;
    renameBetweenFolders = [&](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
        char target[4096] = {};
        const QString link = QStringLiteral("/proc/self/fd/%1").arg(toDir);
        const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
        if (length > 0 && QFile::decodeName(target).startsWith(invoicesDir + u'/')) {
            full = true;
            setWriteFault(WriteFault { 0, ENOSPC, false });
            errno = EXDEV;
            return -1;
        }
        return ::renameat2(fromDir, from, toDir, to, flags);
    };
    onStatus = [&](StatusLine, const QString&) {
        if (full)
            setWriteFault(std::nullopt);
    };

    performRun();
    setWriteFault(std::nullopt);

    ASSERT_TRUE(full);
    EXPECT_TRUE(QFile::exists(invoice));
    for (const char* sub : { "cur", "new", "tmp" })
        EXPECT_TRUE(QDir(invoicesDir + u'/' + QLatin1String(sub)).entryList(QDir::Files).isEmpty()) << sub;
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 1);
    EXPECT_EQ(told(),
        QStringList { QStringLiteral("1 Inbox message could not be filed in Store/Invoices.") + Twice
            + QStringLiteral("The move cannot be recorded: ") + errorText(ENOSPC) + Twice
            + QStringLiteral("It was left where it was.") })
        << told().join(u'|').toStdString();
    EXPECT_EQ(view.filingStatus(), QStringLiteral("1 Messages Were Filed"));
}

// Memory that runs out while one message is read fails that message only: it is told as a message
// that could not be read, it stays in the Inbox, and the run goes on with the others.
TEST_F(FilingFailuresTest, MemoryThatRunsOutWhileAMessageIsReadFailsThatMessageOnly)
{
    FilingRule bodyRule = kx::test::makeRule(QStringLiteral("Body"), QStringLiteral("Store/Invoices"));
    bodyRule.Body.Condition = 1;
    bodyRule.Body.Contains = true;
    bodyRule.Body.Value = QStringLiteral("invoice");
    addRule(ListKind::Inbox, bodyRule);
    kx::test::MessageFields fields;
    fields.body = QStringLiteral("the invoice\n");
    const QStringList messages { addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("1"), fields),
        addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("2"), fields),
        addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("3"), fields) };
    const QString tooLarge = QFileInfo(messages[1]).fileName();
    beforeParse = [&](const QString& fileName) {
        if (fileName == tooLarge)
            throw std::bad_alloc();
    };

    performRun();

    EXPECT_EQ(told(),
        QStringList { QStringLiteral("1 Inbox message could not be read in Store/INBOX.") + Twice
            + errorText(ENOMEM) + Twice + QStringLiteral("It was left where it was.") })
        << told().join(u'|').toStdString();
    EXPECT_FALSE(QFile::exists(messages[0]));
    EXPECT_TRUE(QFile::exists(messages[1]));
    EXPECT_FALSE(QFile::exists(messages[2]));
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 2);
    EXPECT_EQ(view.filingStatus(), QStringLiteral("2 Messages Were Filed"));
    EXPECT_EQ(run.completedRuns(), 1);
}

// An undo journal that cannot be written (the application folder takes no new file) is told once,
// where it fails; the filing goes on, and no journal is left to undo some other pass.
TEST_F(FilingFailuresTest, AnUndoJournalThatCannotBeWrittenIsToldOnce)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    for (const char* subject : { "Invoice 1", "Invoice 2", "Invoice 3" })
        addMessage(QStringLiteral("Store/INBOX"), QString::fromLatin1(subject));
    // The filing log is written in place: a file there already.
    {
        QFile log(appFolder.filingLogFile());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    }
    {
        const kx::test::ReadOnlyFolder readOnly(appFolder.path());
        performRun();
    }

    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 3);
    EXPECT_EQ(view.filingStatus(), QStringLiteral("3 Messages Were Filed"));
    const QStringList texts = told();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
    const QString start = QStringLiteral("The undo journal ") + appFolder.filingJournalFile()
        + QStringLiteral(" could not be written (");
    const QString end = QStringLiteral("): the moves of this pass cannot be undone.");
    EXPECT_TRUE(kx::test::ReadOnlyFolder::tellsRefusal(texts[0], start, end)) << texts[0].toStdString();
    EXPECT_FALSE(QFile::exists(appFolder.filingJournalFile()));
}

// Messages the first phase cannot read are told once it ends, one message for each reason with
// the count of messages it concerns, and stay in the Inbox. A message another program deleted
// after the listing is no failure and is not told; one a client renamed (a flag change) is found
// again and filed.
TEST_F(FilingFailuresTest, UnreadableMessagesAreToldOncePerReasonAndGoneOnesNotAtAll)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    const QString first = addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    const QStringList locked { addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2")),
        addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 3")) };
    const QString deleted = addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 4"));
    const QString renamed = addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 5"));
    for (const QString& file : locked)
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    // Once the first message is decided on (the folder is listed by then), another program deletes
    // one message and flags another.
    bool changed = false;
    onStatus = [&](StatusLine line, const QString& text) {
        if (changed || line != StatusLine::Filing || !text.startsWith(QStringLiteral("1 Checked")))
            return;
        changed = true;
        ASSERT_TRUE(QFile::remove(deleted));
        ASSERT_TRUE(QFile::rename(
            renamed, QString(renamed).replace(QStringLiteral(":2,S"), QStringLiteral(":2,FS"))));
    };

    performRun();

    ASSERT_TRUE(changed);
    const QStringList texts = told();
    EXPECT_EQ(texts,
        QStringList { QStringLiteral("2 Inbox messages could not be read in Store/INBOX.") + Twice
            + errorText(EACCES) + Twice + QStringLiteral("They were left where they were.") })
        << texts.join(u'|').toStdString();
    EXPECT_EQ(session.failures().texts(), texts);
    EXPECT_EQ(view.filingStatus(), QStringLiteral("2 Messages Were Filed"));
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 2);
    EXPECT_FALSE(QFile::exists(first));
    for (const QString& file : locked)
        EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(run.completedRuns(), 1);
}

// An Inbox or Sent Items folder whose cur/ or new/ cannot be listed is told with its path and
// reason; nothing of it is filed and the run goes on with the next pass.
struct UnlistedCase
{
    const char* folder;
    const char* sub;
    const char* name;
};

class UnlistedFolder : public FilingFailuresTest, public ::testing::WithParamInterface<UnlistedCase>
{
};

TEST_P(UnlistedFolder, IsToldAndTheRunGoesOn)
{
    const UnlistedCase& c = GetParam();
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/Sent"), QStringLiteral("Invoice 2"));
    // Both passes run: the Inbox panel is on show and the interval run checks Sent Items too.
    onInterval = true;
    view.state.filingInterval = true;
    view.state.setChecks(ListKind::SentItems, true);
    const QString folder = QString::fromLatin1(c.folder);
    restrict(mail.folderDir(folder) + u'/' + QLatin1String(c.sub), 0);

    performRun();

    const QString name = QString::fromLatin1(c.name);
    const QStringList said = told();
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("The ") + name + QStringLiteral(" folder ") + folder
        + QStringLiteral(" could not be listed: no ") + name
        + QStringLiteral(" message was filed by this pass.") + Twice))
        << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(errorText(EACCES))) << said[0].toStdString();
    // Both passes ran; the Inbox message was filed unless the Inbox was the folder refused.
    EXPECT_TRUE(texts(StatusLine::General).contains(QStringLiteral("Processing Sent Items @ 03:45 PM")));
    // The refused pass ends its status line rather than leaving it on "Processing".
    EXPECT_TRUE(texts(StatusLine::General).contains(name + QStringLiteral(" Processing Stopped @ 03:45 PM")))
        << texts(StatusLine::General).join(u'|').toStdString();
    if (name == QLatin1String("Sent Items")) {
        EXPECT_EQ(view.generalStatus(), QStringLiteral("Sent Items Processing Stopped @ 03:45 PM"));
    }
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), folder == QLatin1String("Store/INBOX") ? 0 : 1);
    EXPECT_EQ(run.completedRuns(), 1);
}

INSTANTIATE_TEST_SUITE_P(CurOrNew, UnlistedFolder,
    ::testing::Values(UnlistedCase { "Store/INBOX", "cur", "Inbox" },
        UnlistedCase { "Store/INBOX", "new", "Inbox" }, UnlistedCase { "Store/Sent", "cur", "Sent Items" }),
    [](const ::testing::TestParamInfo<UnlistedCase>& param) {
        return QString::fromLatin1(param.param.folder).section(u'/', 1).toStdString() + param.param.sub;
    });

// Records of moves cut short that the store leaves as they are (they do not describe a move it
// can finish or undo safely) are told at the next run, once for each folder that holds any, and
// not again by the runs after.
TEST_F(FilingFailuresTest, RecordsLeftByTheRecoveryAreToldOncePerFolder)
{
    const QString invoicesTmp = mail.folderDir(QStringLiteral("Store/Invoices")) + QStringLiteral("/tmp/");
    const QString friendsTmp = mail.folderDir(QStringLiteral("Store/Friends")) + QStringLiteral("/tmp/");
    const QString inboxMessage = addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Kept"));
    const QString relative = QDir(mail.root()).relativeFilePath(inboxMessage);
    // A record whose source and target are one file, one without its copy, and one that is no
    // record at all.
    const QList<QPair<QString, QByteArray>> records {
        { invoicesTmp + QStringLiteral("kestrix-move-1"),
            "kestrix-move\n" + relative.toUtf8() + "\nStore/Invoices/tmp/1\n" + relative.toUtf8() + "\n" },
        { invoicesTmp + QStringLiteral("kestrix-move-2"),
            "kestrix-move\n" + relative.toUtf8() + "\nStore/Invoices/tmp/elsewhere\nStore/Invoices/cur/x\n" },
        { friendsTmp + QStringLiteral("kestrix-move-3"), "not a record" },
    };
    for (const auto& [path, text] : records) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    performRun();

    EXPECT_TRUE(QFile::exists(inboxMessage));
    const QStringList texts = told();
    ASSERT_EQ(texts.size(), 2) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("2 records of moves cut short were left as they are in ")
        + QDir(mail.root()).canonicalPath()
        + QStringLiteral("/Store/Invoices/tmp: they do not describe moves "
                         "that can be finished or undone safely. The "
                         "messages they name were left where they are.")))
        << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("A record of a move cut short was left as it is in ")
        + QDir(mail.root()).canonicalPath()
        + QStringLiteral("/Store/Friends/tmp: it does not describe a move "
                         "that can be finished or undone safely. The "
                         "messages it names were left where they are.")))
        << texts.join(u'|').toStdString();
    for (const auto& record : records)
        EXPECT_TRUE(QFile::exists(record.first));

    prompter.shown.clear();
    performRun();
    EXPECT_TRUE(told().isEmpty());
}
