/*
 * Drives the real main window through its Preview, Undo and Check Filing Rules entries and checks
 * what each one shows and what it leaves on disk. Each test fills the mail folders and the rule
 * database, starts the window, then uses its menu entries and buttons. It compares panel lines,
 * captions, status labels and the prompter's record against expected text, and compares snapshots
 * from filesIn before and after. Snapshots hold bytes and modification times, so "nothing moved"
 * and "put back as they were" are checked exactly. Tests that act during a long action queue a
 * zero-delay timer before triggering it, and check w.filing() to see that the lambda ran while the
 * action was under way.
 */
#include "MainWindowFixture.h"
#include "app/AppInfo.h"
#include "ui/main/frmRuleCheck.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

namespace kx::test {

namespace {

using ui::frmMain;

// A message file as it lies on disk: where in the folder, its bytes and its arrival time.
struct FileOnDisk
{
    // The whole file content, compared byte for byte; the file's place in the folder is the key of
    // the map filesIn builds, not a field here.
    QByteArray bytes;
    // Taken from the file info, so a put-back that rewrote a file with a new time would make two
    // snapshots unequal.
    QDateTime modified;
    // The defaulted equality compares both fields, which lets EXPECT_EQ compare whole QMap
    // snapshots.
    bool operator==(const FileOnDisk&) const = default;
};

// Every message file of a folder by its place in it ("cur/NAME:2,S").
QMap<QString, FileOnDisk> filesIn(const QString& folderDir)
{
    // Keyed by subfolder plus file name, so the same name in cur and new gives two distinct keys
    // and insert never overwrites an entry.
    QMap<QString, FileOnDisk> files;
    // Only the cur and new subfolders are read; anything elsewhere in the folder is not part of a
    // snapshot.
    for (const char* sub : { "cur", "new" }) {
        const QDir dir(folderDir + u'/' + QLatin1String(sub));
        // QDir::Files lists plain files only, so nested folders never enter the snapshot.
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
            QFile file(info.filePath());
            // A file that cannot be opened fails the test here, but the loop still inserts an
            // entry for it.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
            files.insert(
                QLatin1String(sub) + u'/' + info.fileName(), { file.readAll(), info.lastModified() });
        }
    }
    // An empty or missing folder gives an empty map, which the tests use to mean "nothing was
    // filed here".
    return files;
}

// The "From ~ Subject" lines of a panel that lists messages, each with its "Filed In:" line.
QStringList filedPairs(const QStringList& lines)
{
    // Each pair joins a message line with its "Filed In:" line using '|', leaving out rule lines
    // and totals, which differ between a preview panel and a run panel.
    QStringList pairs;
    // Stops one short of the end so lines.at(i + 1) stays in range; a list of zero or one lines
    // yields no pairs. For example, ["A ~ X", "    Filed In: P", "    Rule: R", "2  R"] yields the
    // single pair "A ~ X|    Filed In: P".
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i + 1).startsWith(QStringLiteral("    Filed In: ")))
            pairs.append(lines.at(i) + u'|' + lines.at(i + 1));
    }
    return pairs;
}

