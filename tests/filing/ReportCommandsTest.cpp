/*
 * Tests the preview, undo and rule-check commands that ReportCommands runs over the filing
 * harness, and the list-reading functions these commands share. ReportCommandsTest saves rules
 * into the harness database, adds messages to maildir folders, calls a command, and then checks
 * the reports passed to the view, the status lines, the prompter's messages, and which messages
 * moved. view.eventsLetRun is a hook that the view calls while a command works; the tests use it
 * to watch the busy and cancel state, to cancel, or to start other commands in the middle of a
 * filing run. ListReadingTest builds a ListReading from a panel of lines, the rule database and a
 * namespace factory only, and shows that finding a list folder, naming a message, explaining it
 * and checking rules need no session, window or prompter.
 */
#include "filing/ReportCommands.h"

#include "FilingTestHarness.h"
#include "app/AppInfo.h"
#include "filing/FilingPreview.h"
#include "filing/FilingUndo.h"
#include "filing/RuleCheck.h"
#include "rules/RuleLines.h"
#include "rules/RuleLists.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace kx;
using kx::test::makeRule;
using kx::test::ScriptedPrompter;

namespace {

// Short names for the two prompt kinds that the expectations compare against.
const auto Info = ScriptedPrompter::Kind::Information;
const auto Question = ScriptedPrompter::Kind::Question;

// The preview, the undo and the rule check over a session held in memory: no window, the panels
// and the prompter scripted.
class ReportCommandsTest : public kx::test::FilingHarness
{
protected:
    // Bound once to the session's report commands; the base harness is built before this member,
    // so the session already exists.
    ReportCommands& reports = session.reports();

    // Rules live in the database; the commands load the panels from it.
    void saveRule(ListKind kind, const FilingRule& rule, int sequence = 0)
    {
        // The sequence orders the rules within a list, and the preview counts them in that order.
        kx::test::addRule(database, kind, rule, sequence);
    }
    void saveInboxRules()
    {
        // Invoice goes first at sequence 0 and Party at 1; "Lunch" matches neither and is never
        // filed.
        saveRule(
            ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")), 0);
        saveRule(ListKind::Inbox, subjectRule(QStringLiteral("Party"), QStringLiteral("Store/Friends")), 1);
    }
};

// The time the harness's clock shows, as the status lines write it.
const QString Time = QStringLiteral("03:45 PM");

TEST_F(ReportCommandsTest, PreviewShowsWhatARunWouldFileAndMovesNothing)
{
    saveInboxRules();
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Lunch"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2"));
    bool cancelShownWhileDeciding = false;
    bool busyWhileDeciding = false;
    // Records the view's state while the preview is at work, so it can be compared with the state
    // after it ends.
    view.eventsLetRun = [&] {
        cancelShownWhileDeciding = view.cancelVisible;
        busyWhileDeciding = view.busy;
    };

    reports.PreviewFiling();

    EXPECT_TRUE(prompter.shown.isEmpty());
    ASSERT_EQ(view.reports.size(), 1);
    const CommandReport& report = view.reports.first();
    EXPECT_EQ(report.kind, CommandReport::Kind::Preview);
    EXPECT_EQ(report.list, ListKind::Inbox);
    EXPECT_EQ(report.caption, QStringLiteral(" Inbox Messages To Be Filed (Preview: Nothing Is Moved) "));
    // One entry per message taken, made of the message line, its folder and its rule; then a count
    // per rule in rule order, the zero count included; then the total.
    EXPECT_EQ(report.lines,
        QStringList({ QStringLiteral("Alice Sender ~ Invoice 1"),
            QStringLiteral("    Filed In: Store/Invoices"), QStringLiteral("    Rule: Subject Invoice"),
            QStringLiteral("Alice Sender ~ Invoice 2"), QStringLiteral("    Filed In: Store/Invoices"),
            QStringLiteral("    Rule: Subject Invoice"), QStringLiteral("2  Subject Invoice"),
            QStringLiteral("0  Subject Party"), QStringLiteral("2 Messages To Be Filed") }));
    // The general line is cleared first, then says the preview started and then that it finished.
    EXPECT_EQ(texts(StatusLine::General),
        QStringList({ QString(), QStringLiteral("Previewing Inbox @ ") + Time,
            QStringLiteral("Inbox Preview Completed @ ") + Time }));
    EXPECT_EQ(view.filingStatus(), QStringLiteral("2 Messages To Be Filed"));
    // The cancel entry and the busy pointer for as long as it decides, then as they were.
    EXPECT_TRUE(cancelShownWhileDeciding);
    EXPECT_TRUE(busyWhileDeciding);
    EXPECT_FALSE(view.cancelVisible);
    EXPECT_FALSE(view.busy);
    // A preview moves nothing and writes neither the filing log nor the journal.
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 3);
    EXPECT_FALSE(QFileInfo::exists(appFolder.filingLogFile()));
    EXPECT_FALSE(QFileInfo::exists(appFolder.filingJournalFile()));
    // The panel keeps its rules: the window shows the report.
    EXPECT_TRUE(inboxRules.showsRules());
    EXPECT_EQ(inboxRules.count(), 2);
}

