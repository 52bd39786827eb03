#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace kx {

// A custom interval text as minutes: a whole number from 1 to 32767 written in digits (blanks
// around it allowed), or nothing for any other text ("0", "-2", "2.5", "7min", "1,5", "99999").
std::optional<qint16> parseIntervalMinutes(const QString& text);
inline constexpr qint16 MaxIntervalMinutes = 32767;
// Told when the custom minutes are not such a number.
inline const QString IntervalMinutesRefused
    = QStringLiteral("The minutes must be a whole number from 1 to 32767.");

// Says when the next interval run is due, seen at now: "Next filing run at 10:45 PM", with its day
// ("Next filing run at 10:45 PM on Tue 15 Dec") when that is not today.
QString nextRunNotice(const QDateTime& due, const QDateTime& now);

// The state of interval filing: the ticks of SecTimer counted since the last interval run
// (ElapsedTicks), the interval in ticks (IntervalMinutes) and whether the run in progress belongs
// to interval filing (FilingOnInterval). The window's timer only feeds it ticks; tests feed them
// directly.
class IntervalFiling
{
public:
    // The minutes of the option buttons optInterval(0) to optInterval(3).
    static constexpr qint16 OptionMinutes[] = { 15, 30, 60, 120 };
    // The interval when nothing else gives one (and for a custom text that is not minutes).
    static constexpr qint16 DefaultMinutes = 15;

    // IntervalMinutes as first activation and as starting interval filing derive it, the same
    // way both times so that a restart keeps the interval: the option's minutes, then, for a
    // custom text, its minutes (parseIntervalMinutes), else 15.
    static qint16 minutesAtStartup(int option, const QString& customText);
    static qint16 minutesWhenStarted(int option, const QString& customText);

    // First activation: no ticks counted yet, the interval derived from the restored controls.
    void restore(qint16 minutes)
    {
        m_elapsedTicks = 0;
        m_intervalMinutes = minutes;
    }
    // Interval filing starts: the count begins again at 0 with the new interval.
    void start(qint16 minutes) { restore(minutes); }

    // One tick of SecTimer. Counts it while the facility box is ticked; true when the count has
    // reached the interval, which starts it again at 0: an interval run is then due.
    [[nodiscard]] bool tick(bool facilityTicked)
    {
        if (!facilityTicked)
            return false;
        ++m_elapsedTicks;
        if (m_elapsedTicks < m_intervalMinutes)
            return false;
        m_elapsedTicks = 0;
        return true;
    }

    // The time of SecTimer's tick, in milliseconds.
    static constexpr int TickMilliseconds = 59000;

    // When the next interval run is due, while the facility box stays ticked: the timer's next
    // tick comes in msToNextTick, each later one a tick's length after it, and the tick that
    // brings the count to the interval runs.
    QDateTime nextRunAt(const QDateTime& now, qint64 msToNextTick) const;

    int ElapsedTicks() const { return m_elapsedTicks; }
    qint16 IntervalMinutes() const { return m_intervalMinutes; }
    bool FilingOnInterval() const { return m_onInterval; }

    // FilingOnInterval is true for the life of this object: around a run that belongs to
    // interval filing, whatever way it ends.
    class OnInterval
    {
    public:
        explicit OnInterval(IntervalFiling& intervals)
            : m_intervals(intervals)
        {
            m_intervals.m_onInterval = true;
        }
        ~OnInterval() { m_intervals.m_onInterval = false; }
        OnInterval(const OnInterval&) = delete;
        OnInterval& operator=(const OnInterval&) = delete;

    private:
        IntervalFiling& m_intervals;
    };

private:
    int m_elapsedTicks = 0;
    qint16 m_intervalMinutes = DefaultMinutes;
    bool m_onInterval = false;
};

} // namespace kx
