#include "mailstore/FolderHandles.h"

#include <QFile>
#include <QHashFunctions>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kx::mail::detail {

namespace {

constexpr uint32_t WatchedEvents
    = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A unique name is kept as a 64-bit hash: two names of one hash only make a folder look as if it
// may hold a name, and the caller then looks.
quint64 keyOf(const QString& unique)
{
    return quint64(qHash(QStringView(unique), 0));
}

quint64 keyOfFileName(const char* name)
{
    return keyOf(withoutSyncFields(uniqueOf(QFile::decodeName(name))));
}

// The path of dir's subdirectory sub.
QString subPath(const QString& dir, const char* sub)
{
    return dir.endsWith(QLatin1Char('/')) ? dir + QLatin1String(sub)
                                          : dir + QLatin1Char('/') + QLatin1String(sub);
}

// A name entering or leaving the directory a watch descriptor watches, as a key: two that share a
// key only make a file look touched when it was not.
quint64 touchKey(int wd, QByteArrayView name)
{
    return quint64(qHash(name, std::size_t(wd))) ^ (quint64(quint32(wd)) << 32);
}

// True while the directory open as link's descriptor is reached at place: the kernel names an open
// directory by the path it has now, through real directories only.
bool inPlace(const QByteArray& link, const QByteArray& place)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 && n < ssize_t(sizeof buffer) && n == place.size()
        && std::memcmp(buffer, place.constData(), std::size_t(n)) == 0;
}

} // namespace

struct FolderHandles::Names
{
    QHash<quint64, int> counts; // unique name (hashed) -> files of cur/ and new/ holding it
    int watches[2] = { -1, -1 }; // cur/, new/
    bool valid = false; // false once a notice was lost or a directory moved or went
    // Kept without notices: the stamps of cur/ and new/ the counts stand for, taken before their
    // listing and again after each of our own moves into them. The counts serve while a stat of
    // each shows its stamp.
    bool byStamps = false;
    DirStamp stamps[2];
    bool settled = false; // a change after the stamps were taken is sure to show in them
};

// A change shows in a directory's stamp unless it falls in the same tick of the clock that
// stamped the change before it. A change time later than the kernel's coarse clock when it was
// looked at is a fine time: that file system stamps a change after a look with a time of its
// own (multigrain times), so its stamps are settled as soon as they are taken. Elsewhere the
// change time must be older than the settle time, as for the kept listings.
bool FolderHandles::takeStamps(const Dirs& dirs, Names& names)
{
    const int subs[2] = { dirs.cur.get(), dirs.fresh.get() };
    names.settled = true;
    for (int i = 0; i < 2; ++i) {
        struct stat st
        {
        };
        if (::fstat(subs[i], &st) != 0)
            return false;
        names.stamps[i] = stampOf(st);
        struct timespec coarse
        {
        };
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        const qint64 now = qint64(coarse.tv_sec) * 1000000000 + coarse.tv_nsec;
        const qint64 changed = names.stamps[i].changed;
        if (changed > now)
            m_fineTimes.insert(st.st_dev);
        if (!m_fineTimes.contains(st.st_dev) && changed >= now - settleTime(m_settleNanoseconds, changed))
            names.settled = false;
    }
    return true;
}

FolderHandles::FolderHandles()
    : m_notify(newNoticeInstance())
{
}

UniqueFd FolderHandles::newNoticeInstance() const
{
    return m_keeping.notices ? UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) : UniqueFd();
}

void FolderHandles::keep(const Keeping& keeping)
{
    m_keeping = keeping;
    clear();
}

bool FolderHandles::placesShown(const QString& dir) const
{
    const std::shared_ptr<const Dirs> dirs = m_dirs.value(dir);
    return dirs && dirs->placeShown;
}

FolderHandles::~FolderHandles() = default;

