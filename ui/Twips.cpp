/*
 * Holds each control's place in twips and derives its pixel geometry from one DPI value. Twips
 * stay the source of truth: commands edit the recorded TwipsRect, then reconvert it to pixels.
 * setLogicalDpi reapplies every recorded place. placeControls fills the layout from a table of
 * object names.
 */
#include "ui/Twips.h"

#include <QWidget>
#include <cmath>

namespace kx::ui {

// A DPI of zero or less falls back to 96, so the divisions in toTwips never use zero.
TwipsLayout::TwipsLayout(double logicalDpi)
    : m_dpi(logicalDpi > 0 ? logicalDpi : 96.0)
{
}

void TwipsLayout::setLogicalDpi(double dpi)
{
    m_dpi = dpi > 0 ? dpi : 96.0;
    applyAll();
}

int TwipsLayout::toPixels(double twips) const
{
    // At 96 DPI, 1440 twips gives 96 pixels and 100 twips gives 6.67, rounded to 7. Halves round
    // away from zero.
    return int(std::lround(twips * m_dpi / 1440.0));
}

double TwipsLayout::toTwips(int pixels) const
{
    return pixels * 1440.0 / m_dpi;
}

QRect TwipsLayout::toPixels(const TwipsRect& rect) const
{
    // Edges are rounded, not sizes, so that controls placed edge to edge in twips stay so.
    const int left = toPixels(rect.left);
    const int top = toPixels(rect.top);
    // At 96 DPI, left 100 and width 100 give edges 7 and 13, so the width is 6. A neighbour at
    // left 200 then starts at exactly 13.
    return QRect(left, top, toPixels(double(rect.left) + rect.width) - left,
        toPixels(double(rect.top) + rect.height) - top);
}

void TwipsLayout::place(QWidget* widget, const TwipsRect& rect)
{
    // A later place for the same widget replaces the earlier one.
    m_places.insert(widget, rect);
    apply(widget);
}

TwipsRect TwipsLayout::get(const QWidget* widget) const
{
    // Keys are non-const pointers, so the const argument is cast for the lookup. An unknown widget
    // gives the all-zero default.
    return m_places.value(const_cast<QWidget*>(widget));
}

void TwipsLayout::setPart(QWidget* widget, float TwipsRect::*part, double twips)
{
    TwipsRect rect = get(widget);
    // The value is narrowed to float, as TwipsRect stores it. An unrecorded widget starts from the
    // zero rectangle.
    rect.*part = float(twips);
    place(widget, rect);
}

void TwipsLayout::moveBy(QWidget* widget, double dLeft, double dTop)
{
    TwipsRect rect = get(widget);
    rect.left = float(rect.left + dLeft);
    rect.top = float(rect.top + dTop);
    place(widget, rect);
}

void TwipsLayout::applyAll()
{
    // Hash order is unspecified; each widget's geometry is independent, so order does not matter.
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it)
        it.key()->setGeometry(toPixels(it.value()));
}

void TwipsLayout::apply(QWidget* widget)
{
    widget->setGeometry(toPixels(m_places.value(widget)));
}

void placeControls(TwipsLayout& layout, QWidget* root, std::span<const ControlPlace> table)
{
    for (const ControlPlace& place : table) {
        auto* widget = root->findChild<QWidget*>(QLatin1String(place.name));
        Q_ASSERT(widget);
        // An unknown name fails the assertion in debug builds and is skipped otherwise.
        if (widget)
            layout.place(
                widget, { float(place.left), float(place.top), float(place.width), float(place.height) });
    }
}

} // namespace kx::ui