// Adds two more folders and the Inbox and Sent settings on top of the base fixture, so every test
// here starts with a filing setup in place.
class PreviewUndoCheckTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it creates the mail root and the settings file that the
        // lines below write into.
        MainWindowTest::SetUp();
        // The target folder for the Travel and Concerts rules.
        mail.addFolder(QStringLiteral("Personal/Travel"));
        // Only the test that moves a filed message by hand uses this folder.
        mail.addFolder(QStringLiteral("Personal/Elsewhere"));
        // Written before any window starts; tests that want other values change them before
        // calling startWindow.
        settings->setValue(keys::InboxFolder, QStringLiteral("Personal/INBOX"));
        settings->setValue(keys::SentItemsFolder, QStringLiteral("Personal/Sent"));
        // With both boxes ticked, a run considers read and unread messages alike;
        // PreviewMatchesTheRun then sets the boxes through the window itself.
        settings->setCheck(keys::FileReadMessages, true);
        settings->setCheck(keys::FileUnreadMessages, true);
    }

    // Three subject rules at list positions 0, 1 and 2. Going by the expected panels, the third
    // argument is the text a subject must contain. In the standard Inbox, Invoices matches two
    // messages, Travel two and Concerts none, which is why every preview case lists "0  Concerts".
    void addInboxRules()
    {
        // "Invoice" matches "Invoice 0" and "Invoice 1" of the standard Inbox.
        addRule(*database, ListKind::Inbox,
            subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Personal/Receipts"), QStringLiteral("Invoice")),
            0);
        // "Trip" matches "Trip to Oslo" and "Trip to Rome".
        addRule(*database, ListKind::Inbox,
            subjectRule(QStringLiteral("Travel"), QStringLiteral("Personal/Travel"), QStringLiteral("Trip")),
            1);
        // Has no match in the standard Inbox, so the panels show it with a count of zero.
        addRule(*database, ListKind::Inbox,
            subjectRule(
                QStringLiteral("Concerts"), QStringLiteral("Personal/Travel"), QStringLiteral("Concert")),
            2);
    }

    // A message of the folder, one minute after the one before, read or not.
    void addMessage(const QString& folder, const QString& subject, bool read,
        const QString& to = QStringLiteral("Bob Receiver <bob@example.com>"))
    {
        // Fields left unset keep MessageFields' defaults; the expected panel lines show every
        // message from "Alice Sender".
        MessageFields message;
        message.subject = subject;
        // The "S" flag is the maildir mark for a seen message, so an empty flag string leaves the
        // message unread.
        message.flags = read ? QStringLiteral("S") : QString();
        // A single recipient; the Sent Items test passes another one to give that message its own
        // sender line.
        message.to = QStringList { to };
        // The counter is pre-incremented, so the first message gets the fixed base time plus 60
        // seconds and the fifth plus 300 seconds; messages arrive in the order they are added, and
        // each test starts its count afresh.
        message.received
            = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(60) * ++m_messages);
        // Written straight into the folder on disk; the window sees it only when it reads the
        // folder.
        mail.addMessage(folder, message);
    }

    // Five messages: Invoice 0, Lunch and Trip to Rome are read; Trip to Oslo and Invoice 1 are
    // unread. Lunch matches no rule, so a full run files four messages and leaves one.
    void addStandardInbox()
    {
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice 0"), true);
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Trip to Oslo"), false);
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Lunch"), true);
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice 1"), false);
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Trip to Rome"), true);
    }

    // The folder's place on disk, as filesIn and the hand-made rename expect it.
    QString dir(const char* folder) const { return mail.folderDir(QLatin1String(folder)); }

    // The panel's group box title. The tests look for "When" in it to tell a rule list from a
    // preview or filing log.
    QString caption(ListKind kind) const
    {
        return child<QGroupBox>(
            kind == ListKind::Inbox ? QStringLiteral("fmeInboxFiling") : QStringLiteral("fmeSentItems"))
            ->title();
    }
    QString generalStatus() const { return child<QLabel>(QStringLiteral("lblGeneralStatus"))->text(); }
    QString filingStatus() const { return child<QLabel>(QStringLiteral("lblFilingStatus"))->text(); }

    // Clicks only when the state differs, because each click toggles the box; a real mouse click
    // lets the window react as it would to the user.
    void setBox(const char* name, bool ticked)
    {
        // child fails the test if no such box exists, but the pointer is still used below.
        auto* box = child<QCheckBox>(QLatin1String(name));
        if (box->isChecked() != ticked)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        // Confirms the click took effect before the test goes on.
        ASSERT_EQ(box->isChecked(), ticked) << name;
    }

    // What the check dialog showed when it opened, read before its Close button was clicked.
    struct CheckDialogSeen
    {
        // Stays false when no frmRuleCheck was the active modal widget as the queued lambda ran.
        bool opened = false;
        QString title;
        QString summary;
        QString report;
        bool readOnly = false;
        // True only if clicking cmdClose alone hid the dialog.
        bool closedByButton = false;
    };

    // Chooses the rule menu's Check Filing Rules entry and reads the dialog it opens.
    CheckDialogSeen checkFromMenu(ListKind kind)
    {
        // Captured by reference, so the lambda must run before this function returns; it does,
        // because the dialog's modal loop processes the queued timer.
        CheckDialogSeen seen;
        // Queued before the entry is triggered, so it runs inside the dialog's own event loop,
        // when the dialog is the active modal widget.
        QTimer::singleShot(0, window.get(), [&seen] {
            auto* dialog = qobject_cast<ui::frmRuleCheck*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen.opened = true;
            seen.title = dialog->windowTitle();
            // findChild returning null for lblSummary or txtReport would crash the test rather
            // than fail it.
            seen.summary = dialog->findChild<QLabel*>(QStringLiteral("lblSummary"))->text();
            auto* report = dialog->findChild<QPlainTextEdit*>(QStringLiteral("txtReport"));
            seen.report = report->toPlainText();
            seen.readOnly = report->isReadOnly();
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdClose")), Qt::LeftButton);
            // Read right after the click, since a click on Close is expected to hide the dialog at
            // once.
            seen.closedByButton = !dialog->isVisible();
            // A fallback so the modal loop still ends and triggerAction returns even when the
            // button did not close the dialog.
            if (dialog->isVisible())
                dialog->reject();
        });
        triggerAction(kind == ListKind::Inbox ? QStringLiteral("mInboxFilingRulesCheck")
                                              : QStringLiteral("mSentItemsFilingRulesCheck"));
        // Filled in by the time the triggered entry returns, since the dialog's loop has ended by
        // then.
        return seen;
    }

    // A preview must not create this file; the preview test checks that it does not exist
    // afterwards.
    QString logFile() const { return AppFolder(appFolder).filingLogFile(); }
    QString journalFile() const { return AppFolder(appFolder).filingJournalFile(); }

private:
    // Counts messages added by this fixture, for the arrival times in addMessage.
    int m_messages = 0;
};

