#pragma once

#include <QHash>
#include <QRect>
#include <span>

class QWidget;

namespace kx::ui {

// A control's place in twips (1440 to the inch), kept in single precision as the designs keep it.
struct TwipsRect
{
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

// One row of a window's geometry table: a control by its object name and its place in twips.
struct ControlPlace
{
    const char* name;
    int left;
    int top;
    int width;
    int height;
};

// The places of a window's controls in twips, converted to pixels with the screen's logical
// resolution (15 twips to the pixel at 96 DPI, 7.5 at 192). Commands change the twips and apply
// them, so that rounding never builds up as controls move.
class TwipsLayout
{
public:
    explicit TwipsLayout(double logicalDpi = 96.0);

    double logicalDpi() const { return m_dpi; }
    void setLogicalDpi(double dpi);

    int toPixels(double twips) const;
    double toTwips(int pixels) const;
    QRect toPixels(const TwipsRect& rect) const;

    // Records and applies a place.
    void place(QWidget* widget, const TwipsRect& rect);
    // The recorded place (all zero when none was recorded).
    TwipsRect get(const QWidget* widget) const;
    // Changes one part of the recorded place (&TwipsRect::left, top, width or height) and applies
    // it.
    void setPart(QWidget* widget, float TwipsRect::*part, double twips);
    void setLeft(QWidget* widget, double left) { setPart(widget, &TwipsRect::left, left); }
    void setTop(QWidget* widget, double top) { setPart(widget, &TwipsRect::top, top); }
    void setWidth(QWidget* widget, double width) { setPart(widget, &TwipsRect::width, width); }
    void setHeight(QWidget* widget, double height) { setPart(widget, &TwipsRect::height, height); }
    void moveBy(QWidget* widget, double dLeft, double dTop);

    // Applies every recorded place again (after a change of resolution).
    void applyAll();

private:
    void apply(QWidget* widget);

    double m_dpi;
    QHash<QWidget*, TwipsRect> m_places;
};

// Places each named child of root by its row of a window's geometry table.
void placeControls(TwipsLayout& layout, QWidget* root, std::span<const ControlPlace> table);

} // namespace kx::ui
