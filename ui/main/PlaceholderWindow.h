#pragma once

#include <QMainWindow>

namespace kx::ui {

// Stands until the main window exists: a window titled with the program's title.
class PlaceholderWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget* parent = nullptr);
};

} // namespace kx::ui
