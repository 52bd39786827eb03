#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace kx::ui {

// The hourglass pointer for as long as the guard lives; the normal pointer comes back however the
// work ends.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace kx::ui
