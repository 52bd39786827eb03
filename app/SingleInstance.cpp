#include "app/SingleInstance.h"

#include "app/AppInfo.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

QString alreadyRunningMessage()
{
    return AppTitle
        + QStringLiteral(" is already running on your system ... we will terminate this launch request.");
}

SingleInstanceLock::SingleInstanceLock(const AppFolder& folder)
    : m_path(folder.lockFile())
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the only descriptor of the open file releases the lock
}

bool SingleInstanceLock::tryLock()
{
    if (m_locked)
        return true;
    m_heldElsewhere = false;
    m_failure.clear();
    if (m_fd < 0) {
        const QByteArray path = QFile::encodeName(m_path);
        auto openLock = [&](int flags) {
            int fd;
            do {
                // A FIFO at the name is refused below, never waited on.
                fd = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
            } while (fd < 0 && errno == EINTR);
            return fd;
        };
        m_fd = openLock(O_RDWR | O_CREAT);
        // A folder the program cannot write to may still hold a lock file it can read: a
        // lock needs no more than that.
        if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            m_fd = openLock(O_RDONLY);
        struct stat st
        {
        };
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
            errno = EINVAL;
        }
        if (m_fd < 0) {
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    m_locked = rc == 0;
    if (!m_locked) {
        if (errno == EWOULDBLOCK)
            m_heldElsewhere = true;
        else
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    return m_locked;
}

} // namespace kx
