/*
 * Tests the main window's filing rule panels through the MainWindowTest fixture, driving real
 * widgets by object name and checking the window, its labels and menus, and the rule database.
 * Each test calls addStandardRules before startWindow so the window loads those rules as it opens;
 * a few then change the database behind it to prove that a reload or a save follows. The fixture's
 * prompter records every message and answers questions from a queue, and ruleDialogs records each
 * rule dialog request while ruleDialogAction stands in for what the user does in the dialog. The
 * standard rules give three Inbox lines (Receipts, Dormant, Everything) and two Sent Items rules
 * (Clients, Team).
 */
#include "MainWindowFixture.h"
#include "app/Settings.h"
#include "ui/main/MainWindowHooks.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace kx::test {

namespace {

using ui::frmMain;

// The text the prompter must show when an Inbox menu entry needs a selected rule and none is
// selected.
const QString InboxSelection
    = QStringLiteral("You must first select one of the existing Inbox filing rules.");
const QString SentItemsSelection
    = QStringLiteral("You must first select one of the existing Sent Items filing rules.");

TEST_F(MainWindowTest, TheDisplaySwitchShowsTheSentItemsPanelInTheInboxPanelsPlace)
{
    addStandardRules();
    frmMain& w = startWindow();
    // A rule added behind the window's back shows once the switch reloads the list.
    addRule(*database, ListKind::SentItems,
        makeRule(QStringLiteral("Late"), QStringLiteral("Personal/Receipts")), 5);

    // Triggering mDisplayRules is the display switch; it swaps the shown panel and reloads the
    // list it shows.
    triggerAction(QStringLiteral("mDisplayRules"));
    auto* inboxFrame = child<QGroupBox>(QStringLiteral("fmeInboxFiling"));
    auto* sentFrame = child<QGroupBox>(QStringLiteral("fmeSentItems"));
    EXPECT_FALSE(inboxFrame->isVisible());
    EXPECT_TRUE(sentFrame->isVisible());
    // The Sent Items frame is placed exactly where the Inbox frame sat, so the two panels share
    // one spot on screen.
    EXPECT_EQ(sentFrame->geometry(), inboxFrame->geometry());
    EXPECT_FALSE(child<QMenu>(QStringLiteral("mInboxFilingRules"))->menuAction()->isVisible());
    EXPECT_TRUE(child<QMenu>(QStringLiteral("mSentItemsFilingRules"))->menuAction()->isVisible());
    EXPECT_EQ(child<QAction>(QStringLiteral("mDisplayRules"))->text(),
        QStringLiteral("Display Inbox Filing Rules"));
    // command(12) is the filing button, whose caption follows whichever list is displayed.
    EXPECT_EQ(command(12)->text(), QStringLiteral("File Sent Items Messages"));
    // messageFolder is 1 while Sent Items is displayed and 0 while Inbox is.
    EXPECT_EQ(w.messageFolder(), 1);
    // 3 lines are the two standard Sent Items rules plus "Late", added after the window started,
    // so the switch must have reloaded the list.
    EXPECT_EQ(lines(ListKind::SentItems).size(), 3);
    // The menu title carries the line count, here (3).
    EXPECT_EQ(child<QMenu>(QStringLiteral("mSentItemsFilingRules"))->title(),
        QStringLiteral("&Sent Items Filing Rules (3)"));

    // The Inbox Display Filing Rules button switches back and takes the list's colour.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules")), Qt::LeftButton);
    EXPECT_EQ(w.messageFolder(), 0);
    EXPECT_TRUE(inboxFrame->isVisible());
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->text(),
        QStringLiteral("Filing Rules Displayed"));
    EXPECT_EQ(ui::backColour(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))),
        list(ListKind::Inbox)->palette().color(QPalette::Base));
    // The button of the list not displayed falls back to plain grey.
    EXPECT_EQ(ui::backColour(child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules"))),
        QColor(0xE0, 0xE0, 0xE0));
    // Once Inbox is shown again, the switch's caption offers Sent Items instead.
    EXPECT_EQ(child<QAction>(QStringLiteral("mDisplayRules"))->text(),
        QStringLiteral("Display Sent Items Filing Rules"));
}

