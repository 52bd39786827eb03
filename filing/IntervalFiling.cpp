#include "filing/IntervalFiling.h"

#include "app/NumericText.h"

namespace kx {

namespace {

qint16 optionMinutes(int option)
{
    return option >= 0 && option < 4 ? IntervalFiling::OptionMinutes[option] : IntervalFiling::DefaultMinutes;
}

} // namespace

std::optional<qint16> parseIntervalMinutes(const QString& text)
{
    const std::optional<double> value = numericValue(text);
    return value ? toInt16(*value) : std::nullopt;
}

qint16 IntervalFiling::minutesAtStartup(int option, const QString& customText)
{
    if (customText.isEmpty())
        return optionMinutes(option);
    return toInt16(leadingNumber(customText)).value_or(DefaultMinutes);
}

qint16 IntervalFiling::minutesWhenStarted(int option, const QString& customText)
{
    if (customText.isEmpty())
        return optionMinutes(option);
    return parseIntervalMinutes(customText).value_or(DefaultMinutes);
}

} // namespace kx
