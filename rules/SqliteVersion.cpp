/*
 * Reports the linked SQLite library's version as a QString.
 */
#include "rules/SqliteVersion.h"

#include <sqlite3.h>

namespace kx {

QString sqliteVersion()
{
    return QString::fromLatin1(sqlite3_libversion());
}

} // namespace kx
