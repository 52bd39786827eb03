/*
 * Returns the first regular file found, either PREFIX/share/kestrix/name relative to the
 * executable's folder or name beside the executable, with its path cleaned.
 */
#include "app/InstalledFiles.h"

#include <QDir>
#include <QFileInfo>

namespace kx {

QString installedFile(const QString& executableFolder, const QString& name)
{
    const QDir folder(executableFolder);
    for (const QString& candidate :
        { folder.filePath(QStringLiteral("../share/kestrix/") + name), folder.filePath(name) }) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

} // namespace kx
