/*
 * Drives the main window's filing run through its own widgets. The fixture stores an Inbox and a
 * Sent Items location and adds one Inbox rule that files messages whose subject matches "Invoice"
 * into Personal/Receipts. Helpers put test messages into mail folders, and each test clicks
 * buttons or triggers actions. It then checks the panel lines, status labels, stored settings, the
 * rule database and message counts per folder. Results are checked right after the starting click,
 * so anything meant to act during a run, or inside a modal dialog, is queued first on a zero-delay
 * timer that fires from the event loop turning inside that click.
 */
#include "MainWindowFixture.h"
#include "app/StopSignals.h"
#include "filing/FilingJournal.h"
#include "ui/main/MainWindowStart.h"
#include "ui/main/frmConfigureKX.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <csignal>
#include <optional>

namespace kx::test {

namespace {

using ui::frmMain;

// Fixture shared by every test here; SetUp runs before startWindow, so the window reads these
// locations and the single rule when it starts.
class WindowFilingTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Tests that need another location, such as an empty Inbox one, overwrite it after SetUp
        // but before startWindow.
        settings->setValue(keys::InboxFolder, QStringLiteral("Personal/INBOX"));
        settings->setValue(keys::SentItemsFolder, QStringLiteral("Personal/Sent"));
        FilingRule invoices = makeRule(QStringLiteral("Invoices"), QStringLiteral("Personal/Receipts"));
        invoices.Subject.Condition = 1;
        invoices.Subject.Value = QStringLiteral("Invoice");
        // Added at position 0, so it is the only Inbox rule; the first test's close checks that
        // exactly this one rule survives.
        addRule(*database, ListKind::Inbox, invoices, 0);
    }

    // Each subject gets its index appended, so addInbox(2, "Invoice") gives "Invoice 0" and
    // "Invoice 1", the names the log lines are matched against.
    void addInbox(int count, const QString& subject, const QString& folder = QStringLiteral("Personal/INBOX"))
    {
        for (int i = 0; i < count; ++i) {
            MessageFields message;
            message.subject = subject + QStringLiteral(" %1").arg(i);
            message.flags = QStringLiteral("S");
            mail.addMessage(folder, message);
        }
    }

    // When the location dialog opens modally, records its texts, browses down to the folder named
    // by the path, one double click per name, and uses it. The dialog's state is recorded in
    // located.
    void locateWhenShown(const QStringList& names)
    {
        // Queued with the window as context so it fires inside the modal dialog's event loop; if
        // no frmConfigureKX is the active modal widget, nothing is recorded and located.opened
        // stays false, which the tests check.
        QTimer::singleShot(0, window.get(), [this, names] {
            auto* dialog = qobject_cast<ui::frmConfigureKX*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            located.opened = true;
            located.whichFolder = dialog->findChild<QLabel*>(QStringLiteral("lblWhichFolder"))->text();
            auto* pathBox = dialog->findChild<QLineEdit*>(QStringLiteral("txtFolderToManage"));
            located.pathAtOpening = pathBox->text();
            // Browse is clicked before the folder list is searched.
            QTest::mouseClick(
                dialog->findChild<QPushButton*>(QStringLiteral("cmdBrowseManage")), Qt::LeftButton);
            auto* folders = dialog->findChild<QListWidget*>(QStringLiteral("FolderList"));
            for (const QString& name : names) {
                // A name not in the list ends the walk, so the chosen path stays at the last
                // folder reached.
                const QList<QListWidgetItem*> found = folders->findItems(name, Qt::MatchExactly);
                if (found.isEmpty())
                    break;
                // A click and then a double click at the item's centre, in viewport coordinates,
                // both go to the viewport where the list receives mouse input.
                const QPoint centre = folders->visualItemRect(found.first()).center();
                QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, centre);
                QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, centre);
            }
            located.pathChosen = pathBox->text();
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdApply")), Qt::LeftButton);
            // If Apply leaves the dialog open, rejecting it ends the modal loop so the action that
            // opened it can return.
            if (dialog->isVisible())
                dialog->reject();
        });
    }

    // Filled by the queued lambda in locateWhenShown and read after the triggering call; tests
    // looping over cases reset it with located = {}.
    struct Located
    {
        bool opened = false;
        QString whichFolder;
        QString pathAtOpening;
        QString pathChosen;
    } located;
};

