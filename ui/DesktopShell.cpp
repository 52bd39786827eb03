/*
 * Opens a target with the desktop's own handler; the result tells whether one took it.
 */
#include "ui/DesktopShell.h"

#include <QDesktopServices>

namespace kx::ui {

bool DesktopShell::open(const QUrl& target)
{
    return QDesktopServices::openUrl(target);
}

} // namespace kx::ui
