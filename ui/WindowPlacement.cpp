/*
 * Moves and shrinks a window rectangle so it lies wholly within the available area of the screen
 * it overlaps most. With no screens given, the window comes back unchanged.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>

namespace kx::ui {

QRect placeOnScreens(const QRect& window, const QList<QRect>& available)
{
    if (available.isEmpty())
        return window;
    QRect area = available.first();
    // Starting below zero lets the first screen win when no screen overlaps. The strict comparison
    // keeps the earlier screen on a tie.
    qint64 most = -1;
    for (const QRect& screen : available) {
        const QRect common = screen.intersected(window);
        const qint64 shared = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (shared > most) {
            most = shared;
            area = screen;
        }
    }
    const int width = std::min(window.width(), area.width());
    const int height = std::min(window.height(), area.height());
    // The width is at most the area's, so the upper bound never falls below the lower one. For a
    // 0..1920 area, left 1800 and width 400 give 1520.
    const int left = std::clamp(window.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(window.top(), area.top(), area.top() + area.height() - height);
    return { left, top, width, height };
}

} // namespace kx::ui
