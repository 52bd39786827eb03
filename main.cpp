#include "ui/main/PlaceholderWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
    kx::ui::PlaceholderWindow window;
    window.show();
    return app.exec();
}
