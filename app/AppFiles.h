#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace kx {

// The files of the application folder are the program's own: a link standing at a file's name is
// never followed (it could point the program at any file of the user's), and only a regular file
// is used. A FIFO or a device is refused at once, never waited on.

// Opens the file at path with flags (O_RDONLY, O_WRONLY | O_APPEND, ... ; with O_CREAT, mode
// gives the permissions of a new file) without following a link at its last name and without
// waiting on a FIFO; the descriptor returned blocks as usual. A file that is not a regular file is
// closed again and refused with ENXIO (as the system refuses a FIFO without a reader), a link with
// ELOOP. -1 with errno set when refused or
// failed.
int openRegularFile(const QString& path, int flags, mode_t mode = 0644);

// The whole content of the regular file at path, read as openRegularFile opens it. Nothing with
// errno set (ENOENT when there is no such file).
std::optional<QByteArray> readRegularFile(const QString& path);

// Why a file of the application folder could not be opened, for the user: "it is a link, which
// Kestrix does not follow" (ELOOP), "it is not a regular file" (ENXIO), else the system's text.
QString appFileErrorText(int error);

} // namespace kx
