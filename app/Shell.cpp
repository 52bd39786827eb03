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

namespace {

QStringList helpDocumentPlaces(const QString& programFolder)
{
    return {
        QDir::cleanPath(programFolder + u'/' + HelpDocumentName),
        QDir::cleanPath(programFolder + QStringLiteral("/../share/kestrix/") + HelpDocumentName),
    };
}

} // namespace

QString findHelpDocument(const QString& programFolder)
{
    for (const QString& candidate : helpDocumentPlaces(programFolder)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

QString helpNotFoundText(const QString& programFolder)
{
    const QStringList places = helpDocumentPlaces(programFolder);
    return QStringLiteral("The help document could not be found. It belongs in") + LineBreak + LineBreak
        + places.join(LineBreak) + LineBreak + LineBreak
        + QStringLiteral("where Kestrix is installed with it; installing Kestrix again puts it back.");
}

QString helpNotOpenedText(const QString& document)
{
    return QStringLiteral("The help document could not be opened:") + LineBreak + LineBreak + document
        + LineBreak + LineBreak
        + QStringLiteral("No program of the desktop opens it. Open it with a web browser.");
}

void OpenHelpDocument(Shell& shell, Prompter& prompter, const QString& programFolder)
{
    const QString document = findHelpDocument(programFolder);
    if (document.isEmpty()) {
        prompter.information(helpNotFoundText(programFolder), AppTitle);
        return;
    }
    if (!shell.open(QUrl::fromLocalFile(document)))
        prompter.information(helpNotOpenedText(document), AppTitle);
}

} // namespace kx