TEST_F(ReportCommandsTest, PreviewTellsWhatStopsIt)
{
    struct Row
    {
        const char* name;
        bool rules;
        bool boxesTicked;
        QString inboxPath;
        QString message;
    };
    // One row per condition that stops the preview, each ending in an Information message under
    // AppTitle with no report, no status and no busy pointer. The no-rules row has to come first,
    // because rules are saved only once.
    const QList<Row> rows {
        { "no rules", false, true, QStringLiteral("Store/INBOX"),
            QStringLiteral("There are no Inbox filing rules to preview.") },
        { "both boxes unticked", true, false, QStringLiteral("Store/INBOX"),
            QStringLiteral("Both File Unread Messages AND File Read Messages are 'UnChecked'.") },
        { "folder not found", true, true, QStringLiteral("Store/Gone"),
            FolderPaths::inboxNotFoundMessage(QStringLiteral("Store/Gone")) },
    };
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows run in order: the rules, once saved, stay.
        if (row.rules && inboxRules.count() == 0)
            saveInboxRules();
        // Both boxes are set together, so an unticked row clears File Read and File Unread at
        // once.
        view.state.fileRead = row.boxesTicked;
        view.state.fileUnread = row.boxesTicked;
        setSetting(keys::InboxFolder, row.inboxPath);
        // Cleared per row, so each row checks only its own message and status lines.
        prompter.shown.clear();
        statuses.clear();

        reports.PreviewFiling();

        expectShown({ { Info, row.message, AppTitle } });
        EXPECT_TRUE(view.reports.isEmpty());
        EXPECT_TRUE(view.generalStatus().isEmpty());
        EXPECT_TRUE(view.filingStatus().isEmpty());
        EXPECT_FALSE(view.busy);
    }
    // No row moved the one message.
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
}

TEST_F(ReportCommandsTest, ACancelOrACloseStopsThePreviewSilently)
{
    saveInboxRules();
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2"));

    // The cancel entry chosen while it decides.
    view.eventsLetRun = [&] { session.cancelRun(); };
    // The cancel ends the preview with no report and no message, and only the general line tells
    // of it.
    reports.PreviewFiling();
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(view.reports.isEmpty());
    EXPECT_EQ(view.generalStatus(), QStringLiteral("Inbox Preview Canceled @ ") + Time);
    EXPECT_TRUE(view.filingStatus().isEmpty());
    EXPECT_FALSE(view.cancelVisible);

    // The next preview that cannot go on says why: the cancel was the last one's.
    view.eventsLetRun = nullptr;
    setSetting(keys::InboxFolder, QStringLiteral("Store/Gone"));
    // With the hook removed and the folder missing, the message appears; the earlier cancel is not
    // carried over to this preview.
    reports.PreviewFiling();
    expectShown({ { Info, FolderPaths::inboxNotFoundMessage(QStringLiteral("Store/Gone")), AppTitle } });
    EXPECT_TRUE(view.generalStatus().isEmpty());

    // A close asked for: a preview that cannot go on says nothing more.
    prompter.shown.clear();
    // A close has been asked for, so the same missing-folder preview now shows nothing.
    view.closing = true;
    reports.PreviewFiling();
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(view.generalStatus().isEmpty());
}

