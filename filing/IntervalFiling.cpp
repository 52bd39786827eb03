/*
 * Turns the interval controls into minutes, checks a typed interval, and works out and words when
 * the next interval run falls from the ticks IntervalFiling has counted.
 */
#include "filing/IntervalFiling.h"

#include "filing/FilingRun.h"

#include <QLocale>
#include <algorithm>

namespace kx {

namespace {

qint16 optionMinutes(int option)
{
    // Only indexes 0 to 3 name option buttons; any other index falls back to DefaultMinutes.
    return option >= 0 && option < 4 ? IntervalFiling::OptionMinutes[option] : IntervalFiling::DefaultMinutes;
}

} // namespace

std::optional<qint16> parseIntervalMinutes(const QString& text)
{
    const QString digits = text.trimmed();
    // Five digits at most keep toInt from overflowing; 99999 still passes here and is refused by
    // the range test.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int minutes = digits.toInt();
    if (minutes < 1 || minutes > MaxIntervalMinutes)
        return std::nullopt;
    return static_cast<qint16>(minutes);
}

qint16 IntervalFiling::minutesAtStartup(int option, const QString& customText)
{
    return minutesWhenStarted(option, customText);
}

qint16 IntervalFiling::minutesWhenStarted(int option, const QString& customText)
{
    // Any non-empty custom text overrides the option, even when it fails to parse: "abc" with
    // option 2 gives 15, not 60.
    if (customText.isEmpty())
        return optionMinutes(option);
    return parseIntervalMinutes(customText).value_or(DefaultMinutes);
}

QDateTime IntervalFiling::nextRunAt(const QDateTime& now, qint64 msToNextTick) const
{
    // Example: interval 15, 10 ticks counted, next tick in 20000 ms: 5 ticks left, due at now +
    // 20000 + 4 × 59000 ms.
    const int ticksLeft = std::max(1, int(m_intervalMinutes) - m_elapsedTicks);
    return now.addMSecs(std::max<qint64>(0, msToNextTick) + qint64(ticksLeft - 1) * TickMilliseconds);
}

QString nextRunNotice(const QDateTime& due, const QDateTime& now)
{
    QString notice = QStringLiteral("Next filing run at ") + formatMediumTime(due.time());
    if (due.date() != now.date())
        notice += QStringLiteral(" on ") + QLocale::c().toString(due.date(), QStringLiteral("ddd d MMM"));
    return notice;
}

} // namespace kx
