#include "rules/DatabaseWatch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace kx {

namespace {

// A commit writes the -wal (WAL mode) or the file and its -journal (the other modes); a file
// replaced, removed or made anew is renamed, unlinked or created. A file opened for writing and
// closed again, or its mode changed, changes no row.
constexpr uint32_t WatchedEvents
    = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

} // namespace

DatabaseWatch::DatabaseWatch(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return;
    m_file = path.mid(slash + 1);
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify >= 0 && ::inotify_add_watch(m_notify, folder.constData(), WatchedEvents) < 0)
        end();
}

DatabaseWatch::~DatabaseWatch()
{
    end();
}

void DatabaseWatch::end() noexcept
{
    if (m_notify >= 0)
        ::close(m_notify);
    m_notify = -1;
}

bool DatabaseWatch::touched()
{
    if (m_notify < 0)
        return true;
    const bool noticed = takeNotices();
    if (m_notify < 0)
        return true;
    if (!noticed && !m_lastNotice)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (noticed)
        m_lastNotice = now;
    else if (now - *m_lastNotice > QuietPeriod)
        m_lastNotice.reset(); // this look is the last one the notices asked for
    return true;
}

bool DatabaseWatch::takeNotices()
{
    bool noticed = false;
    alignas(struct inotify_event) char buffer[4096];
    while (true) {
        const ssize_t got = ::read(m_notify, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return noticed;
        if (got <= 0) {
            end();
            return true;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + e->len);
            if (e->mask & IN_IGNORED) { // the folder was removed or its file system unmounted
                end();
                return true;
            }
            if (e->mask & IN_Q_OVERFLOW) {
                noticed = true;
                continue;
            }
            if (e->len == 0)
                continue;
            const std::size_t length = std::strlen(e->name);
            const QByteArray name = QByteArray::fromRawData(e->name, qsizetype(length));
            if (name.startsWith(m_file)) {
                const QByteArray suffix = name.mid(m_file.size());
                noticed = noticed || suffix.isEmpty() || suffix == "-wal" || suffix == "-journal";
            }
        }
    }
}

} // namespace kx