// The read/unread boxes of the window, and the panel lines the preview shows with them.
struct PreviewCase
{
    // Becomes the suffix of the test name through the naming lambda of the instantiation.
    const char* name;
    bool fileRead;
    bool fileUnread;
    // The exact preview panel, in order: each message line followed by its "Filed In:" and "Rule:"
    // lines, then one count per rule, then the total, which is also what the filing status label
    // must show.
    QStringList lines;
};

// Runs the same test body once for each PreviewCase row.
class PreviewMatchesTheRun : public PreviewUndoCheckTest, public ::testing::WithParamInterface<PreviewCase>
{
};

TEST_P(PreviewMatchesTheRun, PreviewShowsWhatTheRunThenFilesAndMovesNothing)
{
    // One row of the instantiation below, chosen by gtest for this run.
    const PreviewCase& row = GetParam();
    addInboxRules();
    addStandardInbox();
    startWindow();
    // The boxes are set in the window after start-up, so both the preview and the later run read
    // them from the window.
    setBox("chkFileReadMessages", row.fileRead);
    setBox("chkFileUnreadMessages", row.fileUnread);
    // Snapshot taken after the window is up, so any reading the window did at start-up is part of
    // the baseline.
    const QMap<QString, FileOnDisk> inboxBefore = filesIn(dir("Personal/INBOX"));

    triggerAction(QStringLiteral("mActionsPreview"));
    // A preview that can go ahead shows no message box at all.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(
        caption(ListKind::Inbox), QStringLiteral(" Inbox Messages To Be Filed (Preview: Nothing Is Moved) "));
    const QStringList previewed = lines(ListKind::Inbox);
    // Compared line for line, including rule counts and total.
    EXPECT_EQ(previewed, row.lines);
    EXPECT_TRUE(generalStatus().startsWith(QStringLiteral("Inbox Preview Completed @ ")))
        << generalStatus().toStdString();
    // For ReadAndUnread this is "4 Messages To Be Filed".
    EXPECT_EQ(filingStatus(), row.lines.last());
    // Nothing moved, no filing log or journal written.
    EXPECT_EQ(filesIn(dir("Personal/INBOX")), inboxBefore);
    EXPECT_TRUE(filesIn(dir("Personal/Receipts")).isEmpty());
    EXPECT_TRUE(filesIn(dir("Personal/Travel")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(logFile()));
    EXPECT_FALSE(QFileInfo::exists(journalFile()));

    // A real run with the same boxes files exactly the previewed messages where the preview said.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // The run shows no message box either.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(caption(ListKind::Inbox), QStringLiteral(" Inbox Messages Filed "));
    // Only message and "Filed In:" pairs are compared, since a run panel's other lines differ from
    // a preview's.
    EXPECT_EQ(filedPairs(lines(ListKind::Inbox)), filedPairs(previewed));
    // For ReadAndUnread the preview names Personal/Receipts twice, so two files must now lie
    // there.
    EXPECT_EQ(filesIn(dir("Personal/Receipts")).size(),
        filedPairs(previewed).filter(QStringLiteral("Filed In: Personal/Receipts")).size());
    // Same count for Personal/Travel: two for ReadAndUnread, one for each of the other rows.
    EXPECT_EQ(filesIn(dir("Personal/Travel")).size(),
        filedPairs(previewed).filter(QStringLiteral("Filed In: Personal/Travel")).size());
    // For ReadAndUnread, five minus four leaves one file in the Inbox (Lunch); for each of the
    // other rows, five minus two leaves three.
    EXPECT_EQ(filesIn(dir("Personal/INBOX")).size(), inboxBefore.size() - filedPairs(previewed).size());
}

// The last argument names each instance by its row, giving names such as
// ReadUnreadChoices/PreviewMatchesTheRun.PreviewShowsWhatTheRunThenFilesAndMovesNothing/ReadOnly.
INSTANTIATE_TEST_SUITE_P(ReadUnreadChoices, PreviewMatchesTheRun,
    ::testing::Values(
        PreviewCase { "ReadAndUnread", true, true,
            { QStringLiteral("Alice Sender ~ Invoice 0"), QStringLiteral("    Filed In: Personal/Receipts"),
                QStringLiteral("    Rule: Invoices"), QStringLiteral("Alice Sender ~ Trip to Oslo"),
                QStringLiteral("    Filed In: Personal/Travel"), QStringLiteral("    Rule: Travel"),
                QStringLiteral("Alice Sender ~ Invoice 1"), QStringLiteral("    Filed In: Personal/Receipts"),
                QStringLiteral("    Rule: Invoices"), QStringLiteral("Alice Sender ~ Trip to Rome"),
                QStringLiteral("    Filed In: Personal/Travel"), QStringLiteral("    Rule: Travel"),
                QStringLiteral("2  Invoices"), QStringLiteral("2  Travel"), QStringLiteral("0  Concerts"),
                QStringLiteral("4 Messages To Be Filed") } },
        PreviewCase { "ReadOnly", true, false,
            { QStringLiteral("Alice Sender ~ Invoice 0"), QStringLiteral("    Filed In: Personal/Receipts"),
                QStringLiteral("    Rule: Invoices"), QStringLiteral("Alice Sender ~ Trip to Rome"),
                QStringLiteral("    Filed In: Personal/Travel"), QStringLiteral("    Rule: Travel"),
                QStringLiteral("1  Invoices"), QStringLiteral("1  Travel"), QStringLiteral("0  Concerts"),
                QStringLiteral("2 Messages To Be Filed") } },
        PreviewCase { "UnreadOnly", false, true,
            { QStringLiteral("Alice Sender ~ Trip to Oslo"), QStringLiteral("    Filed In: Personal/Travel"),
                QStringLiteral("    Rule: Travel"), QStringLiteral("Alice Sender ~ Invoice 1"),
                QStringLiteral("    Filed In: Personal/Receipts"), QStringLiteral("    Rule: Invoices"),
                QStringLiteral("1  Invoices"), QStringLiteral("1  Travel"), QStringLiteral("0  Concerts"),
                QStringLiteral("2 Messages To Be Filed") } }),
    [](const ::testing::TestParamInfo<PreviewCase>& param) { return std::string(param.param.name); });