// Two "Invoice" messages match the rule and one "Holiday" message does not.
TEST_F(WindowFilingTest, TheFileMessagesButtonRunsAndShowsTheLogInThePanel)
{
    addInbox(2, QStringLiteral("Invoice"));
    addInbox(1, QStringLiteral("Holiday"));
    frmMain& w = startWindow();

    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // No prompt: the stored location and a rule are present, so the run asks nothing.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->title(),
        QStringLiteral(" Inbox Messages Filed "));
    // Only matching messages are logged, each as a sender ~ subject line followed by an indented
    // destination line; the Holiday message leaves no line.
    EXPECT_EQ(lines(ListKind::Inbox),
        QStringList({ QStringLiteral("Alice Sender ~ Invoice 0"),
            QStringLiteral("    Filed In: Personal/Receipts"), QStringLiteral("Alice Sender ~ Invoice 1"),
            QStringLiteral("    Filed In: Personal/Receipts") }));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblGeneralStatus"))
                    ->text()
                    .startsWith(QStringLiteral("Inbox Processing Completed @ ")));
    EXPECT_EQ(
        child<QLabel>(QStringLiteral("lblFilingStatus"))->text(), QStringLiteral("2 Messages Were Filed"));
    // The status line shows its text whole.
    const auto* general = child<QLabel>(QStringLiteral("lblGeneralStatus"));
    EXPECT_LE(
        QFontMetrics(general->font()).horizontalAdvance(general->text()), general->contentsRect().width());
    // Two moved out, the unmatched one stays in the Inbox.
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/Receipts"))), 2);
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/INBOX"))), 1);
    // Both display buttons offer the rules again; the cancel entry is gone, the timer runs.
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->text(),
        QStringLiteral("Display Filing Rules"));
    EXPECT_FALSE(child<QAction>(QStringLiteral("mActionsCancel"))->isVisible());
    EXPECT_TRUE(child<QTimer>(QStringLiteral("SecTimer"))->isActive());
    EXPECT_FALSE(w.trayPictureBusy());

    // The log's lines are no rules: Review, the moves and the switch, from the buttons and the menu,
    // leave them as they are and ask nothing; closing stores nothing of them.
    const QStringList logLines = lines(ListKind::Inbox);
    clickLine(ListKind::Inbox, QStringLiteral("Invoice 1"));
    // Clicks the command buttons at these indices while a log line is selected; none of them may
    // change the log or open a dialog.
    for (const int index : { 1, 2, 3, 13 })
        QTest::mouseClick(command(index), Qt::LeftButton);
    for (const char* entry : { "mInboxFilingRulesReview", "mInboxFilingRulesMoveUp",
             "mInboxFilingRulesMoveDown", "mInboxFilingRulesRemove" })
        triggerAction(QLatin1String(entry));
    EXPECT_EQ(lines(ListKind::Inbox), logLines);
    EXPECT_TRUE(ruleDialogs.isEmpty());
    EXPECT_TRUE(prompter.shown.isEmpty());
    w.close();
    // The single rule from SetUp is still in the database after the window closes.
    EXPECT_EQ(database->listInOrder(ListKind::Inbox).size(), 1);
}

// A rule selected before the run must not be deleted once the panel shows the log in its place.
TEST_F(WindowFilingTest, DeleteOverAFilingLogDeletesNoRule)
{
    addInbox(1, QStringLiteral("Invoice"));
    startWindow();
    // The rule is selected before the run; the panel then shows the log and the list keeps the focus.
    clickLine(ListKind::Inbox, QStringLiteral("Invoices"));
    list(ListKind::Inbox)->setFocus();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // The rules panel's title contains "When" (see the next test), so its absence shows the log is
    // on display.
    ASSERT_FALSE(
        child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->title().contains(QStringLiteral("When")));
    // Cleared so the check below sees only prompts raised by the two delete attempts.
    prompter.shown.clear();

    // The Delete key as the keyboard sends it, and the menu entry, each answered Yes if asked.
    list(ListKind::Inbox)->setFocus();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, list(ListKind::Inbox));
    // Two Yes answers are queued, so if either attempt asked, the rule would go and the count
    // below would drop to zero.
    prompter.answers = { true, true };
    QTest::keyClick(focus, Qt::Key_Delete);
    triggerAction(QStringLiteral("mInboxFilingRulesDelete"));
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(database->listInOrder(ListKind::Inbox).size(), 1);
}