std::shared_ptr<const FolderHandles::Dirs> FolderHandles::open(
    const QString& root, const QString& dir, const CachedListing* seen)
{
    const auto kept = m_dirs.constFind(dir);
    if (kept != m_dirs.constEnd() && (!seen || (seen->settled && (*kept)->seen == seen->listing.stamp)))
        return *kept;
    forget(dir);
    if (m_dirs.size() >= m_keeping.maxFolders) {
        clear();
        ++m_lettings.folders;
    }
    auto dirs = std::make_shared<Dirs>();
    dirs->folder = openDirBelow(root, dir);
    struct stat st
    {
    };
    if (!dirs->folder || ::fstat(dirs->folder.get(), &st) != 0)
        return nullptr;
    dirs->seen = seen ? seen->listing.stamp : stampOf(st);
    if (st.st_dev != dirs->seen.dev || st.st_ino != dirs->seen.ino) {
        errno = ENOENT; // the folder changed while it was being opened
        return nullptr;
    }
    for (auto [name, fd] : { std::pair { "cur", &dirs->cur }, std::pair { "new", &dirs->fresh } }) {
        *fd = UniqueFd(::openat(dirs->folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!*fd)
            return nullptr;
    }
    dirs->curLink = "/proc/self/fd/" + QByteArray::number(dirs->cur.get());
    dirs->freshLink = "/proc/self/fd/" + QByteArray::number(dirs->fresh.get());
    dirs->curPlace = QFile::encodeName(subPath(dir, "cur"));
    dirs->freshPlace = QFile::encodeName(subPath(dir, "new"));
    dirs->root = root;
    dirs->dir = dir;
    dirs->placeShown = foundInPlace(*dirs, 0);
    m_dirs.insert(dir, dirs);
    return dirs;
}

// Watches the directories first and looks at the places after: a directory moved between the
// two is told by the next notices, so a place found now holds until they tell otherwise.
bool FolderHandles::foundInPlace(Dirs& dirs, int sub)
{
    const bool watched = watchPlaces(dirs.dir, dirs);
    const bool found
        = sub == 0 ? inPlace(dirs.curLink, dirs.curPlace) : inPlace(dirs.freshLink, dirs.freshPlace);
    dirs.placedIn[sub] = found && watched ? m_placeChanges : 0;
    return found;
}

// cur/, new/ and the folder's own directory through their descriptors, the directories above it
// up to the root by their paths, no link followed. A directory entered or left, moved or removed
// in any of them is told; the names of the files in cur/ and new/ are counted by mayHold.
bool FolderHandles::watchPlaces(const QString& dir, Dirs& dirs)
{
    if (!m_notify || dirs.root.isEmpty())
        return false;
    const int fds[3] = { dirs.cur.get(), dirs.fresh.get(), dirs.folder.get() };
    for (int i = 0; i < 3; ++i) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fds[i]);
        const int wd = ::inotify_add_watch(m_notify.get(), path.constData(), WatchedEvents);
        if (wd < 0)
            return false;
        if (i < 2)
            dirs.watches[i] = wd;
    }
    QString above = dir;
    while (above != dirs.root) {
        const qsizetype slash = above.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || above.size() <= dirs.root.size())
            return false;
        above.truncate(slash);
        if (::inotify_add_watch(
                m_notify.get(), QFile::encodeName(above).constData(), WatchedEvents | IN_DONT_FOLLOW)
            < 0)
            return false;
    }
    return true;
}

std::shared_ptr<const FolderHandles::Dirs> FolderHandles::placed(const QString& dir, const QString& sub)
{
    const std::shared_ptr<Dirs> dirs = m_dirs.value(dir);
    if (!dirs || !dirs->placeShown)
        return nullptr;
    const int at = sub == QLatin1String("new") ? 1 : 0;
    if (!trusted(dirs->placedIn[at]) && !foundInPlace(*dirs, at))
        return nullptr;
    return dirs;
}

bool FolderHandles::trusted(quint64 placeChanges) const
{
    return m_keeping.trustPlaces && placeChanges == m_placeChanges;
}

bool FolderHandles::knownInPlace(const QString& dir) const
{
    const std::shared_ptr<const Dirs> dirs = m_dirs.value(dir);
    return dirs && dirs->placeShown && trusted(dirs->placedIn[0]);
}