TEST_F(MainWindowTest, ClickingALineSelectsItsRuleAndClearsTheOtherList)
{
    addStandardRules();
    frmMain& w = startWindow();
    // A status text is set first so the test can see that the line click clears it.
    w.SetGeneralStatus(QStringLiteral("Something"));

    clickLine(ListKind::Inbox, QStringLiteral("Dormant"));
    // The click stores the rule's id in the window's rule lists, not only the highlight.
    EXPECT_EQ(w.ruleLists().SelectedInboxRuleID, dormantId);
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblGeneralStatus"))->text(), QString());
    // An inactive line turns both toggle captions to "Activate Filing Rule"; an active one back.
    EXPECT_EQ(command(13)->text(), QStringLiteral("Activate Filing Rule"));
    EXPECT_EQ(child<QAction>(QStringLiteral("mInboxFilingRulesRemove"))->text(),
        QStringLiteral("Activate Filing Rule"));
    // Receipts is an active rule, so both captions turn back to "Deactivate Filing Rule".
    clickLine(ListKind::Inbox, QStringLiteral("Receipts"));
    EXPECT_EQ(command(13)->text(), QStringLiteral("Deactivate Filing Rule"));
    EXPECT_EQ(child<QAction>(QStringLiteral("mInboxFilingRulesRemove"))->text(),
        QStringLiteral("Deactivate Filing Rule"));

    // A line of the other list ends the Inbox selection without running the Inbox click.
    triggerAction(QStringLiteral("mDisplayRules"));
    clickLine(ListKind::SentItems, QStringLiteral("Clients"));
    EXPECT_EQ(w.ruleLists().SelectedSentItemsRuleID, clientsId);
    // -1 means no Inbox rule is selected any more.
    EXPECT_EQ(w.ruleLists().SelectedInboxRuleID, -1);
    EXPECT_TRUE(list(ListKind::Inbox)->selectedItems().isEmpty());
    // The toggle caption now follows Clients, which is active.
    EXPECT_EQ(command(13)->text(), QStringLiteral("Deactivate Filing Rule"));
    // No click muting is left in place once the selection change has finished.
    EXPECT_FALSE(w.listClicksMuted());
}

TEST_F(MainWindowTest, TheToggleButtonSwitchesTheRuleAndStoresIt)
{
    addStandardRules();
    startWindow();
    clickLine(ListKind::Inbox, QStringLiteral("Dormant"));
    // command(13) is the activate/deactivate toggle; with inactive Dormant selected it activates
    // it.
    QTest::mouseClick(command(13), Qt::LeftButton);
    // Dormant is the second Inbox line, index 1, and now carries the prefix that active lines
    // show.
    EXPECT_TRUE(lines(ListKind::Inbox).at(1).startsWith(QStringLiteral("\u00D6-Dormant")));
    EXPECT_EQ(command(13)->text(), QStringLiteral("Deactivate Filing Rule"));
    // The change reaches the database at once, with no separate save.
    EXPECT_EQ(database->ruleById(dormantId)->FilingRuleActive, true);
}

TEST_F(MainWindowTest, MenuEntriesCheckTheSelectionEachInTheirOwnWay)
{
    addStandardRules();
    startWindow();
    // One row per menu entry: the action's object name, which list it belongs to, and the message
    // it must show.
    struct Case
    {
        const char* entry;
        bool sentItems;
        QString message; // empty: nothing shown
    };
    // Nothing is highlighted and nothing selected.
    const QList<Case> cases {
        { "mInboxFilingRulesReview", false, InboxSelection },
        { "mInboxFilingRulesMoveUp", false, InboxSelection },
        { "mInboxFilingRulesMoveDown", false, InboxSelection },
        { "mInboxFilingRulesRemove", false, QString() },
        { "mSentItemsFilingRulesReview", true, QString() },
        { "mSentItemsFilingRulesMoveUp", true, QString() },
        { "mSentItemsFilingRulesMoveDown", true, QString() },
        { "mSentItemsFilingRulesRemove", true, QString() },
        { "mSentItemsFilingRulesDelete", true, QString() },
        { "mInboxFilingRulesDelete", false, InboxSelection },
    };
    for (const Case& c : cases) {
        // Names the entry in any failure message so a failing row can be found.
        SCOPED_TRACE(c.entry);
        // Cleared for each row so only that entry's messages are counted.
        prompter.shown.clear();
        triggerAction(QLatin1String(c.entry));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompter.shown.isEmpty());
        } else {
            // ASSERT stops the row before at(0) is read on an empty list.
            ASSERT_EQ(prompter.shown.size(), 1);
            EXPECT_EQ(prompter.shown.at(0).text, c.message);
            EXPECT_EQ(prompter.shown.at(0).title, QStringLiteral("Kestrix v2.00"));
        }
    }
    // With nothing selected, no entry may open a rule dialog.
    EXPECT_TRUE(ruleDialogs.isEmpty());
}