// The Inbox also has rules and messages here, so the test also shows that a preview touches only
// the panel on display.
TEST_F(PreviewUndoCheckTest, PreviewOfTheSentItemsPanelListsItsMessagesAndKeepsItsRulesSafe)
{
    addInboxRules();
    // The Team rule matches "Plan for May" but not "Thanks", so the preview lists one message.
    teamId = addRule(*database, ListKind::SentItems,
        subjectRule(QStringLiteral("Team"), QStringLiteral("Personal/Receipts"), QStringLiteral("Plan")), 0);
    addMessage(QStringLiteral("Personal/Sent"), QStringLiteral("Plan for May"), true,
        QStringLiteral("Carol Team <carol@example.com>"));
    // Uses the default recipient; matching no rule, it must be left out of the preview.
    addMessage(QStringLiteral("Personal/Sent"), QStringLiteral("Thanks"), true);
    addStandardInbox();
    // Kept as a reference for closing the window at the end of the test.
    frmMain& w = startWindow();
    // Switches the window to the Sent Items display, which is the panel the next Preview acts on.
    triggerAction(QStringLiteral("mDisplayRules"));

    triggerAction(QStringLiteral("mActionsPreview"));
    EXPECT_EQ(caption(ListKind::SentItems),
        QStringLiteral(" Sent Items Messages To Be Filed (Preview: Nothing Is Moved) "));
    EXPECT_EQ(lines(ListKind::SentItems),
        QStringList({ QStringLiteral("Carol Team ~ Plan for May"),
            QStringLiteral("    Filed In: Personal/Receipts"), QStringLiteral("    Rule: Team"),
            QStringLiteral("1  Team"), QStringLiteral("1 Messages To Be Filed") }));
    // The Inbox panel keeps its rules.
    EXPECT_EQ(lines(ListKind::Inbox).size(), 3);
    // Both sent messages are still in place after the preview.
    EXPECT_EQ(filesIn(dir("Personal/Sent")).size(), 2);

    // The preview's lines are no rules: Review opens nothing, closing stores nothing of them.
    clickLine(ListKind::SentItems, QStringLiteral("Plan for May"));
    // With a preview line selected, this button must open no rule dialog; ruleDialogs records
    // every opening.
    QTest::mouseClick(command(6), Qt::LeftButton);
    EXPECT_TRUE(ruleDialogs.isEmpty());
    // Shows the rule list again in place of the preview lines.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules")), Qt::LeftButton);
    EXPECT_EQ(
        lines(ListKind::SentItems), QStringList({ QStringLiteral("\u00D6-Team (S) => Personal/Receipts") }));
    // A second preview right before the close, so the close happens while preview lines are on
    // display.
    triggerAction(QStringLiteral("mActionsPreview"));
    w.close();
    // The database still holds only the Team rule under its own id, so closing did not save
    // preview lines as rules.
    const QList<FilingRule> stored = database->listInOrder(ListKind::SentItems);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().FilingRuleID, teamId);
}

