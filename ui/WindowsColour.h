#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace kx::ui {

// A colour written as the window designs give it: &H00BBGGRR& is blue, green and red from the high
// byte down; &H800000nn& is the system colour nn, taken from the palette role of the same meaning
// (tool-tip background, button face, window background ...).
QColor windowsColour(quint32 value, const QPalette& palette);
// The same against the application's palette.
QColor windowsColour(quint32 value);

// Gives a button (or any widget) a back colour that every widget style shows: a style sheet for
// push buttons, the Window role with a filled background for other widgets. backColour() reads it
// back (an invalid colour when none was set). The widget's text colour goes with it, made
// readable on the new back colour (a light scheme's black text stays black on light yellow, a
// dark scheme's white text turns dark there).
void setBackColour(QWidget* widget, const QColor& colour);
QColor backColour(const QWidget* widget);

// Sets the colour of a widget's own text (the WindowText role; the ButtonText role as well), made
// readable on the widget's background: the colour as given where it reads, otherwise the same hue
// lighter or darker (a navy caption turns light blue on a dark window).
void setForeColour(QWidget* widget, const QColor& colour);

// The contrast ratio of two colours as the accessibility guidelines reckon it, from 1 (the same
// luminance) to 21 (black on white).
double contrastRatio(const QColor& first, const QColor& second);
// Text contrast that reads comfortably.
inline constexpr double ReadableContrast = 4.5;
// A colour for text on a background: colour itself when its contrast is ReadableContrast or more,
// else the same hue and saturation at the nearest lightness that reaches it well; a grey that does
// not read becomes black or white.
QColor readableOn(const QColor& colour, const QColor& background);

} // namespace kx::ui
