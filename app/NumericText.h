#pragma once

#include <QStringView>
#include <optional>

namespace kx {

// Numbers typed as text: the day count of a date condition, the move command's times box and the
// custom interval minutes. One meaning of "numeric" and one rounding serve all of them.

// The blanks that may stand around a number or a settings name: the space and the tab only.
bool isBlank(QChar ch);
// The text without the blanks at either end.
QStringView trimBlanks(QStringView text);

// The number a text holds: blanks, an optional sign, decimal digits with an optional point (at
// least one digit), an optional exponent ("e" or "E", an optional sign, digits), blanks. Nothing
// for any other text, or for a number too large to be finite.
std::optional<double> numericValue(QStringView text);

// The number the text begins with, after leading blanks, in the form above; 0 when the text does
// not begin with a number. What follows the number is not looked at ("2.5 min" gives 2.5).
double leadingNumber(QStringView text);

// The nearest whole number, a half going to the even neighbour: 2.5 gives 2, 3.5 gives 4.
double roundHalfToEven(double value);

// The nearest 16-bit whole number, a half going to the even neighbour; nothing beyond the range.
std::optional<qint16> toInt16(double value);

} // namespace kx