TEST_F(PreviewUndoCheckTest, PreviewTellsWhatStopsIt)
{
    // One reason a preview cannot go ahead, with the exact message the window must show for it.
    struct Row
    {
        const char* name;
        bool rules;
        bool boxesTicked;
        QString message;
    };
    const QList<Row> rows {
        { "no rules", false, true, QStringLiteral("There are no Inbox filing rules to preview.") },
        { "both boxes unticked", true, false,
            QStringLiteral("Both File Unread Messages AND File Read Messages are 'UnChecked'.") },
    };
    // Both rows share one fixture: rules added by one row stay for the next, and a fresh window is
    // started for each row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows run in order: the rules, once added, stay.
        if (row.rules)
            addInboxRules();
        // Written to the settings file before the window starts; the second row unticks both
        // boxes.
        settings->setCheck(keys::FileReadMessages, row.boxesTicked);
        settings->setCheck(keys::FileUnreadMessages, row.boxesTicked);
        // Cleared so the single expected message is at index 0 for this row.
        prompter.shown.clear();
        startWindow();
        triggerAction(QStringLiteral("mActionsPreview"));
        // Exactly one message box, and no preview afterwards.
        ASSERT_EQ(prompter.shown.size(), 1);
        EXPECT_EQ(prompter.shown.at(0).kind, ScriptedPrompter::Kind::Information);
        EXPECT_EQ(prompter.shown.at(0).text, row.message);
        EXPECT_EQ(prompter.shown.at(0).title, AppTitle);
        // The panel still shows its rule list.
        EXPECT_TRUE(caption(ListKind::Inbox).contains(QStringLiteral("When")));
        // Closed and dropped so the next startWindow builds a new window from the changed
        // settings.
        window->close();
        window.reset();
    }

    // A folder that cannot be found: the message a run shows, and the panel keeps its rules.
    settings->setCheck(keys::FileReadMessages, true);
    // Only the read box is ticked now (the unread box stays unticked from the second row), so the
    // preview gets past the box check and stops at the missing folder.
    settings->setValue(keys::InboxFolder, QStringLiteral("Personal/Gone"));
    prompter.shown.clear();
    startWindow();
    // Expected to stop before any panel changes.
    triggerAction(QStringLiteral("mActionsPreview"));
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(prompter.shown.at(0).text.contains(QStringLiteral("Personal/Gone")));
    // The three Inbox rules are still listed.
    EXPECT_EQ(lines(ListKind::Inbox).size(), 3);
    // Empty, so the stopped preview set no general status.
    EXPECT_TRUE(generalStatus().isEmpty());
}

TEST_F(PreviewUndoCheckTest, PreviewUndoAndCheckWaitWhileARunGoesOn)
{
    // Rules are needed for the run to file anything; all 150 messages match the Invoices rule.
    addInboxRules();
    // 150 messages make the run last long enough for the queued lambda to run while it is still
    // filing.
    for (int i = 0; i < 150; ++i)
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice %1").arg(i), true);
    frmMain& w = startWindow();
    bool sawRun = false;
    QStringList enabledDuringRun;
    // Queued before the run starts, so it runs during the run's event processing; sawRun records
    // that w.filing() was true at that moment.
    QTimer::singleShot(0, &w, [&] {
        sawRun = w.filing();
        auto* actions = child<QMenu>(QStringLiteral("Actions"));
        // Emitted by hand so the menu updates its entries as it would when the user opens it.
        Q_EMIT actions->aboutToShow();
        // Any name collected here is an entry left enabled during the run, and the test lists
        // those names in its failure text.
        for (const char* name : { "mActionsPreview", "mActionsUndo", "mInboxFilingRulesCheck" })
            if (child<QAction>(QLatin1String(name))->isEnabled())
                enabledDuringRun.append(QLatin1String(name));
        // Chosen all the same (a shortcut, a menu opened before the run): each does nothing.
        for (const char* name : { "mActionsPreview", "mActionsUndo", "mInboxFilingRulesCheck" })
            child<QAction>(QLatin1String(name))->trigger();
    });
    // Returns only after the run has ended, so the lambda's results can be checked below.
    triggerAction(QStringLiteral("mActionsActiveKX"));
    EXPECT_TRUE(sawRun);
    EXPECT_TRUE(enabledDuringRun.isEmpty()) << enabledDuringRun.join(u' ').toStdString();
    // The entries triggered during the run showed no message box.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(caption(ListKind::Inbox), QStringLiteral(" Inbox Messages Filed "));
    // All 150 were filed, so neither the Undo nor the Preview chosen during the run changed the
    // outcome.
    EXPECT_EQ(filingStatus(), QStringLiteral("150 Messages Were Filed"));
    // Once the run has ended, the entries are offered again.
    Q_EMIT child<QMenu>(QStringLiteral("Actions"))->aboutToShow();
    EXPECT_TRUE(child<QAction>(QStringLiteral("mActionsPreview"))->isEnabled());
    EXPECT_TRUE(child<QAction>(QStringLiteral("mActionsUndo"))->isEnabled());
}

TEST_F(PreviewUndoCheckTest, ARunWaitsForThePreviewAndAClosePutsOffUntilItHasEnded)
{
    addInboxRules();
    // 150 matching messages keep the preview busy long enough for the queued lambda to act during
    // it.
    for (int i = 0; i < 150; ++i)
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice %1").arg(i), true);
    frmMain& w = startWindow();

    // File Messages clicked while the preview decides: no run starts inside it.
    bool previewing = false;
    // The lambda runs while the preview is working; previewing records that w.filing() was true
    // then.
    QTimer::singleShot(0, &w, [&] {
        previewing = w.filing();
        QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    });
    triggerAction(QStringLiteral("mActionsPreview"));
    EXPECT_TRUE(previewing);
    // Still 150 files: the click during the preview started no run, then or afterwards.
    EXPECT_EQ(filesIn(dir("Personal/INBOX")).size(), 150);
    EXPECT_TRUE(filesIn(dir("Personal/Receipts")).isEmpty());
    // The preview went on to its end despite the click.
    EXPECT_EQ(lines(ListKind::Inbox).last(), QStringLiteral("150 Messages To Be Filed"));
    EXPECT_FALSE(w.filing());

    // Closed while the preview decides: the preview stops and the window closes, nothing shown.
    QTimer::singleShot(0, &w, [&] { w.close(); });
    triggerAction(QStringLiteral("mActionsPreview"));
    // Waits, since the window hides only once the preview has stopped.
    QTRY_VERIFY(!w.isVisible());
    // The window kept the request and acted on it after the preview had ended.
    EXPECT_TRUE(w.closeRequested());
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(filesIn(dir("Personal/INBOX")).size(), 150);
    // The close still wrote the ScreenState setting, checked here as its stored text.
    EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("0"));
}

