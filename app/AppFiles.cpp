/*
 * Opens and reads files of the application folder through POSIX calls, refusing links and anything
 * but regular files. openRegularFile does the checking open, readRegularFile builds on it to load
 * a whole file, and appFileErrorText turns the errno they leave into text for the user.
 */
#include "app/AppFiles.h"

#include "app/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

int openRegularFile(const QString& path, int flags, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // O_NOFOLLOW makes a link at the last name fail with ELOOP, and O_NONBLOCK keeps the open
        // of a FIFO from waiting for a writer; EINTR is retried.
        fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // ENXIO when fstat worked and showed a file that is not regular, else fstat's own error;
        // either is kept across the close.
        const int error = statted ? ENXIO : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // O_NONBLOCK kept the open from waiting on a FIFO; a regular file is read and written as usual.
    if ((flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> readRegularFile(const QString& path)
{
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    QByteArray content;
    struct stat st
    {
    };
    // The size only reserves memory; reading goes on to end of file whatever the size says.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        content.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (got == 0)
            break;
        content.append(buffer, got);
    }
    ::close(fd);
    return content;
}

QString appFileErrorText(int error)
{
    if (error == ELOOP)
        return QStringLiteral("it is a link, which Kestrix does not follow");
    if (error == ENXIO)
        return QStringLiteral("it is not a regular file");
    return systemErrorText(error);
}

} // namespace kx
