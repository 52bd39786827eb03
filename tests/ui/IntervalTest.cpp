/*
 * Tests the "File On Time Interval" facility: the facility box, the Minutes box, the interval
 * options and command 12, which starts and stops interval filing. The fixture stores an Inbox
 * location and one rule, "All", filing into Personal/Receipts, and runs() reads the session's
 * count of completed runs. Ticks come from calling SecTimer_Timer directly, so each test sets
 * exactly how many pass. Where due times are shown, a MockClock set as windowClock before start
 * fixes the current time.
 */
#include "MainWindowFixture.h"
#include "filing/IntervalFiling.h"
#include "support/MockClock.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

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

    // Completed runs as counted by the session; the tests compare it after each tick or click.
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
    // The facility starts unticked here, so this click turns it on.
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

    // Display Rules first, so when the facility is cleared command 12 shows the caption it takes
    // in that state.
    triggerAction(QStringLiteral("mDisplayRules"));
    QTest::mouseClick(facility(), Qt::LeftButton);
    EXPECT_EQ(child<QGroupBox>(QStringLiteral("fmeTiming"))->title(),
        QStringLiteral("     'File On Time Interval' Facility Disabled"));
    EXPECT_EQ(command(12)->text(), QStringLiteral("File Sent Items Messages"));
    EXPECT_TRUE(command(12)->isHidden());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblInterval"))->isVisible());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("cmdFileInboxMessages"))->isEnabled());
}

// "Stop Filing On Interval" leaves the timer filing while the box is ticked: the frame and the
// tray say when the next run is due, under the texts they show already.
TEST_F(IntervalFilingTest, WhileTheFacilityIsOnTheFrameAndTheTraySayWhenTheNextRunIsDue)
{
    MockClock clock { QDateTime(QDate(2026, 3, 10), QTime(10, 0)) };
    // Must be set before startWindow so the window takes its times from this clock.
    windowClock = &clock;
    // A stored choice of "1" starts the window with the facility ticked.
    settings->setValue(keys::FilingIntervalChoice, QStringLiteral("1"));
    frmMain& w = startWindow();
    w.setTrayAvailability([] { return true; });
    auto* frame = child<QGroupBox>(QStringLiteral("fmeTiming"));
    // "15 Minutes": the fifteenth tick of 59 seconds from now, 10:14:45.
    EXPECT_EQ(frame->toolTip(), QStringLiteral("Next filing run at 10:14 AM"));
    EXPECT_EQ(frame->title(), QStringLiteral("     'File On Time Interval' Facility Enabled"));

    for (int tick = 0; tick < 3; ++tick)
        w.SecTimer_Timer();
    // The clock has not moved, so 12 ticks of 59 seconds remain: 708 seconds, 10:11:48, shown as
    // 10:11.
    EXPECT_EQ(frame->toolTip(), QStringLiteral("Next filing run at 10:11 AM"));
    EXPECT_EQ(command(12)->toolTip(), frame->toolTip());
    triggerAction(QStringLiteral("mActionsTray"));
    EXPECT_EQ(
        w.trayIcon()->toolTip(), QStringLiteral("Kestrix - Click To View\nNext filing run at 10:11 AM"));
    // Activating the tray icon shows the window again.
    Q_EMIT w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(w.isVisible());

    // Started, interval filing runs at once and counts afresh from the end of that run.
    clock.current = QDateTime(QDate(2026, 3, 10), QTime(10, 30));
    QTest::mouseClick(command(12), Qt::LeftButton);
    ASSERT_EQ(runs(), 1);
    // From 10:30 a fresh count of 15 ticks at 59 seconds gives 10:44:45, shown as 10:44.
    EXPECT_EQ(frame->toolTip(), QStringLiteral("Next filing run at 10:44 AM"));

    // Cleared, the box ends interval runs and the notice goes.
    QTest::mouseClick(facility(), Qt::LeftButton);
    EXPECT_EQ(frame->toolTip(), QString());
    EXPECT_EQ(command(12)->toolTip(), QString());
    triggerAction(QStringLiteral("mActionsTray"));
    EXPECT_EQ(w.trayIcon()->toolTip(), QStringLiteral("Kestrix - Click To View"));
}