TEST_F(MainWindowTest, ReviewOpensTheSelectedRuleEvenAfterAReloadClearedTheHighlight)
{
    addStandardRules();
    frmMain& w = startWindow();
    clickLine(ListKind::Inbox, QStringLiteral("Everything"));
    // Clicking the Inbox display button reloads the list, which removes the highlight while the
    // stored selection stays.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules")), Qt::LeftButton);
    EXPECT_TRUE(list(ListKind::Inbox)->selectedItems().isEmpty());

    // The dialog changes the rule's title; the window shows it after the dialog closed.
    ruleDialogAction = [this](const ui::RuleDialogRequest& request) {
        // Runs while the dialog counts as open and renames the rule in the database, as an edit in
        // the dialog would.
        FilingRule rule = *database->ruleById(request.ruleId);
        rule.FilingRuleTitle = QStringLiteral("Everything else");
        database->saveRule(request.kind, rule, 0);
    };
    // command(1) is the Review button; it must still open Everything, found from the stored id.
    QTest::mouseClick(command(1), Qt::LeftButton);
    ASSERT_EQ(ruleDialogs.size(), 1);
    EXPECT_EQ(ruleDialogs.at(0).kind, ListKind::Inbox);
    EXPECT_EQ(ruleDialogs.at(0).mode, QStringLiteral("Edit"));
    // lastId is the id of the Everything rule clicked above.
    EXPECT_EQ(ruleDialogs.at(0).ruleId, lastId);
    EXPECT_EQ(w.ruleDialogMode(), QStringLiteral("Edit"));
    // The reload after the dialog shows the new title at the same position, index 2.
    EXPECT_TRUE(lines(ListKind::Inbox).at(2).startsWith(QStringLiteral("\u00D6-Everything else (WC)")));
    EXPECT_TRUE(list(ListKind::Inbox)->selectedItems().isEmpty());
    // The stored selection survives both the reload and the dialog.
    EXPECT_EQ(w.ruleLists().SelectedInboxRuleID, lastId);
}

TEST_F(MainWindowTest, AddOpensTheDialogForANewRuleAndShowsItAfterwards)
{
    addStandardRules();
    frmMain& w = startWindow();
    clickLine(ListKind::Inbox, QStringLiteral("Receipts"));
    // Stands in for the user saving a new rule in the Add dialog.
    ruleDialogAction = [this](const ui::RuleDialogRequest& request) {
        addRule(*database, request.kind,
            makeRule(QStringLiteral("Fresh"), QStringLiteral("Personal/Receipts")), 12001);
    };
    triggerAction(QStringLiteral("mInboxFilingRulesNew"));
    ASSERT_EQ(ruleDialogs.size(), 1);
    EXPECT_EQ(ruleDialogs.at(0).mode, QStringLiteral("Add"));
    // An Add request carries -1 as its rule id since no rule exists yet.
    EXPECT_EQ(ruleDialogs.at(0).ruleId, -1);
    // Adding drops the earlier Receipts selection.
    EXPECT_EQ(w.ruleLists().SelectedInboxRuleID, -1);
    // 4 lines are the three standard Inbox rules plus "Fresh", which is listed last.
    EXPECT_EQ(lines(ListKind::Inbox).size(), 4);
    EXPECT_TRUE(lines(ListKind::Inbox).last().contains(QStringLiteral("Fresh")));

    // Double-clicking a line opens the dialog on that rule.
    doubleClickLine(ListKind::Inbox, QStringLiteral("Fresh"));
    ASSERT_EQ(ruleDialogs.size(), 2);
    EXPECT_EQ(ruleDialogs.at(1).mode, QStringLiteral("Edit"));
    EXPECT_NE(ruleDialogs.at(1).ruleId, -1);
}

