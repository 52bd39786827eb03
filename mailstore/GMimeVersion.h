#pragma once

#include <QString>

namespace kx::mail {

// The version of the GMime library the program runs with, such as "3.2.13".
QString gmimeVersion();

} // namespace kx::mail
