#include "filing/IntervalFiling.h"

#include "FilingTestHarness.h"

#include <gtest/gtest.h>

using namespace kx;
using kx::test::makeRule;

TEST(IntervalFiling, MinutesAreDerivedDifferentlyAtStartupAndWhenStarted)
{
    struct Case
    {
        int option;
        QString text;
        qint16 atStartup;
        qint16 whenStarted;
    };
    const QList<Case> cases = {
        { 0, QString(), 15, 15 }, { 1, QString(), 30, 30 }, { 2, QString(), 60, 60 },
        { 3, QString(), 120, 120 }, { -1, QStringLiteral("45"), 45, 45 },
        { -1, QStringLiteral("2.5"), 2, 2 }, // halves to even
        { -1, QStringLiteral("3.5"), 4, 4 },
        { -1, QStringLiteral("ten"), 0, 15 }, // letters only: a run on every tick at start-up
        { -1, QStringLiteral("12abc"), 12, 15 },
        { -1, QStringLiteral("99999"), 15, 15 }, // beyond 16 bits: the key's default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " option " + std::to_string(c.option));
        EXPECT_EQ(IntervalFiling::minutesAtStartup(c.option, c.text), c.atStartup);
        EXPECT_EQ(IntervalFiling::minutesWhenStarted(c.option, c.text), c.whenStarted);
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