TEST_F(ReportCommandsTest, PreviewOfTheSentItemsListReadsItsStoredRules)
{
    saveRule(ListKind::SentItems, subjectRule(QStringLiteral("Plan"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/Sent"), QStringLiteral("Plan for May"));
    // The displayed list decides which list the preview reads.
    view.state.displayed = ListKind::SentItems;
    // A panel that shows a filing log is loaded from the database first.
    sentItemsRules.setMode(PanelMode::Filed, ListKind::SentItems);
    sentItemsRules.addLine(QStringLiteral("a filed message"), 0);

    reports.PreviewFiling();

    ASSERT_EQ(view.reports.size(), 1);
    EXPECT_EQ(view.reports.first().list, ListKind::SentItems);
    EXPECT_EQ(view.reports.first().caption,
        QStringLiteral(" Sent Items Messages To Be Filed (Preview: Nothing Is Moved) "));
    EXPECT_EQ(view.reports.first().lines,
        QStringList({ QStringLiteral("Bob Receiver ~ Plan for May"),
            QStringLiteral("    Filed In: Store/Friends"), QStringLiteral("    Rule: Subject Plan"),
            QStringLiteral("1  Subject Plan"), QStringLiteral("1 Messages To Be Filed") }));
    EXPECT_TRUE(sentItemsRules.showsRules());
    EXPECT_EQ(view.generalStatus(), QStringLiteral("Sent Items Preview Completed @ ") + Time);
}

TEST_F(ReportCommandsTest, UndoAsksThenPutsBackAndReports)
{
    // Nothing filed yet: nothing to undo, nothing asked.
    reports.UndoLastFilingRun();
    // Nothing has been filed yet, so nothing is asked.
    expectShown({ { Info, QStringLiteral("There is no filing pass to undo."), AppTitle } });

    saveInboxRules();
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Party on Friday"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Lunch"));
    commands.FileInboxMessages();
    ASSERT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
    // The date and time of the pass are matched by pattern; the rest of the question must match
    // exactly.
    const QRegularExpression question(QStringLiteral(
        "^Are you sure you want to undo the last filing run\\?\r\n\r\nThe last filing pass \\(Inbox, "
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\) filed 2 messages; each one still where it was filed goes "
        "back to the Inbox folder\\.$"));

    // No: nothing moves, nothing is shown.
    view.state.displayed = ListKind::SentItems;
    view.panelOnShow = ListKind::SentItems;
    prompter.shown.clear();
    // The scripted answer to the one question: no.
    prompter.answers = { false };
    const QString generalBefore = view.generalStatus();
    reports.UndoLastFilingRun();
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().kind, Question);
    EXPECT_EQ(prompter.shown.first().title, AppTitle);
    EXPECT_TRUE(question.match(prompter.shown.first().text).hasMatch())
        << prompter.shown.first().text.toStdString();
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
    EXPECT_TRUE(view.reports.isEmpty());
    EXPECT_EQ(view.generalStatus(), generalBefore);
    // Declining moves nothing, shows no report, keeps the status, and never raises the busy
    // pointer.
    EXPECT_EQ(view.busySpells, 0);

    // Yes: the pass's panel shows what went back, under the busy pointer while it moves.
    prompter.answers = { true };
    reports.UndoLastFilingRun();
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 3);
    // The panel of the filed pass, Inbox, is brought up for the report.
    EXPECT_EQ(view.panelOnShow, ListKind::Inbox);
    EXPECT_EQ(view.busySpells, 1);
    EXPECT_FALSE(view.busy);
    ASSERT_EQ(view.reports.size(), 1);
    EXPECT_EQ(view.reports.first(),
        (CommandReport { CommandReport::Kind::Undo, ListKind::Inbox,
            QStringLiteral(" Inbox Messages Put Back "),
            { QStringLiteral("Put back: Alice Sender ~ Invoice 1"),
                QStringLiteral("Put back: Alice Sender ~ Party on Friday"),
                QStringLiteral("2 Messages Were Put Back") } }));
    EXPECT_EQ(view.generalStatus(), QStringLiteral("Last Filing Run Undone @ ") + Time);
    EXPECT_EQ(view.filingStatus(), QStringLiteral("2 Messages Were Put Back"));

    // Once undone, the pass is refused with the time it was undone.
    prompter.shown.clear();
    reports.UndoLastFilingRun();
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().kind, Info);
    // A second undo is refused with the time of the undo, as the harness clock gives it.
    EXPECT_TRUE(
        prompter.shown.first().text.endsWith(QStringLiteral(" was undone already (2026-03-10 15:45).")))
        << prompter.shown.first().text.toStdString();
    // No new report is added for the refusal.
    EXPECT_EQ(view.reports.size(), 1);
}