TEST_F(PreviewUndoCheckTest, TheCancelEntryStopsAPreview)
{
    // All 150 messages match Invoices, so an uncancelled preview lists every one.
    addInboxRules();
    for (int i = 0; i < 150; ++i)
        addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice %1").arg(i), true);
    frmMain& w = startWindow();
    bool cancelShown = false;
    // Runs during the preview, when the Cancel entry must be visible and enabled, since
    // triggerAction asserts that it is enabled.
    QTimer::singleShot(0, &w, [&] {
        cancelShown = child<QAction>(QStringLiteral("mActionsCancel"))->isVisible();
        triggerAction(QStringLiteral("mActionsCancel"));
    });
    triggerAction(QStringLiteral("mActionsPreview"));
    EXPECT_TRUE(cancelShown);
    // Hidden again once the preview has stopped.
    EXPECT_FALSE(child<QAction>(QStringLiteral("mActionsCancel"))->isVisible());
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(generalStatus().startsWith(QStringLiteral("Inbox Preview Canceled @ ")))
        << generalStatus().toStdString();
    // After a cancel, the panel shows its rule list again and not a partial preview.
    EXPECT_TRUE(caption(ListKind::Inbox).contains(QStringLiteral("When")));
    EXPECT_FALSE(w.filing());

    // The next preview goes to its end.
    triggerAction(QStringLiteral("mActionsPreview"));
    // The earlier cancel does not carry over: the full total appears.
    EXPECT_EQ(lines(ListKind::Inbox).last(), QStringLiteral("150 Messages To Be Filed"));
    EXPECT_EQ(filesIn(dir("Personal/INBOX")).size(), 150);
}

TEST_F(PreviewUndoCheckTest, UndoAsksFirstThenPutsTheFiledMessagesBackAsTheyWere)
{
    addInboxRules();
    addStandardInbox();
    startWindow();
    // Taken before any filing, to compare with what Undo puts back.
    const QMap<QString, FileOnDisk> inboxBefore = filesIn(dir("Personal/INBOX"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // Only Lunch stays, matching no rule.
    ASSERT_EQ(filesIn(dir("Personal/INBOX")).size(), 1);
    const QMap<QString, FileOnDisk> receipts = filesIn(dir("Personal/Receipts"));
    const QMap<QString, FileOnDisk> travel = filesIn(dir("Personal/Travel"));
    // The four filed messages are spread over both targets, two in each.
    ASSERT_EQ(receipts.size() + travel.size(), 4);
    // Kept so that declining the undo can be checked to leave the status as it was.
    const QString generalAfterRun = generalStatus();

    // No: nothing moves, nothing changes in the window.
    prompter.answers = { false };
    triggerAction(QStringLiteral("mActionsUndo"));
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.at(0).kind, ScriptedPrompter::Kind::Question);
    EXPECT_EQ(prompter.shown.at(0).title, AppTitle);
    // The time of the pass varies between runs, so it is matched by pattern; the count of 4 and
    // the folder name are fixed.
    const QRegularExpression question(QStringLiteral(
        "^Are you sure you want to undo the last filing run\\?\r\n\r\nThe last filing pass \\(Inbox, "
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\) filed 4 messages; each one still where it was filed goes "
        "back to the Inbox folder\\.$"));
    EXPECT_TRUE(question.match(prompter.shown.at(0).text).hasMatch())
        << prompter.shown.at(0).text.toStdString();
    // Both target snapshots are unchanged after No.
    EXPECT_EQ(filesIn(dir("Personal/Receipts")), receipts);
    EXPECT_EQ(filesIn(dir("Personal/Travel")), travel);
    EXPECT_EQ(caption(ListKind::Inbox), QStringLiteral(" Inbox Messages Filed "));
    EXPECT_EQ(generalStatus(), generalAfterRun);

    // Yes: every message is back in the Inbox with its name, bytes and arrival time.
    prompter.answers = { true };
    triggerAction(QStringLiteral("mActionsUndo"));
    // Only the question was shown; a successful undo shows no further message box.
    ASSERT_EQ(prompter.shown.size(), 2);
    // The whole snapshot matches: same keys (subfolder and name), same bytes and same modification
    // times.
    EXPECT_EQ(filesIn(dir("Personal/INBOX")), inboxBefore);
    EXPECT_TRUE(filesIn(dir("Personal/Receipts")).isEmpty());
    EXPECT_TRUE(filesIn(dir("Personal/Travel")).isEmpty());
    EXPECT_EQ(caption(ListKind::Inbox), QStringLiteral(" Inbox Messages Put Back "));
    // Put-back lines follow the order in which the run filed the messages, then the total.
    EXPECT_EQ(lines(ListKind::Inbox),
        QStringList({ QStringLiteral("Put back: Alice Sender ~ Invoice 0"),
            QStringLiteral("Put back: Alice Sender ~ Trip to Oslo"),
            QStringLiteral("Put back: Alice Sender ~ Invoice 1"),
            QStringLiteral("Put back: Alice Sender ~ Trip to Rome"),
            QStringLiteral("4 Messages Were Put Back") }));
    EXPECT_TRUE(generalStatus().startsWith(QStringLiteral("Last Filing Run Undone @ ")))
        << generalStatus().toStdString();
    EXPECT_EQ(filingStatus(), QStringLiteral("4 Messages Were Put Back"));

    // A second undo asks nothing and says the pass was undone already.
    triggerAction(QStringLiteral("mActionsUndo"));
    ASSERT_EQ(prompter.shown.size(), 3);
    EXPECT_EQ(prompter.shown.at(2).kind, ScriptedPrompter::Kind::Information);
    EXPECT_EQ(prompter.shown.at(2).title, AppTitle);
    // Two 16-character time stamps: the first for the pass, the second for when it was undone.
    const QRegularExpression undone(QStringLiteral(
        "^The last filing pass \\(Inbox, [-0-9: ]{16}\\) was undone already \\([-0-9: ]{16}\\)\\.$"));
    EXPECT_TRUE(undone.match(prompter.shown.at(2).text).hasMatch())
        << prompter.shown.at(2).text.toStdString();
    EXPECT_EQ(filesIn(dir("Personal/INBOX")), inboxBefore);
}

