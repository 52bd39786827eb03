#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace kx::ui {

// A font named as the window designs name it, with the families this platform has in its place:
// "MS Sans Serif" is the desktop's interface font; "Palatino Linotype" tries TeX Gyre Pagella,
// URW Palladio L and Palatino; "Times New Roman" tries Liberation Serif, Tinos and Times; the
// serif faces end with any serif. Other names are tried as they stand, then the interface font.
QFont designFont(const QString& family, double pointSize, bool bold = false);

// The font made smaller, in steps of half a point down to 6 points, until text fits the width in
// pixels: a face that stands in for a narrower one must not cut a caption short.
QFont fittingFont(QFont font, const QString& text, int width);

// Shows text in the label in the largest font, from base down, that fits the label's width, so that
// a status line never cuts its text short at either end.
void setFittingText(QLabel* label, const QString& text, const QFont& base);

// Makes the control's font smaller, as fittingFont does, until its caption (the text of a label,
// check box, option button or push button) fits the width the window design gives the control.
void fitCaption(QWidget* control);
// The same for a push button whose caption changes: the font fits the widest of the captions it
// can show, so that it reads the same size whichever one it shows.
void fitCaptions(QWidget* control, const QStringList& captions);

// Makes a text box's font smaller, as fittingFont does, until the widest text it is meant to hold
// (sample) stands whole inside its frame.
void fitTextBox(QWidget* box, const QString& sample);

} // namespace kx::ui
