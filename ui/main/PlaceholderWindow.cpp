/*
 * Builds a plain main window with the object name "frmMain": the program title as caption and
 * label, at 640 by 400.
 */
#include "ui/main/PlaceholderWindow.h"

#include "app/AppInfo.h"

#include <QLabel>

namespace kx::ui {

PlaceholderWindow::PlaceholderWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(AppTitle);
    setCentralWidget(new QLabel(AppTitle, this));
    resize(640, 400);
}

} // namespace kx::ui
