/*
 * Low-level file writing with checked steps and atomic replacement. writeAll, syncFile and
 * closeFile each report failure through errno. replaceFileAt chains them on a temporary file and
 * renames it over the target only after every step succeeds. A process-wide test fault, set by
 * setWriteFault, is consulted by writeAll and syncFile under a mutex, so tests can make writes
 * fail after a given byte count.
 */
#include "app/AtomicFile.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

// Fault state shared by all threads; activeFault and faultBudget are read and changed only under
// faultMutex.
std::mutex faultMutex;
std::optional<WriteFault> activeFault;
qint64 faultBudget = 0;
// Lets the write path skip the mutex while no fault is set.
std::atomic<bool> faultSet { false };

// How many of size bytes the fault lets through; -1 with errno set when none.
qsizetype allowedByFault(qsizetype size)
{
    if (!faultSet.load(std::memory_order_relaxed))
        return size;
    std::lock_guard lock(faultMutex);
    if (!activeFault)
        return size;
    if (faultBudget <= 0) {
        errno = activeFault->error;
        return -1;
    }
    // With a budget of 10 and 25 bytes to write, 10 pass and the budget reaches 0, so the next
    // call fails with the fault's error.
    const qsizetype allowed = qsizetype(std::min<qint64>(faultBudget, size));
    faultBudget -= allowed;
    return allowed;
}

bool syncFaulted()
{
    if (!faultSet.load(std::memory_order_relaxed))
        return false;
    std::lock_guard lock(faultMutex);
    if (!activeFault || !activeFault->syncFails)
        return false;
    errno = activeFault->error;
    return true;
}

} // namespace

void setWriteFault(std::optional<WriteFault> fault)
{
    std::lock_guard lock(faultMutex);
    activeFault = fault;
    // The budget starts afresh each time a fault is set.
    faultBudget = fault ? fault->bytesBeforeFailure : 0;
    faultSet = fault.has_value();
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        // The fault's allowance may shorten a write, so the loop advances by the bytes actually
        // put.
        const qsizetype allowed = allowedByFault(size - done);
        if (allowed < 0)
            return false;
        const ssize_t put = ::write(fd, data + done, size_t(allowed));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        // A write of zero bytes would make the loop spin forever, so it fails as EIO.
        if (put == 0) {
            errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

bool syncFile(int fd)
{
    if (syncFaulted())
        return false;
    return ::fsync(fd) == 0;
}

// A close that reports EINTR counts as closed.
bool closeFile(int fd)
{
    // Linux releases the descriptor even when close fails: never retry.
    return ::close(fd) == 0 || errno == EINTR;
}

void syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString notWrittenText(const QString& path, const QString& reason)
{
    return QStringLiteral("Kestrix could not write %1 (%2): the change is not kept.").arg(path, reason);
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool replaceFileAt(int dir, const QByteArray& name, const QByteArray& data)
{
    // An existing file's permission bits carry over, including setuid and sticky bits; a new name
    // gets 0644.
    mode_t mode = 0644;
    struct stat st
    {
    };
    if (::fstatat(dir, name.constData(), &st, 0) == 0)
        mode = st.st_mode & 07777;

    // A name of its own in the same directory, so that the rename stays on one file system.
    QByteArray temp;
    int fd = -1;
    // O_EXCL never reuses a file already at the temporary name; only EEXIST moves on to the next
    // suffix, up to 100, and any other error fails at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = name + ".kx-new-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt);
        fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    const bool written
        = writeAll(fd, data.constData(), data.size()) && ::fchmod(fd, mode) == 0 && syncFile(fd);
    // errno is saved before the close can change it, so the first failure is the one reported.
    const int writeError = errno;
    const bool closed = closeFile(fd);
    if (!written || !closed) {
        const int error = !written ? writeError : errno;
        ::unlinkat(dir, temp.constData(), 0);
        errno = error;
        return false;
    }
    if (::renameat(dir, temp.constData(), dir, name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(dir, temp.constData(), 0);
        errno = error;
        return false;
    }
    ::fsync(dir);
    return true;
}

bool replaceFile(const QString& path, const QByteArray& data)
{
    // For example, "a.txt" uses the directory "." and "/a.txt" uses "/", with the name taken after
    // the slash.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const bool replaced = replaceFileAt(dirFd, QFile::encodeName(path.mid(slash + 1)), data);
    const int error = errno;
    ::close(dirFd);
    errno = error;
    return replaced;
}

} // namespace kx
