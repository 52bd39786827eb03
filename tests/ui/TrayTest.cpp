/*
 * Tests the main window's tray commands, its startup-entry toggle and the toolbar exit button
 * through the MainWindowTest fixture. setTrayAvailability replaces the check for a notification
 * area, so both the refused path and the hide-and-restore path run on any test machine. Tray
 * clicks are simulated by emitting the icon's activated signal. The window's visibility, the
 * icon's visibility and tooltip, and the status label are read after each step. Toolbar buttons
 * are found as "Image1(n)" tool buttons, and their effect on stored data is checked through the
 * rule database and the settings.
 */
#include "MainWindowFixture.h"
#include "app/UserSettings.h"

#include <QLabel>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace kx::test {

namespace {

using ui::frmMain;

TEST_F(MainWindowTest, WithoutANotificationAreaTheTrayCommandsLeaveTheWindowShown)
{
    addStandardRules();
    frmMain& w = startWindow();
    w.setTrayAvailability([] { return false; });
    // With no notification area, the tray command leaves the window and the status label says why,
    // and the icon never shows.
    triggerAction(QStringLiteral("mActionsTray"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.trayIcon()->isVisible());
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblGeneralStatus"))->text(),
        QStringLiteral("No notification area: Kestrix stays shown"));

    // The toolbar's tray button stores both lists first.
    clickLine(ListKind::Inbox, QStringLiteral("Receipts"));
    QTest::mouseClick(command(13), Qt::LeftButton);
    // The database is overwritten behind the window to make every rule active. Receipts can end up
    // inactive afterwards only if the tray button writes the list's state back.
    RawDatabase(AppFolder(appFolder).ruleDatabaseFile())
        .exec(QStringLiteral("UPDATE FilingRules SET FilingRuleActive = 1"));
    QTest::mouseClick(child<QToolButton>(QStringLiteral("Image1(9)")), Qt::LeftButton);
    EXPECT_EQ(database->ruleById(receiptsId)->FilingRuleActive, false);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, TheTrayHidesTheWindowAndItsClickBringsItBack)
{
    addStandardRules();
    frmMain& w = startWindow();
    w.setTrayAvailability([] { return true; });
    w.SetGeneralStatus(QStringLiteral("Before"));

    triggerAction(QStringLiteral("mActionsTray"));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.trayIcon()->isVisible());
    EXPECT_EQ(w.trayIcon()->toolTip(), QStringLiteral("Kestrix - Click To View"));
    // Hiding through the menu command clears the general status line; the toolbar path below keeps
    // it.
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblGeneralStatus"))->text(), QString());

    Q_EMIT w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.trayIcon()->isVisible());
    EXPECT_EQ(w.trayIcon()->toolTip(), QStringLiteral("Kestrix - Click To Hide"));

    // From the toolbar: the lists are stored and the status lines stay.
    w.SetGeneralStatus(QStringLiteral("Kept"));
    QTest::mouseClick(child<QToolButton>(QStringLiteral("Image1(9)")), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblGeneralStatus"))->text(), QStringLiteral("Kept"));

    // A click on the icon while the window is shown (the icon stays) hides it again.
    Q_EMIT w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    w.trayIcon()->show();
    Q_EMIT w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.trayIcon()->isVisible());
    EXPECT_EQ(w.trayIcon()->toolTip(), QStringLiteral("Kestrix - Click To View"));
}

TEST_F(MainWindowTest, TheStartupEntryTogglesThePerUserValueAndItsTick)
{
    ASSERT_TRUE(writeStartupValue(QString()));
    frmMain& w = startWindow();
    auto* entry = child<QAction>(QStringLiteral("mActionsStartup"));
    EXPECT_FALSE(entry->isChecked());
    // The handler reads the action's checked state, so the flip a real click makes is done first.
    entry->setChecked(!entry->isChecked()); // as a click on the entry flips it
    w.mActionsStartup_Click();
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(readStartupValue(), QStringLiteral("Yes"));
    entry->setChecked(!entry->isChecked());
    w.mActionsStartup_Click();
    EXPECT_FALSE(entry->isChecked());
    // Unticking removes the per-user value, read back as an empty string.
    EXPECT_EQ(readStartupValue(), QString());
}

TEST_F(MainWindowTest, ToolbarExitClosesAndSaves)
{
    frmMain& w = startWindow();
    QTest::mouseClick(child<QToolButton>(QStringLiteral("Image1(0)")), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // Closing from the toolbar writes the settings, as ScreenState 0 shows for a normal window.
    EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("0"));
}

} // namespace

} // namespace kx::test
