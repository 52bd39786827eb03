#pragma once

#include <QString>

namespace kx {

// The version of the SQLite library the program runs with, such as "3.40.1".
QString sqliteVersion();

} // namespace kx
