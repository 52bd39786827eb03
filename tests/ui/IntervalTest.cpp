#include "MainWindowFixture.h"
#include "filing/IntervalFiling.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace kx::test {

namespace {

using ui::frmMain;

class IntervalFilingTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        settings->setValue(keys::InboxFolder, QStringLiteral("Personal/INBOX"));
        addRule(*database, ListKind::Inbox,
            makeRule(QStringLiteral("All"), QStringLiteral("Personal/Receipts")), 0);
    }

    int runs() { return window->session().run().completedRuns(); }
    QCheckBox* facility() const { return child<QCheckBox>(QStringLiteral("chkFilingInterval")); }
    QLineEdit* minutes() const { return child<QLineEdit>(QStringLiteral("txtIntervalMin")); }
    QRadioButton* option(int index) const
    {
        return child<QRadioButton>(QStringLiteral("optInterval(%1)").arg(index));
    }
};

TEST_F(IntervalFilingTest, TheFacilityBoxSwitchesBetweenItsTwoLooks)
{
    startWindow();
    QTest::mouseClick(facility(), Qt::LeftButton);
    ASSERT_TRUE(facility()->isChecked());
    EXPECT_EQ(child<QGroupBox>(QStringLiteral("fmeTiming"))->title(),
        QStringLiteral("     'File On Time Interval' Facility Enabled"));
    EXPECT_EQ(command(12)->text(), QStringLiteral("Start Filing On Interval"));
    EXPECT_EQ(ui::backColour(command(12)), QColor(255, 255, 192));
    EXPECT_TRUE(command(12)->isVisible());
    EXPECT_TRUE(child<QWidget>(QStringLiteral("fmeIntervals"))->isVisible());
    EXPECT_FALSE(child<QLabel>(QStringLiteral("lblInterval"))->isVisible());
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("cmdFileInboxMessages"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("cmdFileSentItemsMessages"))->isEnabled());

    triggerAction(QStringLiteral("mDisplayRules"));
    QTest::mouseClick(facility(), Qt::LeftButton);
    EXPECT_EQ(child<QGroupBox>(QStringLiteral("fmeTiming"))->title(),
        QStringLiteral("     'File On Time Interval' Facility Disabled"));
    EXPECT_EQ(command(12)->text(), QStringLiteral("File Sent Items Messages"));
    EXPECT_TRUE(command(12)->isHidden());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblInterval"))->isVisible());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("cmdFileInboxMessages"))->isEnabled());
}

TEST_F(IntervalFilingTest, TypingClearsTheOptionsAndAnOptionEmptiesTheBox)
{
    startWindow();
    QTest::mouseClick(facility(), Qt::LeftButton);
    EXPECT_TRUE(option(0)->isChecked());
    QTest::keyClicks(minutes(), QStringLiteral("20"));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(option(i)->isChecked()) << i;
    QTest::mouseClick(option(2), Qt::LeftButton);
    EXPECT_TRUE(option(2)->isChecked());
    EXPECT_EQ(minutes()->text(), QString());
}

TEST_F(IntervalFilingTest, AnIntervalOfNRunsAfterNTicksCountedFromTheEndOfTheLastRun)
{
    settings->setValue(keys::FilingIntervalChoice, QStringLiteral("1"));
    settings->setValue(keys::Interval, QStringLiteral("3"));
    settings->setValue(keys::IntervalOption, QStringLiteral("9"));
    frmMain& w = startWindow();
    EXPECT_EQ(w.session().intervals().IntervalMinutes(), 3);
    EXPECT_TRUE(
        command(12)->hasFocus() || child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->hasFocus());

    // The ticks count while the box is ticked, whether or not interval filing was started.
    w.SecTimer_Timer();
    w.SecTimer_Timer();
    EXPECT_EQ(runs(), 0);
    w.SecTimer_Timer();
    EXPECT_EQ(runs(), 1);

    // Start: one run at once, the count begins again.
    QTest::mouseClick(command(12), Qt::LeftButton);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(command(12)->text(), QStringLiteral("Stop Filing On Interval"));
    EXPECT_EQ(ui::backColour(command(12)), QColor(192, 255, 255));
    EXPECT_EQ(w.session().intervals().ElapsedTicks(), 0);

    // Stop changes the caption only: the next interval run still comes.
    QTest::mouseClick(command(12), Qt::LeftButton);
    EXPECT_EQ(command(12)->text(), QStringLiteral("Start Filing On Interval"));
    for (int i = 0; i < 3; ++i)
        w.SecTimer_Timer();
    EXPECT_EQ(runs(), 3);

    // Clearing the facility box is what ends interval runs; ticking it again goes on counting.
    w.SecTimer_Timer();
    QTest::mouseClick(facility(), Qt::LeftButton);
    for (int i = 0; i < 5; ++i)
        w.SecTimer_Timer();
    EXPECT_EQ(runs(), 3);
    QTest::mouseClick(facility(), Qt::LeftButton);
    w.SecTimer_Timer();
    EXPECT_EQ(runs(), 3);
    w.SecTimer_Timer();
    EXPECT_EQ(runs(), 4);
}

TEST_F(IntervalFilingTest, AStoredTextThatIsNoMinutesGivesFifteenAndIsRefusedWhenStarted)
{
    settings->setValue(keys::FilingIntervalChoice, QStringLiteral("1"));
    settings->setValue(keys::Interval, QStringLiteral("soon"));
    settings->setValue(keys::IntervalOption, QStringLiteral("9"));
    frmMain& w = startWindow();
    EXPECT_EQ(w.session().intervals().IntervalMinutes(), 15);
    w.SecTimer_Timer();
    EXPECT_EQ(runs(), 0); // never a run on every tick

    QTest::mouseClick(command(12), Qt::LeftButton);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, IntervalMinutesRefused);
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(stored(keys::Interval), QStringLiteral("soon"));
}

} // namespace

} // namespace kx::test
