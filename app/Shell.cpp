#include "app/Shell.h"

#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kx {

QUrl shellTarget(const QString& target)
{
    if (QDir::isAbsolutePath(target))
        return QUrl::fromLocalFile(target);
    return QUrl(target, QUrl::StrictMode);
}

void OpenWithShell(Shell& shell, Prompter& prompter, const QString& target)
{
    if (target.isEmpty())
        return;
    QCoreApplication::processEvents();
    const QUrl url = shellTarget(target);
    if (!url.isValid() || !shell.open(url))
        prompter.information(QStringLiteral("Initiation of a Browser Failed!  ... "), AppTitle);
}

QString findHelpDocument(const QString& programFolder)
{
    const QString candidates[] = {
        programFolder + u'/' + HelpDocumentName,
        programFolder + QStringLiteral("/../share/kestrix/") + HelpDocumentName,
    };
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

void OpenHelpDocument(Shell& shell, const QString& programFolder)
{
    const QString document = findHelpDocument(programFolder);
    if (document.isEmpty())
        return;
    // The result is not looked at: a document no program opens gives no message.
    [[maybe_unused]] const bool opened = shell.open(QUrl::fromLocalFile(document));
}

} // namespace kx
