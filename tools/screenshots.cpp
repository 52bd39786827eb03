// Renders the main window over the demo sample and writes the pictures that the README shows.
// Run under the offscreen platform by scripts/screenshots.sh.

#include "demo/DemoData.h"
#include "mailstore/MaildirStore.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

bool save(QWidget& window, const QString& path)
{
    QCoreApplication::processEvents();
    const bool saved = window.grab().save(path);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << path << '\n';
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(outDir);

    QTemporaryDir sample;
    QString error;
    if (!sample.isValid() || !kx::writeDemoData(sample.path(), &error)) {
        QTextStream(stderr) << "could not write the demo sample: " << error << '\n';
        return 1;
    }
    const QString appFolder = sample.path() + QStringLiteral("/home");
    kx::mail::MaildirStore store(sample.path() + QStringLiteral("/mail"));

    kx::ui::MainWindowOptions options;
    options.appFolder = appFolder;
    options.store = &store;
    options.logicalDpi = 96;
    kx::ui::frmMain window(std::move(options));
    bool ok = true;
    QObject::connect(&window, &kx::ui::frmMain::startedUp, &window, [&] {
        ok = save(window, outDir + QStringLiteral("/main-window-rules.png")) && ok;
        window.close();
    });
    window.show();
    QTimer::singleShot(30000, &app, [&] {
        ok = false;
        QCoreApplication::quit();
    });
    app.exec();
    return ok ? 0 : 1;
}