bool FolderHandles::rootKnown(const QString& root) const
{
    return trusted(m_rootPlaceChanges) && !root.isEmpty() && m_rootKnown == root;
}

// The root and every directory above it, for their moves and removals only (the root's own
// entries are watched as a folder's above-directory when a folder below it is kept).
bool FolderHandles::watchRoot(const QString& root)
{
    m_rootKnown.clear();
    if (!m_notify || !root.startsWith(QLatin1Char('/')))
        return false;
    QString at = root;
    while (true) {
        if (::inotify_add_watch(m_notify.get(),
                QFile::encodeName(at.isEmpty() ? QStringLiteral("/") : at).constData(),
                IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD)
            < 0)
            return false;
        if (at.isEmpty())
            return true;
        at.truncate(at.lastIndexOf(QLatin1Char('/')));
    }
}

void FolderHandles::rootFound(const QString& root)
{
    m_rootKnown = root;
    m_rootPlaceChanges = m_placeChanges;
}

void FolderHandles::takeNotices()
{
    ++m_noticeTakes;
    if (m_notify)
        drain();
    // The names told of are kept for the look-ups that rely on them; a long-lived store lets them
    // go now and then, and whatever relied on them looks again.
    if (m_touched.size() + m_entered.size() > m_keeping.maxToldNames) {
        m_touched.clear();
        m_entered.clear();
        m_recordedFrom.clear();
        ++m_placeChanges;
        ++m_lettings.toldNames;
    }
}

// A watch whose names are not told from that take on counts as touched.
bool FolderHandles::touchedAfter(int wd, const QString& name, quint64 take) const
{
    const auto from = m_recordedFrom.constFind(wd);
    return from == m_recordedFrom.constEnd() || *from > take
        || m_touched.value(touchKey(wd, QFile::encodeName(name)), 0) > take;
}

void FolderHandles::record(int wd)
{
    if (wd >= 0 && !m_recordedFrom.contains(wd))
        m_recordedFrom.insert(wd, m_noticeTakes);
}

std::optional<FolderHandles::Mark> FolderHandles::markBeforeListing(const QString& root, const QString& dir)
{
    if (!m_notify)
        return std::nullopt;
    takeNotices();
    if (!placed(dir, QStringLiteral("cur"))) {
        forget(dir);
        if (!open(root, dir, nullptr))
            return std::nullopt;
    }
    const std::shared_ptr<const Dirs> dirs = placed(dir, QStringLiteral("new"));
    if (!dirs || !trusted(dirs->placedIn[0]) || !trusted(dirs->placedIn[1]))
        return std::nullopt;
    record(dirs->watches[0]);
    record(dirs->watches[1]);
    return Mark { dirs, m_placeChanges, m_noticeTakes };
}

std::optional<FolderHandles::Seen> FolderHandles::listedSince(
    const Mark& mark, const QString& sub, const QString& name) const
{
    const int at = sub == QLatin1String("new") ? 1 : 0;
    if (!m_notify || !mark.dirs || !trusted(mark.placeChanges) || !trusted(mark.dirs->placedIn[at])
        || m_dirs.value(mark.dirs->dir) != mark.dirs
        || touchedAfter(mark.dirs->watches[at], name, mark.noticeTakes))
        return std::nullopt;
    Seen seen;
    seen.through = mark.dirs;
    seen.sub = at;
    seen.name = name;
    seen.placeChanges = mark.placeChanges;
    seen.noticeTakes = mark.noticeTakes;
    return seen;
}

