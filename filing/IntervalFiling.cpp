#include "filing/IntervalFiling.h"

namespace kx {

namespace {

qint16 optionMinutes(int option)
{
    return option >= 0 && option < 4 ? IntervalFiling::OptionMinutes[option] : IntervalFiling::DefaultMinutes;
}

} // namespace

std::optional<qint16> parseIntervalMinutes(const QString& text)
{
    const QString digits = text.trimmed();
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
    if (customText.isEmpty())
        return optionMinutes(option);
    return parseIntervalMinutes(customText).value_or(DefaultMinutes);
}

} // namespace kx