TEST_F(WindowFilingTest, DisplayFilingRulesPutsTheRulesBackAfterARun)
{
    addInbox(1, QStringLiteral("Invoice"));
    startWindow();
    // This action starts a run like the file button does.
    triggerAction(QStringLiteral("mActionsActiveKX"));
    // One filed message gives two lines: the message and its destination.
    ASSERT_EQ(lines(ListKind::Inbox).size(), 2);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules")), Qt::LeftButton);
    EXPECT_EQ(
        lines(ListKind::Inbox), QStringList({ QStringLiteral("\u00D6-Invoices (S) => Personal/Receipts") }));
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->title().contains(QStringLiteral("When")));
}

TEST_F(WindowFilingTest, ClosingDuringARunStopsItAndClosesWhenItHasEnded)
{
    // 150 messages keep the run going long enough for the queued close to arrive while it is still
    // filing.
    addInbox(150, QStringLiteral("Invoice"));
    frmMain& w = startWindow();
    int closeAsked = 0;
    bool runningWhenAsked = false;
    QTimer::singleShot(0, &w, [&] {
        ++closeAsked;
        runningWhenAsked = w.filing();
        w.close();
    });
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // The queued lambda ran once, from inside the click, while filing was true.
    EXPECT_EQ(closeAsked, 1);
    EXPECT_TRUE(runningWhenAsked);
    // The window hides only after the stopped run ends, so this polls while events are processed.
    QTRY_VERIFY(!w.isVisible());
    EXPECT_TRUE(w.closeRequested());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblGeneralStatus"))
                    ->text()
                    .startsWith(QStringLiteral("Processing Canceled @ ")));
    // Cancelled in the first phase: nothing moved, nothing lost; the settings were written.
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/INBOX"))), 150);
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/Receipts"))), 0);
    EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("0"));
}

// SIGINT, SIGTERM or SIGHUP during a run: the run stops as the cancel stops it, the window
// closes once it has ended, and the program ends with the signal's status.
TEST_F(WindowFilingTest, AStopSignalDuringARunStopsItAndEndsTheProgram)
{
    // Each round builds a fresh window and fresh messages, and the end of the loop clears both
    // folders and the journal.
    for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
        SCOPED_TRACE(signal);
        addInbox(150, QStringLiteral("Invoice"));
        frmMain& w = startWindow();
        StopSignals stops;
        std::optional<int> exitStatus;
        // The exit callback records the status instead of ending the test process.
        ui::endWithSession(w, stops, [&exitStatus](int status) { exitStatus = status; });
        bool runningWhenSent = false;
        QTimer::singleShot(0, &w, [&] {
            runningWhenSent = w.filing();
            ::raise(signal);
        });
        QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
        EXPECT_TRUE(runningWhenSent);
        QTRY_VERIFY(exitStatus.has_value());
        // The status is 128 plus the signal number; with the usual numbering SIGTERM (15) gives
        // 143.
        EXPECT_EQ(*exitStatus, 128 + signal);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(child<QLabel>(QStringLiteral("lblGeneralStatus"))
                        ->text()
                        .startsWith(QStringLiteral("Processing Canceled @ ")));
        // Whatever it moved before it stopped is in a closed journal.
        const int filed = messageCount(mail.folderDir(QStringLiteral("Personal/Receipts")));
        // Messages may have moved before the stop, but the two folders together still hold all
        // 150.
        EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/INBOX"))) + filed, 150);
        const std::optional<FilingJournal> journal
            = readFilingJournal(AppFolder(appFolder).filingJournalFile());
        // No journal file counts as zero moves, so a stop before any move also passes.
        EXPECT_EQ(journal ? int(journal->moves.size()) : 0, filed);
        if (journal) {
            EXPECT_TRUE(journal->ended);
        }
        // Destroys this round's window so startWindow builds a new one.
        window.reset();
        // The next round starts from an empty Inbox and no journal.
        for (const char* folder : { "Personal/INBOX", "Personal/Receipts" }) {
            for (const char* sub : { "/cur", "/new" }) {
                QDir dir(mail.folderDir(QString::fromLatin1(folder)) + QString::fromLatin1(sub));
                for (const QString& name : dir.entryList(QDir::Files))
                    dir.remove(name);
            }
        }
        QFile::remove(AppFolder(appFolder).filingJournalFile());
    }
}