TEST_F(ReportCommandsTest, UndoNamesAMessageMovedSinceAndCountsItLeft)
{
    saveInboxRules();
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Party on Friday"));
    commands.FileInboxMessages();
    // The user deletes the filed party invitation.
    const QDir friends(mail.folderDir(QStringLiteral("Store/Friends")) + QStringLiteral("/cur"));
    const QStringList filed = friends.entryList(QDir::Files);
    ASSERT_EQ(filed.size(), 1);
    ASSERT_TRUE(QFile::remove(friends.filePath(filed.first())));

    prompter.answers = { true };
    reports.UndoLastFilingRun();
    ASSERT_EQ(view.reports.size(), 1);
    const QStringList& lines = view.reports.first().lines;
    // One line put back, one line left, then the total.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("Put back: Alice Sender ~ Invoice 1"));
    // The message moved since is named by the line its pass kept and the folder it was filed to.
    EXPECT_EQ(lines.at(1),
        QStringLiteral("Left: Alice Sender ~ Party on Friday: no longer in Store/Friends (moved or deleted "
                       "since), left alone"));
    // The filing status counts the message left next to the ones put back.
    EXPECT_EQ(view.filingStatus(), QStringLiteral("1 Messages Were Put Back, 1 Left"));
    EXPECT_EQ(view.generalStatus(), QStringLiteral("Last Filing Run Undone @ ") + Time);
}

TEST_F(ReportCommandsTest, CheckReportsTheListsFindingsUnderItsCaption)
{
    // "Everything" comes first and takes every message, so the Invoice rule after it is never
    // reached, and its target "Store/Gone" does not exist.
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("Everything"), QStringLiteral("Store/Friends")), 0);
    saveRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Gone")), 1);
    // The panel shows a filing log: the check lists the rules again and reads them.
    inboxRules.setMode(PanelMode::Filed, ListKind::Inbox);

    reports.CheckFilingRules(ListKind::Inbox);

    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(inboxRules.showsRules());
    EXPECT_EQ(inboxRules.count(), 2);
    ASSERT_EQ(view.reports.size(), 1);
    const CommandReport& report = view.reports.first();
    EXPECT_EQ(report.kind, CommandReport::Kind::Check);
    EXPECT_EQ(report.list, ListKind::Inbox);
    EXPECT_EQ(report.caption, QStringLiteral("Check Inbox Filing Rules"));
    // The missing folder comes first, then the rule that is never reached; both name the rule by
    // its quoted text.
    EXPECT_EQ(report.lines,
        QStringList({ QStringLiteral("\"Subject Invoice\": the target folder \"Store/Gone\" cannot be found"),
            QStringLiteral("\"Subject Invoice\": the rule is never reached: \"Everything\" before it takes "
                           "every message") }));
    // One busy spell for the check, which has ended when the check returns.
    EXPECT_EQ(view.busySpells, 1);
    EXPECT_FALSE(view.busy);

    // A list with nothing wrong gives an empty report.
    reports.CheckFilingRules(ListKind::SentItems);
    ASSERT_EQ(view.reports.size(), 2);
    EXPECT_EQ(view.reports.last().caption, QStringLiteral("Check Sent Items Filing Rules"));
    EXPECT_TRUE(view.reports.last().lines.isEmpty());
}

TEST_F(ReportCommandsTest, EveryReportCommandWaitsWhileARunGoesOn)
{
    saveInboxRules();
    for (int i = 0; i < 3; ++i)
        addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice %1").arg(i));
    int tried = 0;
    view.eventsLetRun = [&] {
        // Post-increment: the first call sees 0 and goes on, and later calls return at once, so
        // the three commands are tried once, in the middle of the run.
        if (tried++ > 0)
            return;
        reports.PreviewFiling();
        reports.UndoLastFilingRun();
        reports.CheckFilingRules(ListKind::Inbox);
    };
    commands.FileInboxMessages();
    EXPECT_GT(tried, 0);
    // None of the three commands shows a message or a report while the run goes on, and the run
    // still files all three messages.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(view.reports.isEmpty());
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 3);
}

// The preview, the explanation and the check read a list through its reading alone: a panel of
// lines, the rule database and a namespace, with no session, window or prompter.
class ListReadingTest : public ::testing::Test
{
protected:
    ListReadingTest()
    {
        // Two folders: the list folder and the rule's target.
        for (const char* folder : { "Store/INBOX", "Store/Invoices" })
            mail.addFolder(QString::fromLatin1(folder));
        FilingRule rule = kx::test::subjectRule(
            QStringLiteral("Invoices"), QStringLiteral("Store/Invoices"), QStringLiteral("Invoice"));
        rule.FilingRuleActive = true;
        // The panel line carries the database id of the rule, so the panel and the database agree
        // on the rule.
        const qint32 id = kx::test::addRule(database, ListKind::Inbox, rule, 0);
        lines.addLine(ruleLine(rule, ListKind::Inbox), id);
    }