// Keys typed into the Minutes box: what can never be minutes is refused as it is typed, a number
// out of range as the box is left.
TEST_F(IntervalFilingTest, TheMinutesBoxRefusesWhatIsNoWholeNumberFromOneTo32767AsItIsEntered)
{
    settings->setValue(keys::FilingIntervalChoice, QStringLiteral("1"));
    frmMain& w = startWindow();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* general = child<QLabel>(QStringLiteral("lblGeneralStatus"));
    const auto typeIntoFocus
        = [](const QString& keys) { QTest::keyClicks(QApplication::focusWidget(), keys); };
    const struct
    {
        const char* typed;
        const char* kept;
    } typing[] = { { "7min", "7" }, { "-2", "2" }, { "1,5", "15" }, { "2.5", "25" }, { "123456", "12345" },
        { "45", "45" } };
    for (const auto& t : typing) {
        SCOPED_TRACE(t.typed);
        minutes()->clear();
        minutes()->setFocus();
        // Cleared each round so a refusal from the round before is not seen.
        w.SetGeneralStatus(QString());
        typeIntoFocus(QLatin1String(t.typed));
        EXPECT_EQ(minutes()->text(), QLatin1String(t.kept));
        EXPECT_EQ(general->text(),
            QLatin1String(t.kept) == QLatin1String(t.typed) ? QString() : IntervalMinutesRefused);
    }
    EXPECT_TRUE(prompter.shown.isEmpty());

    // Out of range, the number is refused with a message when Enter or Tab leaves it, and the box
    // keeps the focus; minutes in range leave it freely.
    const struct
    {
        const char* typed;
        Qt::Key leaving;
        bool refused;
    } leaving[] = { { "0", Qt::Key_Tab, true }, { "40000", Qt::Key_Return, true },
        { "00000", Qt::Key_Tab, true }, { "32767", Qt::Key_Tab, false }, { "1", Qt::Key_Return, false } };
    for (const auto& l : leaving) {
        SCOPED_TRACE(l.typed);
        minutes()->clear();
        minutes()->setFocus();
        prompter.shown.clear();
        typeIntoFocus(QLatin1String(l.typed));
        QTest::keyClick(QApplication::focusWidget(), l.leaving);
        // Lets the refusal message, raised as the box is left, be shown before the checks.
        QCoreApplication::processEvents();
        if (l.refused) {
            ASSERT_EQ(prompter.shown.size(), 1);
            EXPECT_EQ(prompter.shown.first().text, IntervalMinutesRefused);
            EXPECT_EQ(prompter.shown.first().title, QStringLiteral("Kestrix v2.00"));
            EXPECT_TRUE(minutes()->hasFocus());
        } else {
            EXPECT_TRUE(prompter.shown.isEmpty());
        }
        // Refused or not, the typed text is left in the box.
        EXPECT_EQ(minutes()->text(), QLatin1String(l.typed));
    }
    // Clearing the facility box with a refused number in the Minutes box says nothing more: the
    // facility no longer uses them.
    minutes()->setText(QStringLiteral("0"));
    minutes()->setFocus();
    prompter.shown.clear();
    QTest::mouseClick(facility(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(facility()->isChecked());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(IntervalFilingTest, TypingClearsTheOptionsAndAnOptionEmptiesTheBox)
{
    startWindow();
    QTest::mouseClick(facility(), Qt::LeftButton);
    // Turning the facility on selects the first option.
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
    // Stored minutes of 3, read together with the stored interval option.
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

TEST_F(IntervalFilingTest, TheTraysFileMessagesNowFilesEachTimeAndLeavesTheIntervalAlone)
{
    frmMain& w = startWindow();
    w.setTrayAvailability([] { return true; });
    QTest::mouseClick(facility(), Qt::LeftButton);
    // The second option gives 30 minutes, as checked in the loop.
    QTest::mouseClick(option(1), Qt::LeftButton);
    QTest::mouseClick(command(12), Qt::LeftButton); // interval filing on: one run at once
    ASSERT_EQ(command(12)->text(), QStringLiteral("Stop Filing On Interval"));
    ASSERT_EQ(runs(), 1);
    w.SecTimer_Timer();
    w.SecTimer_Timer();
    triggerAction(QStringLiteral("mActionsTray"));
    ASSERT_FALSE(w.isVisible());

    for (int click = 1; click <= 2; ++click) {
        child<QAction>(QStringLiteral("mTrayFileNow"))->trigger();
        EXPECT_EQ(runs(), 1 + click);
        EXPECT_EQ(command(12)->text(), QStringLiteral("Stop Filing On Interval"));
        // Filing now leaves the two ticks counted before it untouched.
        EXPECT_EQ(w.session().intervals().ElapsedTicks(), 2);
        EXPECT_EQ(w.session().intervals().IntervalMinutes(), 30);
    }
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(IntervalFilingTest, TheTraysExitEndsTheProgramFromEveryState)
{
    // Each case brings the window into a state before the tray's Exit is used.
    struct Case
    {
        const char* name;
        std::function<void(frmMain&)> into;
    };
    const Case cases[] = {
        { "shown", [](frmMain&) {} },
        { "hidden in the tray", [this](frmMain&) { triggerAction(QStringLiteral("mActionsTray")); } },
        { "minimised", [](frmMain& w) { w.showMinimized(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmMain& w = startWindow();
        w.setTrayAvailability([] { return true; });
        QTest::mouseClick(facility(), Qt::LeftButton);
        QTest::mouseClick(option(0), Qt::LeftButton);
        QTest::mouseClick(command(12), Qt::LeftButton);
        c.into(w);
        // Created after the case's step, so only the signal sent by Exit is counted.
        QSignalSpy ended(&w, &frmMain::programEnded);
        child<QAction>(QStringLiteral("mTrayExit"))->trigger();
        EXPECT_EQ(ended.size(), 1);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.trayIcon()->isVisible());
        EXPECT_FALSE(child<QTimer>(QStringLiteral("SecTimer"))->isActive());
        EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("0")); // the settings were written
        // Destroys this window so the next case starts a new one.
        window.reset();
    }
}

TEST_F(IntervalFilingTest, TheTraysExitDuringARunStopsItFirstAndLosesNothing)
{
    for (int i = 0; i < 150; ++i) {
        MessageFields message;
        message.subject = QStringLiteral("Message %1").arg(i);
        mail.addMessage(QStringLiteral("Personal/INBOX"), message);
    }
    frmMain& w = startWindow();
    w.setTrayAvailability([] { return true; });
    triggerAction(QStringLiteral("mActionsTray"));
    QSignalSpy ended(&w, &frmMain::programEnded);
    bool runningWhenAsked = false;
    // Queued to fire while the tray's File Now run is filing.
    QTimer::singleShot(0, &w, [&] {
        runningWhenAsked = w.filing();
        child<QAction>(QStringLiteral("mTrayExit"))->trigger();
    });
    child<QAction>(QStringLiteral("mTrayFileNow"))->trigger();
    EXPECT_TRUE(runningWhenAsked);
    // The program ends only after the run has stopped, so this polls.
    QTRY_COMPARE(ended.size(), 1);
    EXPECT_FALSE(w.filing());
    EXPECT_FALSE(w.trayIcon()->isVisible());
    // Every message is in one folder or the other.
    const auto count = [this](const char* folder) {
        const QString dir = mail.folderDir(QString::fromLatin1(folder));
        return QDir(dir + QStringLiteral("/cur")).entryList(QDir::Files).size()
            + QDir(dir + QStringLiteral("/new")).entryList(QDir::Files).size();
    };
    EXPECT_EQ(count("Personal/INBOX") + count("Personal/Receipts"), 150);
}

TEST_F(IntervalFilingTest, AStoredTextThatIsNoMinutesGivesFifteenAndIsRefusedWhenStarted)
{
    settings->setValue(keys::FilingIntervalChoice, QStringLiteral("1"));
    // Stored text that is no number of minutes.
    settings->setValue(keys::Interval, QStringLiteral("soon"));
    settings->setValue(keys::IntervalOption, QStringLiteral("9"));
    frmMain& w = startWindow();
    // The unreadable text gives 15 minutes.
    EXPECT_EQ(w.session().intervals().IntervalMinutes(), 15);
    w.SecTimer_Timer();
    EXPECT_EQ(runs(), 0); // never a run on every tick

    // Starting refuses the stored text with a message, runs nothing and leaves the setting as it
    // was.
    QTest::mouseClick(command(12), Qt::LeftButton);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, IntervalMinutesRefused);
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(stored(keys::Interval), QStringLiteral("soon"));
}

} // namespace

} // namespace kx::test