// The run is started from the Actions menu entry, and the queued lambda looks at the window while
// it is filing.
TEST_F(WindowFilingTest, TheCancelEntryShowsDuringARunAndStopsIt)
{
    addInbox(150, QStringLiteral("Invoice"));
    frmMain& w = startWindow();
    bool cancelShown = false;
    bool busyPicture = false;
    QTimer::singleShot(0, &w, [&] {
        cancelShown = child<QAction>(QStringLiteral("mActionsCancel"))->isVisible();
        busyPicture = w.trayPictureBusy();
        // The rule commands wait while the run reads the lists.
        w.cmdInboxFiling_Click(0);
        triggerAction(QStringLiteral("mActionsCancel"));
    });
    triggerAction(QStringLiteral("mActionsActiveKX"));
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(busyPicture);
    EXPECT_TRUE(ruleDialogs.isEmpty());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblGeneralStatus"))
                    ->text()
                    .startsWith(QStringLiteral("Processing Canceled @ ")));
    // Cancelled before any move: nothing reached Receipts.
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/Receipts"))), 0);
    // Unlike closing, cancelling leaves the window shown.
    EXPECT_TRUE(w.isVisible());
    // The run is over: nothing is left to cancel and the tray shows no busy picture.
    EXPECT_FALSE(child<QAction>(QStringLiteral("mActionsCancel"))->isVisible());
    EXPECT_FALSE(child<QAction>(QStringLiteral("mTrayCancel"))->isEnabled());
    EXPECT_FALSE(w.trayPictureBusy());
}