TEST_F(MainWindowTest, MovingARuleUsesItsTimesBoxAndRefusesText)
{
    addStandardRules();
    startWindow();
    clickLine(ListKind::Inbox, QStringLiteral("Receipts"));
    // cboTimes(0) is the Inbox list's Times box, giving how many places to move.
    child<QComboBox>(QStringLiteral("cboTimes(0)"))->setCurrentText(QStringLiteral("abc"));
    // command(3) moves the selected rule down; with "abc" it must refuse and leave the order
    // alone.
    QTest::mouseClick(command(3), Qt::LeftButton);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.at(0).text, QStringLiteral("Must be numeric!"));
    EXPECT_TRUE(lines(ListKind::Inbox).at(0).contains(QStringLiteral("Receipts")));

    // Moving Receipts 3 places down from the first of three lines ends on the last line, index 2,
    // and the stored order follows.
    child<QComboBox>(QStringLiteral("cboTimes(0)"))->setCurrentText(QStringLiteral("3"));
    QTest::mouseClick(command(3), Qt::LeftButton);
    EXPECT_TRUE(lines(ListKind::Inbox).at(2).contains(QStringLiteral("Receipts")));
    EXPECT_EQ(database->listInOrder(ListKind::Inbox).last().FilingRuleID, receiptsId);
}

TEST_F(MainWindowTest, TheRightButtonPopsTheRuleMenuAndKeepsTheSelection)
{
    addStandardRules();
    frmMain& w = startWindow();
    clickLine(ListKind::Inbox, QStringLiteral("Receipts"));
    // A right click on another line pops the menu without changing the selection.
    clickLine(ListKind::Inbox, QStringLiteral("Everything"), Qt::RightButton);
    auto* menu = child<QMenu>(QStringLiteral("mInboxFilingRules"));
    // QTRY_VERIFY waits, since the menu may appear only after pending events are handled.
    QTRY_VERIFY(menu->isVisible());
    // The selection stays on Receipts, not on the line under the right click.
    EXPECT_EQ(w.ruleLists().SelectedInboxRuleID, receiptsId);
    ASSERT_EQ(list(ListKind::Inbox)->selectedItems().size(), 1);
    EXPECT_TRUE(list(ListKind::Inbox)->selectedItems().first()->text().contains(QStringLiteral("Receipts")));
    menu->close();
}

TEST_F(MainWindowTest, TheMenuKeyAndShiftF10PopTheRuleMenuUnderTheHighlightedLine)
{
    addStandardRules();
    frmMain& w = startWindow();
    // The window must be active so key clicks reach the focused list.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = { { Qt::Key_Menu, Qt::NoModifier }, { Qt::Key_F10, Qt::ShiftModifier } };
    for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        // Sent Items is run second, after the switch makes its panel visible.
        if (kind == ListKind::SentItems)
            triggerAction(QStringLiteral("mDisplayRules"));
        auto* menu = child<QMenu>(kind == ListKind::Inbox ? QStringLiteral("mInboxFilingRules")
                                                          : QStringLiteral("mSentItemsFilingRules"));
        const QString line = kind == ListKind::Inbox ? QStringLiteral("Receipts") : QStringLiteral("Clients");
        clickLine(kind, line);
        // Remembered to prove that the keys leave the selection alone.
        const qint32 selected = w.ruleLists().selectedRuleId(kind);
        for (const auto& k : keys) {
            SCOPED_TRACE(int(k.key));
            QWidget* focus = QApplication::focusWidget();
            // The line click must have left focus on the list, so the keys go to it.
            ASSERT_EQ(focus, list(kind));
            QTest::keyClick(focus, k.key, k.modifiers);
            QTRY_VERIFY(menu->isVisible());
            // At the highlighted line's left edge (above or below it as the screen has room),
            // which stays highlighted and selected.
            const QRect at = list(kind)->visualItemRect(list(kind)->selectedItems().value(0));
            // Only x is compared, since the menu may open above or below the line depending on
            // screen room.
            EXPECT_EQ(menu->pos().x(), list(kind)->viewport()->mapToGlobal(at.bottomLeft()).x());
            EXPECT_EQ(w.ruleLists().selectedRuleId(kind), selected);
            EXPECT_TRUE(list(kind)->selectedItems().value(0)->text().contains(line));
            // Closing the menu and waiting for it to hide, then reactivating the window, readies
            // the next key.
            menu->close();
            QTRY_VERIFY(!menu->isVisible());
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        }
    }
    // F10 alone is no menu key for the list.
    QTest::keyClick(list(ListKind::SentItems), Qt::Key_F10);
    // Without Shift, F10 must not pop the menu.
    EXPECT_FALSE(child<QMenu>(QStringLiteral("mSentItemsFilingRules"))->isVisible());
}