TEST_F(PreviewUndoCheckTest, UndoWithNoPassToUndoSaysSoAndAsksNothing)
{
    addInboxRules();
    // Matches no rule, so the run below moves nothing.
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Lunch"), true);
    startWindow();
    // A run that moved nothing leaves nothing to undo either.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // Asked twice to show that the answer does not change on a repeat; the prompter record is
    // cleared each time so the new message is at index 0.
    for (int attempt = 0; attempt < 2; ++attempt) {
        prompter.shown.clear();
        triggerAction(QStringLiteral("mActionsUndo"));
        ASSERT_EQ(prompter.shown.size(), 1);
        EXPECT_EQ(prompter.shown.at(0).kind, ScriptedPrompter::Kind::Information);
        EXPECT_EQ(prompter.shown.at(0).text, QStringLiteral("There is no filing pass to undo."));
        EXPECT_EQ(prompter.shown.at(0).title, AppTitle);
    }
    // The single message never left the Inbox.
    EXPECT_EQ(filesIn(dir("Personal/INBOX")).size(), 1);
}

TEST_F(PreviewUndoCheckTest, UndoLeavesAMessageMovedSinceAndNamesIt)
{
    addInboxRules();
    // Both messages are read and match a rule, so the run files both.
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice 0"), true);
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Trip to Oslo"), true);
    frmMain& w = startWindow();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // The user moves the filed trip on to another folder.
    const QMap<QString, FileOnDisk> travel = filesIn(dir("Personal/Travel"));
    ASSERT_EQ(travel.size(), 1);
    // A key such as "cur/NAME"; the same key is used as a path below, inside both Personal/Travel
    // and Personal/Elsewhere.
    const QString& tripName = travel.firstKey();
    // Renamed inside the disk so the message keeps its bytes but is no longer where the pass filed
    // it.
    ASSERT_TRUE(
        QFile::rename(dir("Personal/Travel") + u'/' + tripName, dir("Personal/Elsewhere") + u'/' + tripName));
    // Undo from the Sent Items display shows the Inbox panel, whose pass it undoes.
    triggerAction(QStringLiteral("mDisplayRules"));
    // 1 is the Sent Items display, as set by the entry above.
    ASSERT_EQ(w.messageFolder(), 1);

    prompter.answers = { true };
    triggerAction(QStringLiteral("mActionsUndo"));
    // After the undo, the window shows the Inbox display again.
    EXPECT_EQ(w.messageFolder(), 0);
    const QStringList shown = lines(ListKind::Inbox);
    // One put-back line, one left line and the total.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.at(0), QStringLiteral("Put back: Alice Sender ~ Invoice 0"));
    // Named by its line, as the window listed it, and the folder it was filed to.
    EXPECT_EQ(shown.at(1),
        QStringLiteral("Left: Alice Sender ~ Trip to Oslo: no longer in Personal/Travel (moved or deleted "
                       "since), left alone"));
    EXPECT_EQ(shown.at(2), QStringLiteral("1 Messages Were Put Back"));
    // The status label, unlike the panel's total line, also counts the message left behind.
    EXPECT_EQ(filingStatus(), QStringLiteral("1 Messages Were Put Back, 1 Left"));
    EXPECT_TRUE(generalStatus().startsWith(QStringLiteral("Last Filing Run Undone @ ")));
    EXPECT_EQ(filesIn(dir("Personal/INBOX")).size(), 1);
    // The moved message is untouched and stays the only file in Personal/Elsewhere.
    EXPECT_EQ(filesIn(dir("Personal/Elsewhere")).keys(), QStringList({ tripName }));
}