// After a run, every control that names a list names the one whose lines the panel shows.
TEST_F(WindowFilingTest, ARunLeavesTheMenusAndButtonsMatchingThePanelOnShow)
{
    FilingRule dormant = makeRule(QStringLiteral("Dormant"), QStringLiteral("Personal/Receipts"));
    // Added at position 1 after the SetUp rule; the returned id is used to find the row below.
    const qint32 dormantRule = addRule(*database, ListKind::Inbox, dormant, 1);
    // Clears the active flag with SQL straight on the rule database file, so the window starts
    // with an inactive rule.
    RawDatabase(AppFolder(appFolder).ruleDatabaseFile())
        .exec(QStringLiteral("UPDATE FilingRules SET FilingRuleActive = 0 WHERE FilingRuleID = %1")
                  .arg(dormantRule));
    addRule(*database, ListKind::SentItems,
        makeRule(QStringLiteral("All Sent"), QStringLiteral("Personal/Receipts")), 0);
    addInbox(1, QStringLiteral("Invoice"));
    MessageFields sent;
    sent.subject = QStringLiteral("Quote");
    mail.addMessage(QStringLiteral("Personal/Sent"), sent);
    startWindow();
    auto* inboxMenu = child<QMenu>(QStringLiteral("mInboxFilingRules"));
    auto* sentMenu = child<QMenu>(QStringLiteral("mSentItemsFilingRules"));

    // An inactive rule clicked, then the Inbox filed: over the log the toggle offers no
    // activation of a rule it does not show.
    clickLine(ListKind::Inbox, QStringLiteral("Dormant"));
    // Precondition: with the inactive rule selected, the toggle offers activation.
    ASSERT_EQ(command(13)->text(), QStringLiteral("Activate Filing Rule"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    ASSERT_EQ(child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->title(),
        QStringLiteral(" Inbox Messages Filed "));
    // Over the log the toggle falls back to its Deactivate text, and the menu entry below matches
    // it.
    EXPECT_EQ(command(13)->text(), QStringLiteral("Deactivate Filing Rule"));
    EXPECT_EQ(child<QAction>(QStringLiteral("mInboxFilingRulesRemove"))->text(),
        QStringLiteral("Deactivate Filing Rule"));

    // Sent Items filed while the Inbox is on display: its log, its menu and the Display entry go
    // together.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileSentItemsMessages")), Qt::LeftButton);
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("fmeSentItems"))->isVisible());
    // The Sent Items log's first line, in sender ~ subject form, shows that list's run produced
    // its own log.
    EXPECT_EQ(lines(ListKind::SentItems).value(0), QStringLiteral("Bob Receiver ~ Quote"));
    EXPECT_TRUE(sentMenu->menuAction()->isVisible());
    EXPECT_FALSE(inboxMenu->menuAction()->isVisible());
    // The Display entry names the list not on show, here the Inbox.
    EXPECT_EQ(child<QAction>(QStringLiteral("mDisplayRules"))->text(),
        QStringLiteral("Display Inbox Filing Rules"));

    // File > Display leaves the display buttons as their own clicks would.
    triggerAction(QStringLiteral("mDisplayRules"));
    EXPECT_TRUE(inboxMenu->menuAction()->isVisible());
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->text(),
        QStringLiteral("Filing Rules Displayed"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules"))->text(),
        QStringLiteral("Display Filing Rules"));
    // A second trigger switches to the other list, so the two buttons swap captions.
    triggerAction(QStringLiteral("mDisplayRules"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules"))->text(),
        QStringLiteral("Filing Rules Displayed"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->text(),
        QStringLiteral("Display Filing Rules"));

    // Each rule menu keeps its access key after its list has been loaded, and the key opens it.
    EXPECT_EQ(QKeySequence::mnemonic(inboxMenu->title()), QKeySequence(Qt::ALT | Qt::Key_I));
    EXPECT_EQ(QKeySequence::mnemonic(sentMenu->title()), QKeySequence(Qt::ALT | Qt::Key_S));
    ASSERT_TRUE(sentMenu->menuAction()->isVisible());
    // The window must be active and the Sent Items list focused for Alt+S to reach the menu bar.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    list(ListKind::SentItems)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list(ListKind::SentItems));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    // The menu opens through queued events, so this polls.
    QTRY_VERIFY(sentMenu->isVisible());
    // Closed so the popup does not outlive the test.
    sentMenu->close();
}

TEST_F(WindowFilingTest, NoRulesAsksForAFirstRuleAndRunsNothing)
{
    // Empties the rule table before start, so the Inbox has no rules.
    RawDatabase(AppFolder(appFolder).ruleDatabaseFile()).exec(QStringLiteral("DELETE FROM FilingRules"));
    addInbox(1, QStringLiteral("Invoice"));
    startWindow();
    // Yes to the offer of a first rule.
    prompter.answers = { true };
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.at(0).title, QStringLiteral("Filing Rules Required!"));
    EXPECT_EQ(prompter.shown.at(0).text,
        QStringLiteral("There are no Inbox filing rules to apply.  Would you like to create your first Inbox "
                       "filing rule?"));
    ASSERT_EQ(ruleDialogs.size(), 1);
    // The Yes opened the rule dialog in Add mode.
    EXPECT_EQ(ruleDialogs.at(0).mode, QStringLiteral("Add"));
    // The message stays: no run took place.
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/INBOX"))), 1);
}

TEST_F(WindowFilingTest, TheLocateEntriesStoreTheChosenFolderAndEstablishItAtOnce)
{
    mail.addFolder(QStringLiteral("Other/Incoming"));
    mail.addFolder(QStringLiteral("Other/Outgoing"));
    // One row per locate entry: the menu entry, its list and setting key, the dialog's heading,
    // the location stored in SetUp, the names to browse and the folder name expected at the end.
    const struct
    {
        const char* entry;
        ListKind kind;
        SettingKey key;
        const char* whichFolder;
        const char* stored;
        QStringList browse;
        const char* folderName;
    } cases[] = {
        { "mActionsInbox", ListKind::Inbox, keys::InboxFolder, "Locating Your Inbox Folder", "Personal/INBOX",
            { QStringLiteral("Other"), QStringLiteral("Incoming") }, "Incoming" },
        { "mActionsSentItems", ListKind::SentItems, keys::SentItemsFolder, "Locating Your Sent Items Folder",
            "Personal/Sent", { QStringLiteral("Other"), QStringLiteral("Outgoing") }, "Outgoing" },
    };
    frmMain& w = startWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The folder in hand before: the stored one.
        w.session().folders().establish(c.kind);
        ASSERT_NE(w.session().folders().current(c.kind), nullptr);
        located = {};
        // Queued before the trigger because the dialog's modal loop blocks triggerAction until it
        // closes.
        locateWhenShown(c.browse);
        triggerAction(QString::fromLatin1(c.entry));
        EXPECT_TRUE(located.opened);
        EXPECT_EQ(located.whichFolder, QString::fromLatin1(c.whichFolder));
        EXPECT_EQ(located.pathAtOpening, QString::fromLatin1(c.stored));
        // The browsed names joined with '/', e.g. "Other" and "Incoming" give "Other/Incoming", as
        // the path box shows and the setting stores.
        EXPECT_EQ(located.pathChosen, c.browse.join(u'/'));
        EXPECT_EQ(stored(c.key), c.browse.join(u'/'));
        ASSERT_NE(w.session().folders().current(c.kind), nullptr);
        // The folder in hand is named by the last component only.
        EXPECT_EQ(w.session().folders().current(c.kind)->Name(), QString::fromLatin1(c.folderName));
        EXPECT_FALSE(w.session().folders().notFound(c.kind));
    }
    EXPECT_TRUE(prompter.shown.isEmpty());
}

