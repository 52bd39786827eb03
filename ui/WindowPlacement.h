#pragma once

#include <QList>
#include <QRect>

namespace kx::ui {

// Where a window goes so that it can be reached: on the screen whose available area holds most
// of it (the first screen when none holds any), no larger than that area and wholly inside it.
// A window already inside keeps its place. window is the frame's rectangle; available the
// screens' available areas.
QRect placeOnScreens(const QRect& window, const QList<QRect>& available);

} // namespace kx::ui