std::optional<QList<MessageFile>> FolderHandles::enteredSince(const Mark& mark, const QString& unique)
{
    takeNotices();
    if (!m_notify || !mark.dirs || !trusted(mark.placeChanges) || m_dirs.value(mark.dirs->dir) != mark.dirs)
        return std::nullopt;
    QList<MessageFile> entered;
    const QByteArray key = QFile::encodeName(unique);
    for (const int at : { 0, 1 }) {
        const int wd = mark.dirs->watches[at];
        const auto from = m_recordedFrom.constFind(wd);
        if (!trusted(mark.dirs->placedIn[at]) || from == m_recordedFrom.constEnd()
            || *from > mark.noticeTakes)
            return std::nullopt;
        const auto name = m_entered.constFind(touchKey(wd, key));
        if (name == m_entered.constEnd())
            continue;
        MessageFile file = messageFileOf(QLatin1String(at == 0 ? "cur" : "new"), QFile::decodeName(*name));
        // Another unique name of the same key may have hidden this one's: nothing can be told.
        if (file.unique != unique)
            return std::nullopt;
        entered.append(std::move(file));
    }
    return entered;
}

std::optional<struct stat> FolderHandles::statFile(const QString& root, const QString& dir,
    const QString& sub, const QString& name, std::shared_ptr<const Dirs>* through, std::optional<Seen>* seen,
    bool notices)
{
    if (notices)
        takeNotices();
    std::shared_ptr<const Dirs> dirs = placed(dir, sub);
    if (!dirs) {
        // Nothing kept, or not where it was opened (or places are not shown): opened afresh.
        forget(dir);
        dirs = open(root, dir, nullptr);
        if (!dirs)
            return std::nullopt;
    }
    struct stat st
    {
    };
    if (::fstatat(dirs->sub(sub), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    const int at = sub == QLatin1String("new") ? 1 : 0;
    if (seen) {
        seen->reset();
        if (trusted(dirs->placedIn[at])) {
            record(dirs->watches[at]);
            *seen = Seen { dirs, at, name, st, m_placeChanges, m_noticeTakes };
        }
    }
    if (through)
        *through = std::move(dirs);
    return st;
}

bool FolderHandles::stillSeen(const Seen& seen)
{
    takeNotices();
    return seen.through && m_notify && trusted(seen.placeChanges) && trusted(seen.through->placedIn[seen.sub])
        && !touchedAfter(seen.through->watches[seen.sub], seen.name, seen.noticeTakes);
}

void FolderHandles::forget(const QString& dir)
{
    m_dirs.remove(dir);
    forgetNames(dir);
}

void FolderHandles::clear()
{
    for (const QString& dir : m_names.keys())
        forget(dir);
    m_dirs.clear();
    // A new instance drops every watch at once.
    m_notify = newNoticeInstance();
    m_byWatch.clear();
    m_touched.clear();
    m_entered.clear();
    m_recordedFrom.clear();
    ++m_placeChanges;
}

bool FolderHandles::mayHold(const QString& dir, const Dirs& dirs, const QString& unique)
{
    std::shared_ptr<Names> names = m_names.value(dir);
    if (names && names->valid && names->byStamps) {
        Names now;
        names->valid = names->settled && takeStamps(dirs, now) && now.stamps[0] == names->stamps[0]
            && now.stamps[1] == names->stamps[1];
    }
    if (!names || !names->valid) {
        forgetNames(dir);
        names = std::make_shared<Names>();
        m_names.insert(dir, names);
        if (!m_notify || !watch(dirs, names)) {
            // Without notices the names are counted all the same, and kept by the stamps.
            forgetNames(dir);
            names = std::make_shared<Names>();
            names->byStamps = true;
            m_names.insert(dir, names);
            if (!takeStamps(dirs, *names) || !countNames(dirs, *names)) {
                forgetNames(dir);
                ++m_targetListings;
                return true;
            }
        }
    }
    const bool may = names->counts.contains(keyOf(unique));
    if (may)
        ++m_targetListings; // the move looks for itself
    return may;
}

void FolderHandles::movedInto(const QString& dir, const Dirs& dirs, const MessageFile& file, bool asAsked)
{
    const std::shared_ptr<Names> names = m_names.value(dir);
    if (!names || !names->byStamps || !names->valid)
        return;
    // Placed under another name than asked for: something the counts did not know was there.
    names->valid = asAsked && takeStamps(dirs, *names);
    if (names->valid)
        ++names->counts[keyOf(withoutSyncFields(file.unique))];
}

void FolderHandles::forgetNames(const QString& dir)
{
    const std::shared_ptr<Names> names = m_names.take(dir);
    if (!names)
        return;
    // The watches stay: they also tell of the directories' places. All go with clear().
    for (int& wd : names->watches) {
        if (wd >= 0 && m_byWatch.value(wd) == names)
            m_byWatch.remove(wd);
        wd = -1;
    }
}

// Watches cur/ and new/ first and lists them after, so that no name entering between the two is
// missed (one entering then is counted twice, which only makes it look held longer).
bool FolderHandles::watch(const Dirs& dirs, const std::shared_ptr<Names>& names)
{
    const int subs[2] = { dirs.cur.get(), dirs.fresh.get() };
    for (int i = 0; i < 2; ++i) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(subs[i]);
        const int wd = ::inotify_add_watch(m_notify.get(), path.constData(), WatchedEvents);
        if (wd < 0)
            return false;
        names->watches[i] = wd;
        m_byWatch.insert(wd, names);
    }
    return countNames(dirs, *names);
}

bool FolderHandles::countNames(const Dirs& dirs, Names& names)
{
    ++m_targetListings;
    for (const int sub : { dirs.cur.get(), dirs.fresh.get() }) {
        // A description of its own, so that the kept descriptor's position is left alone.
        const int fd = ::openat(sub, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        while (const struct dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.' && e->d_type != DT_DIR)
                ++names.counts[keyOfFileName(e->d_name)];
        }
        ::closedir(d);
    }
    names.valid = true;
    return true;
}

// One notice: a directory moved or gone, or a directory entering or leaving a watched one, makes
// every place be looked at again (the place changes move on once however many tell of it); a
// file's name entering or
// leaving is counted for the names kept and noted for the look-ups that rely on it.
void FolderHandles::note(const struct inotify_event& e, quint64 changesSeen)
{
    if (e.mask & IN_Q_OVERFLOW) {
        noticesLost();
        return;
    }
    const bool self = e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT);
    if (self || (e.mask & IN_ISDIR))
        m_placeChanges = std::max(m_placeChanges, changesSeen + 1);
    const std::shared_ptr<Names> names = m_byWatch.value(e.wd);
    if (self && names)
        names->valid = false;
    if (self || (e.mask & IN_ISDIR) || e.len == 0)
        return;
    if (m_recordedFrom.contains(e.wd)) {
        const QByteArrayView name(e.name, qsizetype(std::strlen(e.name)));
        m_touched.insert(touchKey(e.wd, name), m_noticeTakes);
        if ((e.mask & (IN_CREATE | IN_MOVED_TO)) && name.front() != '.') {
            const qsizetype info = name.indexOf(':');
            m_entered.insert(touchKey(e.wd, info < 0 ? name : name.first(info)), name.toByteArray());
        }
    }
    if (!names || e.name[0] == '.')
        return;
    const quint64 key = keyOfFileName(e.name);
    if (e.mask & (IN_CREATE | IN_MOVED_TO)) {
        ++names->counts[key];
    } else if (e.mask & (IN_DELETE | IN_MOVED_FROM)) {
        const auto count = names->counts.find(key);
        if (count != names->counts.end() && --*count <= 0)
            names->counts.erase(count);
    }
}

void FolderHandles::noticesLost()
{
    ++m_lettings.notices;
    for (const std::shared_ptr<Names>& names : std::as_const(m_names))
        names->valid = false;
    ++m_placeChanges;
}

// Takes every notice the kernel holds, in order. A read that leaves room for one more notice of
// the longest name took them all.
void FolderHandles::drain()
{
    const quint64 changesSeen = m_placeChanges;
    alignas(struct inotify_event) char buffer[16384];
    while (true) {
        const ssize_t got = ::read(m_notify.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN)
                noticesLost();
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + e->len);
            note(*e, changesSeen);
        }
        if (std::size_t(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer)
            return;
    }
}

} // namespace kx::mail::detail