// The Inbox holds one matching message and Other/Incoming holds two.
TEST_F(WindowFilingTest, TheRunAfterANewInboxLocationFilesFromTheNewFolder)
{
    mail.addFolder(QStringLiteral("Other/Incoming"));
    addInbox(1, QStringLiteral("Invoice"));
    addInbox(2, QStringLiteral("Invoice"), QStringLiteral("Other/Incoming"));
    startWindow();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    // The first run files the one message from the stored Personal/INBOX.
    ASSERT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/Receipts"))), 1);

    locateWhenShown({ QStringLiteral("Other"), QStringLiteral("Incoming") });
    triggerAction(QStringLiteral("mActionsInbox"));
    ASSERT_TRUE(located.opened);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Other/Incoming"))), 0);
    // 1 from the first run plus 2 from the second makes 3.
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/Receipts"))), 3);
    // The status counts only the latest run's two messages.
    EXPECT_EQ(
        child<QLabel>(QStringLiteral("lblFilingStatus"))->text(), QStringLiteral("2 Messages Were Filed"));
}

TEST_F(WindowFilingTest, AMissingLocationOffersTheLocationDialogAndTheRunGoesOn)
{
    // An empty Inbox location, set before the window starts.
    settings->setValue(keys::InboxFolder, QString());
    addInbox(2, QStringLiteral("Invoice"));
    startWindow();
    // Yes to the location prompt; the dialog it opens is driven by the queued lambda.
    prompter.answers = { true };
    locateWhenShown({ QStringLiteral("Personal"), QStringLiteral("INBOX") });
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.at(0).title, QStringLiteral("Inbox Location Required!"));
    EXPECT_TRUE(located.opened);
    // With no location stored, the path box opens empty.
    EXPECT_EQ(located.pathAtOpening, QString());
    EXPECT_EQ(stored(keys::InboxFolder), QStringLiteral("Personal/INBOX"));
    // After the location was chosen, the same run went on and filed both messages.
    EXPECT_EQ(messageCount(mail.folderDir(QStringLiteral("Personal/Receipts"))), 2);
}

} // namespace

} // namespace kx::test
