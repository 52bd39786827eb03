/*
 * Gives the Maildir store its file-system access: paths are opened descriptor by descriptor from
 * the mail root down through openDirBelow, parentBelow and openBelow, and every listing, stat and
 * read goes through them, so none follows a symbolic link below the root. readDirListing keeps
 * only the entries that can be folders, together with a stamp of the directory, and
 * linkedDirectory resolves a link only to a real directory inside the root. readFile and
 * readMessageStartAt share readToEnd and stay within the read limits of the header. The name
 * helpers split, clean and create Maildir file names.
 */
#include "mailstore/MaildirFiles.h"

#include "mailstore/MailStore.h"
#include "mailstore/MaildirMessage.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kx::mail::detail {

namespace {

// Paths go to the system calls in the local 8-bit file-name encoding, the one QFile::decodeName
// undoes for listed names.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A directory stream over a directory descriptor, which it takes over.
struct Dir
{
    DIR* dir = nullptr;
    // The descriptor is released only once fdopendir owns it, so that closedir closes it; when
    // fdopendir fails, dir stays null and the UniqueFd closes the descriptor as it goes out of
    // scope.
    explicit Dir(UniqueFd fd)
    {
        if (fd) {
            dir = ::fdopendir(fd.get());
            if (dir)
                fd.release();
        }
    }
    ~Dir()
    {
        if (dir)
            ::closedir(dir);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
};

// True only for the entries "." and ".."; names such as ".Sent" or "..x" are kept.
bool isDots(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens a regular file below root for reading and stats it. No link is followed, and the open
// never waits: a FIFO or a device put where a message was is refused (EINVAL), not opened.
UniqueFd openRegular(const QString& root, const QString& path, struct stat& st)
{
    UniqueFd fd = openBelow(root, path, O_RDONLY | O_NONBLOCK);
    if (!fd)
        return fd;
    // A failed fstat leaves its own errno, and the descriptor is closed on return.
    if (::fstat(fd.get(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return {};
    }
    return fd;
}

// Reads the digits that open a Maildir name as its delivery time: "1700000000.M5P9.host" gives
// 1700000000, and a name not starting with a digit gives 0. At most 18 digits are taken, which
// keeps the value below the qint64 maximum of about 9.2e18.
qint64 leadingTime(const QString& name)
{
    qint64 t = 0;
    int digits = 0;
    for (QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || digits >= 18)
            break;
        t = t * 10 + (c.unicode() - '0');
        ++digits;
    }
    return t;
}

} // namespace

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isInsideRoot(const QString& path, const QString& root)
{
    // The root "/" contains every absolute path. Any other root needs a '/' right after it, so
    // with root "/mail" the path "/mail/a" is inside and "/mailbox" is not. path.at is reached
    // only when path starts with root and differs from it, so it is longer than root.
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

std::optional<struct stat> statNoFollow(const QString& path)
{
    struct stat st
    {
    };
    // lstat describes a link itself, so a link to a directory is never reported as a directory;
    // isRealDirectory and isMaildir rely on this.
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

bool isRealDirectory(const QString& path)
{
    const auto st = statNoFollow(path);
    return st && S_ISDIR(st->st_mode);
}

bool isMaildir(const QString& dir)
{
    return isRealDirectory(dir + QStringLiteral("/cur")) && isRealDirectory(dir + QStringLiteral("/new"));
}

DirStamp stampOf(const struct stat& st)
{
    DirStamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.links = st.st_nlink;
    s.size = st.st_size;
    // Seconds and nanoseconds are folded into one count of nanoseconds, so two changes within the
    // same second still give different stamps.
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

std::optional<DirListing> readDirListing(const QString& root, const QString& dir)
{
    const Dir d(openDirBelow(root, dir));
    struct stat st
    {
    };
    // The stat is taken from the open directory before any entry is read, so the stamp describes
    // the directory as it stood before the read. A change made during the read leaves the kept
    // stamp older than the directory's.
    if (!d.dir || ::fstat(::dirfd(d.dir), &st) != 0)
        return std::nullopt;
    DirListing listing;
    listing.stamp = stampOf(st);
    bool cur = false;
    bool fresh = false;
    const int dfd = ::dirfd(d.dir);
    while (const struct dirent* e = ::readdir(d.dir)) {
        if (isDots(e->d_name))
            continue;
        unsigned char type = e->d_type;
        // When the file system leaves d_type unknown, fstatat is asked without following links. An
        // entry that cannot be stated is skipped, and anything that is neither a directory nor a
        // link is treated as a plain file and dropped below.
        if (type == DT_UNKNOWN) {
            struct stat est
            {
            };
            if (::fstatat(dfd, e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(est.st_mode) ? DT_DIR : S_ISLNK(est.st_mode) ? DT_LNK : DT_REG;
        }
        if (type != DT_DIR && type != DT_LNK)
            continue;
        const bool link = type == DT_LNK;
        // Only real directories named cur and new make this a Maildir. A link named cur is listed
        // but does not count, and both names still go into entries.
        if (!link && std::strcmp(e->d_name, "cur") == 0)
            cur = true;
        else if (!link && std::strcmp(e->d_name, "new") == 0)
            fresh = true;
        listing.entries.append({ QFile::decodeName(e->d_name), link });
    }
    listing.maildir = cur && fresh;
    return listing;
}

QString linkedDirectory(const QString& link, const QString& root)
{
    char resolved[PATH_MAX];
    // realpath follows every link in the chain. The result is accepted only when it lands inside
    // root and is itself a real directory; otherwise the empty string marks the link as unusable.
    if (!::realpath(encoded(link).constData(), resolved))
        return {};
    const QString target = QFile::decodeName(resolved);
    return isInsideRoot(target, root) && isRealDirectory(target) ? target : QString();
}

QString uniqueOf(const QString& fileName)
{
    // The unique part ends at the first colon: "123.M4P5.host:2,FS" gives "123.M4P5.host", and a
    // name without a colon is unique as a whole.
    const qsizetype colon = fileName.indexOf(QLatin1Char(':'));
    return colon < 0 ? fileName : fileName.left(colon);
}

QString flagsOf(const QString& fileName)
{
    // The flags are everything after ":2,": "x:2,FS" gives "FS". A name without that info part has
    // no flags.
    const qsizetype info = fileName.indexOf(QStringLiteral(":2,"));
    return info < 0 ? QString() : fileName.mid(info + 3);
}

QString withoutSyncFields(const QString& unique)
{
    // The first field is kept whatever it holds; of the rest, only fields starting with "U=" or
    // "FMD5=" are dropped, so "123.host,U=17,S=900" becomes "123.host,S=900".
    const QStringList fields = unique.split(QLatin1Char(','));
    QStringList kept { fields.first() };
    for (qsizetype i = 1; i < fields.size(); ++i) {
        if (!fields.at(i).startsWith(QLatin1String("U=")) && !fields.at(i).startsWith(QLatin1String("FMD5=")))
            kept.append(fields.at(i));
    }
    return kept.join(QLatin1Char(','));
}

QString freshUniqueName()
{
    // The counter is shared by all threads and raised atomically, so two names made by one process
    // in the same microsecond still differ.
    static std::atomic<unsigned> counter { 0 };
    static const QString host = [] {
        // gethostname may fill one byte less than the buffer, which keeps the result
        // NUL-terminated. An empty or failing host name falls back to "localhost".
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0])
            return QStringLiteral("localhost");
        QString h = QString::fromLocal8Bit(buffer);
        // A '/' would split the name into directories and a ':' would start the info part that
        // uniqueOf cuts off, so both are written as a backslash and an octal code.
        h.replace(QLatin1Char('/'), QStringLiteral("\\057"));
        h.replace(QLatin1Char(':'), QStringLiteral("\\072"));
        return h;
    }();
    struct timeval now
    {
    };
    ::gettimeofday(&now, nullptr);
    // The result reads, for example, "1700000000.M123456P4242Q1.host": seconds, then M and
    // microseconds, P and the process id, Q and the counter, then the host.
    return QStringLiteral("%1.M%2P%3Q%4.%5")
        .arg(qint64(now.tv_sec))
        .arg(qint64(now.tv_usec))
        .arg(::getpid())
        .arg(++counter)
        .arg(host);
}

MessageFile messageFileOf(const QString& sub, const QString& name)
{
    // The unique part and the leading time are worked out once, at listing, from the file name
    // alone.
    return { sub, name, uniqueOf(name), leadingTime(name) };
}

namespace {

UniqueFd parentBelow(const QString& root, const QString& path, QByteArray& name);

// Reads fd into data from got on until the end of the file (expected: size bytes) or limit
// bytes, straight into the array. A short read that ends at the expected size is the end of a
// regular file. -1 with errno set on failure.
qsizetype readToEnd(int fd, QByteArray& data, qsizetype got, qsizetype size, qsizetype limit)
{
    while (true) {
        if (got >= limit)
            return limit;
        // A full array grows to twice its size or by 64 KiB, whichever is more, but never beyond
        // limit; got reaching limit ends the read with limit.
        if (got == data.size())
            data.resize(std::min<qsizetype>(std::max<qsizetype>(data.size() * 2, got + 65536), limit));
        const qsizetype want = data.size() - got;
        const ssize_t n = ::read(fd, data.data() + got, size_t(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        got += n;
        // For example, readFile reads a 100-byte file into a 101-byte array: the first read
        // returns 100, which is short, and got equals size, so the read ends without a second read
        // returning 0.
        if (n == 0 || (n < want && got == size))
            return got;
    }
}

} // namespace

std::optional<QByteArray> readFile(const QString& root, const QString& path)
{
    struct stat st
    {
    };
    const UniqueFd fd = openRegular(root, path, st);
    if (!fd)
        return std::nullopt;
    // One more byte than the file holds, so that one read reaches its end.
    const qsizetype size = qsizetype(std::min<off_t>(st.st_size, MessageReadLimit));
    QByteArray data(std::min(size + 1, MessageReadLimit), Qt::Uninitialized);
    // The real stat size, not the clamped one, is passed so that the short-read test matches the
    // file. A file that grew since the stat reads on until 0 or the limit.
    const qsizetype got = readToEnd(fd.get(), data, 0, qsizetype(st.st_size), MessageReadLimit);
    if (got < 0)
        return std::nullopt;
    // Truncation drops the unused spare byte, or whatever part of a grown array was never filled.
    data.truncate(got);
    return data;
}

std::optional<MessageStart> readMessageStart(const QString& root, const QString& path)
{
    QByteArray name;
    // The parent directory is opened from the root down, so both entry points read the file the
    // same way once its directory is open.
    const UniqueFd parent = parentBelow(root, path, name);
    if (!parent)
        return std::nullopt;
    return readMessageStartAt(parent.get(), name);
}

std::optional<MessageStart> readMessageStartAt(int dir, const QByteArray& name)
{
    MessageStart start;
    // O_NOFOLLOW refuses a link in the file's place, and O_NONBLOCK keeps a FIFO from blocking the
    // open before the S_ISREG test turns it away.
    const UniqueFd fd(::openat(dir, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &start.st) != 0)
        return std::nullopt;
    if (!S_ISREG(start.st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    const qsizetype size = qsizetype(start.st.st_size);
    QByteArray& data = start.bytes;
    // The spare byte lets the first short read end the file, as in readFile. MessageReadLimit
    // still bounds a file that grew after the stat.
    if (size <= WholeMessageLimit) {
        data.resize(size + 1);
        const qsizetype got = readToEnd(fd.get(), data, 0, size, MessageReadLimit);
        if (got < 0)
            return std::nullopt;
        data.truncate(got);
        start.whole = true;
        return start;
    }
    // A large message: read up to the end of its header block only.
    constexpr qsizetype chunk = 16384;
    qsizetype got = 0;
    while (true) {
        // Before each read the array is widened by one chunk, and afterwards it is cut back to the
        // bytes read, so headerBlockLength never sees unread bytes. After EINTR the same widening
        // is simply repeated.
        data.resize(got + chunk);
        const ssize_t n = ::read(fd.get(), data.data() + got, size_t(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // The file ended before its header block did, so the bytes are the whole file.
        if (n == 0) {
            data.truncate(got);
            start.whole = true;
            return start;
        }
        // Look for the blank line only where new bytes can complete it.
        const qsizetype from = std::max<qsizetype>(0, got - 2);
        got += n;
        data.truncate(got);
        const qsizetype end = headerBlockLength(data, from);
        if (end >= 0) {
            // Only the header block is kept, and whole stays false, so callers can tell that the
            // body was not read.
            data.truncate(end);
            return start;
        }
        if (got >= HeaderReadLimit) {
            // A header block without an end in sight: its first lines are all that is read.
            data.truncate(std::max<qsizetype>(data.lastIndexOf('\n', HeaderReadLimit - 1) + 1, 0));
            return start;
        }
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Moving an object into itself does nothing. Otherwise the old descriptor is closed before the
    // other one is taken, and the other object is left empty.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UniqueFd openSubdir(int dir, const char* name)
{
    // O_DIRECTORY together with O_NOFOLLOW makes a link or a non-directory under that name fail to
    // open instead of being followed.
    return UniqueFd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd openDirBelow(const QString& root, const QString& dir)
{
    // A path outside root is refused with EACCES before anything is opened.
    if (!isInsideRoot(dir, root)) {
        errno = EACCES;
        return {};
    }
    // The root is opened by its own path; O_NOFOLLOW covers only its last component.
    UniqueFd fd(::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // rest is dir without the root and its separating slash. Root "/mail" and dir "/mail/a/b" give
    // "a/b", opened as a and then b; when dir equals root, rest is empty and the root descriptor
    // itself is returned.
    const QString rest = dir.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    if (!fd || rest.isEmpty())
        return fd;
    for (const QString& part : rest.split(QLatin1Char('/'))) {
        // An empty part (from "//" or a trailing slash), "." or ".." is refused with EACCES, so
        // the walk can only go downward by name.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            errno = EACCES;
            return {};
        }
        // openSubdir runs while the parent is still open, and the move assignment closes the
        // parent only afterwards, so at most two descriptors are held at once.
        fd = openSubdir(fd.get(), encoded(part).constData());
        if (!fd)
            return {};
    }
    return fd;
}

namespace {

// The directory that holds path, opened from the root down, and the last component of path;
// invalid (errno set) when that component is empty, "." or "..".
UniqueFd parentBelow(const QString& root, const QString& path, QByteArray& name)
{
    // For example, "/mail/Inbox/cur/123:2,S" gives the directory "/mail/Inbox/cur", which
    // openDirBelow opens, and the name "123:2,S".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString last = path.mid(slash + 1);
    if (slash < 0 || last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) {
        errno = EACCES;
        return {};
    }
    name = encoded(last);
    return openDirBelow(root, path.left(slash));
}

} // namespace

UniqueFd openBelow(const QString& root, const QString& path, int flags)
{
    QByteArray name;
    const UniqueFd parent = parentBelow(root, path, name);
    if (!parent)
        return {};
    // O_NOFOLLOW and O_CLOEXEC are always added to the caller's flags.
    return UniqueFd(::openat(parent.get(), name.constData(), flags | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<struct stat> statBelow(const QString& root, const QString& path)
{
    QByteArray name;
    const UniqueFd parent = parentBelow(root, path, name);
    struct stat st
    {
    };
    // When the parent cannot be opened, its errno is left in place. The stat describes the entry
    // itself, so a link is reported as a link.
    if (!parent || ::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

} // namespace kx::mail::detail
