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
// back (an invalid colour when none was set).
void setBackColour(QWidget* widget, const QColor& colour);
QColor backColour(const QWidget* widget);

// Sets the colour of a widget's own text (the WindowText role; the ButtonText role as well).
void setForeColour(QWidget* widget, const QColor& colour);

} // namespace kx::ui