TEST_F(MainWindowTest, TheDeleteKeyIsConsumedAndStartsTheDeleteCommand)
{
    addStandardRules();
    // Deleting Team and Clients leaves the Sent Items list empty.
    database->deleteRule(teamId);
    database->deleteRule(clientsId);
    frmMain& w = startWindow();

    triggerAction(QStringLiteral("mDisplayRules"));
    list(ListKind::SentItems)->setFocus();
    // Delete on an empty list only reports that there is nothing to delete.
    QTest::keyClick(list(ListKind::SentItems), Qt::Key_Delete);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.at(0).text, QStringLiteral("There are no Sent Items filing rules to delete."));

    // In the Inbox list: confirmed with Yes, the rule goes and the others are renumbered.
    triggerAction(QStringLiteral("mDisplayRules"));
    clickLine(ListKind::Inbox, QStringLiteral("Dormant"));
    prompter.shown.clear();
    // The queued answer is Yes to the confirmation that follows.
    prompter.answers = { true };
    QTest::keyClick(list(ListKind::Inbox), Qt::Key_Delete);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.at(0).text,
        QStringLiteral("Are you sure you want to delete the selected Inbox filing rule?"));
    // Two Inbox lines remain out of three.
    EXPECT_EQ(lines(ListKind::Inbox).size(), 2);
    EXPECT_FALSE(database->ruleById(dormantId).has_value());
    // The deleted rule's id is no longer held as the selection.
    EXPECT_EQ(w.ruleLists().SelectedInboxRuleID, -1);
}

TEST_F(MainWindowTest, DispatcherIndicesWithoutAButtonOnlyClearTheStatusLines)
{
    addStandardRules();
    frmMain& w = startWindow();
    // Indices 8 to 11 have no button; the dispatcher must only blank both status lines for them.
    for (int index : { 8, 9, 10, 11 }) {
        w.SetGeneralStatus(QStringLiteral("General"));
        child<QLabel>(QStringLiteral("lblFilingStatus"))->setText(QStringLiteral("Filing"));
        // The dispatcher is called directly, since no widget exists to click.
        w.cmdInboxFiling_Click(index);
        EXPECT_EQ(child<QLabel>(QStringLiteral("lblGeneralStatus"))->text(), QString());
        EXPECT_EQ(child<QLabel>(QStringLiteral("lblFilingStatus"))->text(), QString());
    }
    // None of these indices may show a message or open a dialog.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(ruleDialogs.isEmpty());
}

TEST_F(MainWindowTest, SaveAllFilingRulesStoresBothLists)
{
    addStandardRules();
    startWindow();
    clickLine(ListKind::Inbox, QStringLiteral("Receipts"));
    QTest::mouseClick(command(13), Qt::LeftButton); // stores at once
    // Change the database behind the window's back; the save puts the window's state back.
    RawDatabase(AppFolder(appFolder).ruleDatabaseFile())
        .exec(QStringLiteral("UPDATE FilingRules SET FilingRuleActive = 1, FilingRuleSequenceNumber = 50"));
    // Saving writes the window's own state back over the raw change.
    triggerAction(QStringLiteral("mActionsSaveFilingRules"));
    EXPECT_EQ(database->ruleById(receiptsId)->FilingRuleActive, false);
    // Dormant stays inactive because the window still holds it so.
    EXPECT_EQ(database->ruleById(dormantId)->FilingRuleActive, false);
    // Clients is the first Sent Items rule, so saving gives it sequence number 1 instead of 50.
    EXPECT_EQ(database->ruleById(clientsId)->FilingRuleSequenceNumber, 1);
    // The save must remove any cursor override it set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

} // namespace kx::test