    ListReading reading(const QString& path)
    {
        // The namespace comes from a factory, so each reading creates its own; the path names the
        // list folder.
        return { ListKind::Inbox, lines, database, path, [this] { return store.createNamespace(); } };
    }

    // Built in declaration order: appFolder uses home, store uses mail, and database uses
    // appFolder.
    QTemporaryDir home;
    AppFolder appFolder { home.path() };
    kx::test::MaildirFixture mail;
    mail::MaildirStore store { mail.root() };
    RuleDatabase database { appFolder };
    MemoryRulePanel lines;
};

TEST_F(ListReadingTest, ExplainFindsTheNamedMessageAndSaysWhichRuleTakesIt)
{
    kx::test::MessageFields fields;
    fields.subject = QStringLiteral("Invoice 7");
    fields.headers = { { "Message-ID", "<invoice7@example.com>" } };
    // The flag "S" (seen in maildir) is what the explanation shows in brackets after the rule.
    fields.flags = QStringLiteral("S");
    const QString path = mail.addMessage(QStringLiteral("Store/INBOX"), fields);

    QString error;
    const mail::FolderPtr folder = lookUpListFolder(reading(QStringLiteral("Store/INBOX")), &error);
    ASSERT_TRUE(folder) << error.toStdString();
    // The message is found by its full path, by its file name, by its Message-ID with angle
    // brackets, and by that ID without brackets and with spaces around it; each gives the same
    // explanation.
    for (const QString& named : { path, QFileInfo(path).fileName(), QStringLiteral("<invoice7@example.com>"),
             QStringLiteral(" invoice7@example.com ") }) {
        SCOPED_TRACE(named.toStdString());
        const mail::ItemPtr item = findNamedMessage(*folder, named);
        ASSERT_TRUE(item);
        const std::optional<MessageExplanation> explained
            = explainMessage(reading(QStringLiteral("Store/INBOX")), *item, FilingChoices {},
                QDateTime(QDate(2026, 3, 10), QTime(12, 0)), &error);
        ASSERT_TRUE(explained) << error.toStdString();
        EXPECT_EQ(explanationLines(ListKind::Inbox, *explained),
            QStringList({ QStringLiteral("Inbox message: Alice Sender ~ Invoice 7"),
                QStringLiteral("\u00D6-Invoices (S) => Store/Invoices"),
                QStringLiteral("    Subject contains \"Invoice\": \"Invoice 7\" - holds"),
                QStringLiteral("    this rule takes the message"),
                QStringLiteral("Taken by \"Invoices\": filed in Store/Invoices") }));
    }
    // An unknown Message-ID and an unknown file name both find nothing.
    EXPECT_FALSE(findNamedMessage(*folder, QStringLiteral("<nobody@example.com>")));
    EXPECT_FALSE(findNamedMessage(*folder, QStringLiteral("1700000000.nothing:2,S")));

    // A folder that cannot be found gives the message a run shows.
    EXPECT_FALSE(lookUpListFolder(reading(QStringLiteral("Store/Gone")), &error));
    EXPECT_EQ(error, FolderPaths::inboxNotFoundMessage(QStringLiteral("Store/Gone")));
}

TEST_F(ListReadingTest, CheckNeedsNoSession)
{
    FilingChoices choices;
    QList<RuleFinding> findings
        = checkRuleList(reading(QStringLiteral("Store/INBOX")), choices, QDateTime::currentDateTime());
    // With the list folder present and the rule's target there, the check finds nothing.
    EXPECT_TRUE(findings.isEmpty());

    findings = checkRuleList(reading(QStringLiteral("Store/Gone")), choices, QDateTime::currentDateTime());
    // A missing list folder gives a single ListFolderNotFound finding that names the path.
    ASSERT_EQ(findings.size(), 1);
    EXPECT_EQ(findings.first().kind, RuleFinding::Kind::ListFolderNotFound);
    EXPECT_TRUE(findings.first().text.contains(QStringLiteral("Store/Gone")));
}

} // namespace