// The rule check's one rule for each kind of fault, as the Inbox list; returns what the check says.
QString addFaultyInboxRules(RuleDatabase& database, const QString& appFolder)
{
    // The three folder names give the faulty rules existing targets and a missing one.
    const FaultyRules faulty = faultyRules(QStringLiteral("Personal/Receipts"),
        QStringLiteral("Personal/Travel"), QStringLiteral("Personal/Gone"));
    // Each rule goes in at its own position, in the order faultyRules gives them.
    for (int i = 0; i < faulty.rules.size(); ++i)
        addRule(database, ListKind::Inbox, faulty.rules.at(i), i);
    // The rule named "Sleeping" is made inactive straight in the database after it is added.
    RawDatabase(AppFolder(appFolder).ruleDatabaseFile()).deactivate(QStringLiteral("Sleeping"));
    // The findings joined by newlines, which a check report is expected to equal exactly.
    return faulty.findings.join(u'\n');
}

TEST_F(PreviewUndoCheckTest, EachRuleMenuChecksItsOwnListInADialog)
{
    const QString faultyReport = addFaultyInboxRules(*database, appFolder);
    // One valid Sent Items rule, so the Sent Items check has nothing to report.
    addRule(*database, ListKind::SentItems,
        subjectRule(QStringLiteral("Team"), QStringLiteral("Personal/Receipts"), QStringLiteral("Plan")), 0);
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice 1"), true);
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice 2"), true);
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Lunch"), true);
    addMessage(QStringLiteral("Personal/Sent"), QStringLiteral("Plan for May"), true);
    // Messages are present in both folders, though the check dialogs are expected to report only
    // on the rules.
    startWindow();

    const CheckDialogSeen inbox = checkFromMenu(ListKind::Inbox);
    ASSERT_TRUE(inbox.opened);
    EXPECT_EQ(inbox.title, QStringLiteral("Check Inbox Filing Rules"));
    EXPECT_EQ(inbox.summary, QStringLiteral("7 problems found in the Inbox filing rules:"));
    EXPECT_EQ(inbox.report, faultyReport);
    EXPECT_TRUE(inbox.readOnly);
    EXPECT_TRUE(inbox.closedByButton);
    // No modal dialog is left open after the helper returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The check reports in its own dialog and shows no message box.
    EXPECT_TRUE(prompter.shown.isEmpty());

    // The Sent Items check is run with that panel on display.
    triggerAction(QStringLiteral("mDisplayRules"));
    const CheckDialogSeen sent = checkFromMenu(ListKind::SentItems);
    ASSERT_TRUE(sent.opened);
    EXPECT_EQ(sent.title, QStringLiteral("Check Sent Items Filing Rules"));
    EXPECT_EQ(sent.summary, QStringLiteral("Nothing is wrong with the Sent Items filing rules."));
    EXPECT_EQ(sent.report, QStringLiteral("nothing wrong"));
}

TEST_F(PreviewUndoCheckTest, CheckReadsTheRulesWhenThePanelShowsAFilingLog)
{
    const QString faultyReport = addFaultyInboxRules(*database, appFolder);
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice 1"), true);
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Invoice 2"), true);
    addMessage(QStringLiteral("Personal/INBOX"), QStringLiteral("Lunch"), true);
    startWindow();
    // Puts the preview lines in the panel, so the check starts from a panel that is not a rule
    // list.
    triggerAction(QStringLiteral("mActionsPreview"));
    ASSERT_FALSE(caption(ListKind::Inbox).contains(QStringLiteral("When")));

    const CheckDialogSeen seen = checkFromMenu(ListKind::Inbox);
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.report, faultyReport);
    // The check also brings back the rule list in the panel, eight lines here.
    EXPECT_TRUE(caption(ListKind::Inbox).contains(QStringLiteral("When")));
    EXPECT_EQ(lines(ListKind::Inbox).size(), 8);

    // A folder that cannot be found is a finding of its own; the rules' findings stay.
    settings->setValue(keys::InboxFolder, QStringLiteral("Personal/Gone"));
    const CheckDialogSeen lost = checkFromMenu(ListKind::Inbox);
    // section(u'\n', 0, 5) keeps fields 0 to 5, the first six lines of the report, which must
    // still lead the new report.
    EXPECT_TRUE(lost.report.startsWith(faultyReport.section(u'\n', 0, 5)));
    EXPECT_TRUE(lost.report.contains(QStringLiteral("Personal/Gone")));
}

} // namespace

} // namespace kx::test
