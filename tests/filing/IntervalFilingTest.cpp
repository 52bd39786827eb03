#include "filing/IntervalFiling.h"

#include "FilingTestHarness.h"

#include <gtest/gtest.h>

using namespace kx;
using kx::test::makeRule;

TEST(IntervalFiling, MinutesAreDerivedAlikeAtStartupAndWhenStarted)
{
    // A restart keeps the interval that ran before it: whatever the stored text, both derive the
    // same minutes, and a text that is not a whole number from 1 to 32767 gives 15.
    struct Case
    {
        int option;
        QString text;
        qint16 minutes;
    };
    const QList<Case> cases = {
        { 0, QString(), 15 },
        { 1, QString(), 30 },
        { 2, QString(), 60 },
        { 3, QString(), 120 },
        { -1, QStringLiteral("45"), 45 },
        { 2, QStringLiteral("45"), 45 },
        { -1, QStringLiteral(" 30 "), 30 },
        { -1, QStringLiteral("1"), 1 },
        { -1, QStringLiteral("32767"), 32767 },
        { -1, QStringLiteral("32768"), 15 },
        { -1, QStringLiteral("99999"), 15 },
        { -1, QStringLiteral("0"), 15 },
        { -1, QStringLiteral("-2"), 15 },
        { -1, QStringLiteral("2.5"), 15 },
        { -1, QStringLiteral("7min"), 15 },
        { -1, QStringLiteral("1,5"), 15 },
        { -1, QStringLiteral("ten"), 15 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " option " + std::to_string(c.option));
        EXPECT_EQ(IntervalFiling::minutesAtStartup(c.option, c.text), c.minutes);
        EXPECT_EQ(IntervalFiling::minutesWhenStarted(c.option, c.text), c.minutes);
    }
}

TEST(IntervalFiling, TicksCountOnlyWhileTheFacilityIsTickedAndRestartAfterARun)
{
    IntervalFiling intervals;
    intervals.restore(3);
    EXPECT_FALSE(intervals.tick(true));
    EXPECT_FALSE(intervals.tick(false)); // facility cleared: not counted
    EXPECT_EQ(intervals.ElapsedTicks(), 1);
    EXPECT_FALSE(intervals.tick(true));
    EXPECT_TRUE(intervals.tick(true)); // the third counted tick
    EXPECT_EQ(intervals.ElapsedTicks(), 0);
    EXPECT_FALSE(intervals.tick(true));
    intervals.start(1);
    EXPECT_EQ(intervals.ElapsedTicks(), 0);
    EXPECT_TRUE(intervals.tick(true));
}

namespace {

class SessionTicks : public kx::test::FilingHarness
{
protected:
    SessionTicks()
    {
        addRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Invoices")));
        view.state.filingInterval = true;
        intervals.restore(2);
    }
};

} // namespace

// The window's timer only feeds ticks: the session runs interval filing when the count is
// reached, as an interval run, and a tick that comes while a run goes on starts nothing.
TEST_F(SessionTicks, AnIntervalOfNRunsAfterNTicks)
{
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    bool sawOnInterval = false;
    int ticksDuringRun = 0;
    view.eventsLetRun = [&] {
        sawOnInterval = sawOnInterval || intervals.FilingOnInterval();
        if (run.running() && ticksDuringRun < 5) {
            ++ticksDuringRun;
            session.timerTick();
        }
    };

    session.timerTick();
    EXPECT_EQ(run.completedRuns(), 0);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);

    session.timerTick();

    EXPECT_EQ(run.completedRuns(), 1);
    EXPECT_TRUE(sawOnInterval);
    EXPECT_FALSE(intervals.FilingOnInterval());
    EXPECT_EQ(ticksDuringRun, 5);
    EXPECT_EQ(intervals.ElapsedTicks(), 0); // ticks during the run were not counted
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 1);

    view.state.filingInterval = false; // clearing the facility box ends interval runs
    for (int i = 0; i < 5; ++i)
        session.timerTick();
    EXPECT_EQ(run.completedRuns(), 1);
}
