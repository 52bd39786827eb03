#include "mailstore/GMimeVersion.h"

#include <gmime/gmime.h>

namespace kx::mail {

QString gmimeVersion()
{
    // The library's own numbers, not the ones of the headers the program was built with.
    return QStringLiteral("%1.%2.%3")
        .arg(gmime_major_version)
        .arg(gmime_minor_version)
        .arg(gmime_micro_version);
}

} // namespace kx::mail
