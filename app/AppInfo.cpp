/*
 * Picks the application folder from the first non-empty value and cleans it; for example,
 * XDG_DATA_HOME "/d/" gives "/d/Kestrix".
 */
#include "app/AppInfo.h"

#include <QDir>

namespace kx {

QString resolveAppFolder(const QString& kestrixHome, const QString& xdgDataHome, const QString& home)
{
    if (!kestrixHome.isEmpty())
        return QDir::cleanPath(kestrixHome);
    if (!xdgDataHome.isEmpty())
        return QDir::cleanPath(xdgDataHome + QStringLiteral("/Kestrix"));
    return QDir::cleanPath(home + QStringLiteral("/.local/share/Kestrix"));
}

} // namespace kx
