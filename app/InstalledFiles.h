#pragma once

#include <QString>

namespace kx {

// Finds a file installed with the program, such as the help document. An install puts the
// program in PREFIX/bin and these files in PREFIX/share/kestrix, so they are looked for relative
// to the folder that holds the executable and any prefix works without rebuilding; a program run
// from its build folder finds the copy the build keeps beside it. Empty when neither exists.
QString installedFile(const QString& executableFolder, const QString& name);

} // namespace kx
