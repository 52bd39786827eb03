#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>
#include <initializer_list>

namespace kx::ui {

// One control's place inside its parent, in twips.
struct TwipsPlace
{
    const char* name; // the control's objectName
    int left;
    int top;
    int width;
    int height;
};

// Twips as pixels at the widget's logical resolution (1440 twips per inch).
int twipsToPixels(const QWidget* widget, int twips);
QSize twipsSize(const QWidget* widget, int width, int height);

// Places each named child of root by its table row, converted with root's logical resolution.
void placeControls(QWidget* root, std::initializer_list<TwipsPlace> table);

// "Times New Roman" at a point size, falling back by kind to the serif faces of this desktop.
QFont timesNewRomanFont(double pointSize);

} // namespace kx::ui
