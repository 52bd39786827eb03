/*
 * Converts control places given in twips into pixel geometry and builds the serif font that the
 * window designs use. Every twips conversion goes through the DPI of the widget that is passed in.
 * placeControls looks up each named child, then sizes it with its own parent's DPI.
 */
#include "ui/DialogGeometry.h"

#include "app/SettingsKeys.h"

namespace kx::ui {

int twipsToPixels(const QWidget* widget, int twips)
{
    // The horizontal logical DPI serves for both axes, so twipsSize converts height with it too.
    return kx::twipsToPixels(twips, widget->logicalDpiX());
}

QSize twipsSize(const QWidget* widget, int width, int height)
{
    return { twipsToPixels(widget, width), twipsToPixels(widget, height) };
}

void placeControls(QWidget* root, std::initializer_list<TwipsPlace> table)
{
    for (const TwipsPlace& place : table) {
        auto* control = root->findChild<QWidget*>(QString::fromLatin1(place.name));
        Q_ASSERT(control);
        // Release builds skip an unknown name; debug builds stop at the assertion above.
        if (!control)
            continue;
        // The geometry is in the parent's coordinates, so the parent's resolution converts it.
        const QWidget* parent = control->parentWidget();
        control->setGeometry(twipsToPixels(parent, place.left), twipsToPixels(parent, place.top),
            twipsToPixels(parent, place.width), twipsToPixels(parent, place.height));
    }
}

QFont timesNewRomanFont(double pointSize)
{
    QFont font;
    font.setFamilies({ QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
        QStringLiteral("Tinos"), QStringLiteral("Times") });
    // If none of the listed families is installed, any serif face is used.
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace kx::ui
