#include "mailstore/MaildirFiles.h"

#include "app/AtomicFile.h"
#include "mailstore/MailStore.h"
#include "mailstore/MaildirMessage.h"

#include <QFile>
#include <QUrl>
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

const QString RecordPrefix = QStringLiteral("kestrix-move-");
const QByteArray RecordMagic = "kestrix-move";

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

struct Fd
{
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

struct Dir
{
    DIR* dir = nullptr;
    explicit Dir(const QString& path)
    {
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            dir = ::fdopendir(fd);
            if (!dir)
                ::close(fd);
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

bool isDots(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool isRegularFile(const QString& path)
{
    const auto st = statNoFollow(path);
    return st && S_ISREG(st->st_mode);
}

void fsyncDir(const QString& dir)
{
    const Fd fd(::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd >= 0)
        ::fsync(fd.fd);
}

QString parentOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString baseName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

[[noreturn]] void fail(const QString& what, int error)
{
    throw MailStoreError(what + QStringLiteral(": ") + errnoText(error));
}

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
}

// Places from at to without ever replacing a file: renameat2 with RENAME_NOREPLACE, or a hard
// link and an unlink where the file system lacks it. 0, or -1 with errno set.
int placeNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameNoReplace(from, to) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

// Opens a regular file for reading and stats it. No link is followed, and the open never waits:
// a FIFO or a device put where a message was is refused (EINVAL), not opened.
int openRegular(const QString& path, struct stat& st)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void copyFile(const QString& from, const QString& to)
{
    struct stat st
    {
    };
    const Fd in(openRegular(from, st));
    if (in.fd < 0)
        fail(QStringLiteral("The message cannot be read"), errno);
    Fd out(::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        (st.st_mode & 0666) | S_IRUSR | S_IWUSR));
    if (out.fd < 0)
        fail(QStringLiteral("The message cannot be copied"), errno);
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(QStringLiteral("The message cannot be read"), errno);
        if (got == 0)
            break;
        if (!writeAll(out.fd, buffer, got))
            fail(QStringLiteral("The message cannot be copied"), errno);
    }
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    if (::futimens(out.fd, times) != 0 || !syncFile(out.fd))
        fail(QStringLiteral("The message cannot be copied"), errno);
    const int fd = std::exchange(out.fd, -1);
    if (!closeFile(fd))
        fail(QStringLiteral("The message cannot be copied"), errno);
}

QString relativeTo(const QString& root, const QString& path)
{
    return path.mid(root.size() + 1);
}

// A path of a move record back to an absolute path inside the root, or empty when it names
// anything that is not a plain path below the root.
QString absoluteFromRecord(const QString& root, const QByteArray& line)
{
    const QString rel = QUrl::fromPercentEncoding(line);
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')))
        return {};
    for (const QString& part : rel.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    }
    const QString path = root + QLatin1Char('/') + rel;
    char resolved[PATH_MAX];
    if (!::realpath(encoded(parentOf(path)).constData(), resolved)
        || QFile::decodeName(resolved) != parentOf(path))
        return {};
    return path;
}

void writeRecord(const QString& root, const QString& recordPath, const QString& source, const QString& copy,
    const QString& target)
{
    const QByteArray text = RecordMagic + '\n' + QUrl::toPercentEncoding(relativeTo(root, source), "/") + '\n'
        + QUrl::toPercentEncoding(relativeTo(root, copy), "/") + '\n'
        + QUrl::toPercentEncoding(relativeTo(root, target), "/") + '\n';
    const QString part = recordPath + QStringLiteral(".part");
    {
        const int fd
            = ::open(encoded(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0 && writeAll(fd, text.constData(), text.size()) && syncFile(fd);
        int error = errno;
        if (fd >= 0 && !closeFile(fd) && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            ::unlink(encoded(part).constData());
            fail(QStringLiteral("The move cannot be recorded"), error);
        }
    }
    if (::rename(encoded(part).constData(), encoded(recordPath).constData()) != 0) {
        const int error = errno;
        ::unlink(encoded(part).constData());
        fail(QStringLiteral("The move cannot be recorded"), error);
    }
    fsyncDir(parentOf(recordPath));
}

// Copy into the target's tmp/, flush, keep the modification time, place with no-replace,
// flush, then remove the source; a record in the target's tmp/ lets the next store use finish
// or undo a move that was cut short.
QString moveAcrossFileSystems(const QString& root, const QString& source, const QString& targetDir,
    const QString& sub, QString name, const MoveSeams& seams)
{
    const QString tmpDir = targetDir + QStringLiteral("/tmp");
    if (!isRealDirectory(tmpDir) && ::mkdir(encoded(tmpDir).constData(), 0700) != 0)
        fail(QStringLiteral("The target folder cannot take the message"), errno);
    const QString stamp = freshUniqueName();
    const QString record = tmpDir + QLatin1Char('/') + RecordPrefix + stamp;
    const QString copy = tmpDir + QLatin1Char('/') + stamp;
    const QString suffix = name.mid(uniqueOf(name).size());
    QString target = targetDir + QLatin1Char('/') + sub + QLatin1Char('/') + name;

    writeRecord(root, record, source, copy, target);
    auto undo = [&] {
        ::unlink(encoded(copy).constData());
        ::unlink(encoded(record).constData());
    };
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::RecordWritten);
    try {
        copyFile(source, copy);
    } catch (...) {
        undo();
        throw;
    }
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::Copied);
    for (int attempt = 0;; ++attempt) {
        if (placeNoReplace(encoded(copy), encoded(target)) == 0)
            break;
        const int error = errno;
        if (error != EEXIST || attempt > 100) {
            undo();
            fail(QStringLiteral("The message cannot be moved"), error);
        }
        name = freshUniqueName() + suffix;
        target = targetDir + QLatin1Char('/') + sub + QLatin1Char('/') + name;
        writeRecord(root, record, source, copy, target);
    }
    fsyncDir(parentOf(target));
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::Placed);
    if (::unlink(encoded(source).constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        ::unlink(encoded(target).constData());
        ::unlink(encoded(record).constData());
        fail(QStringLiteral("The message cannot be moved"), error);
    }
    fsyncDir(parentOf(source));
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::SourceRemoved);
    ::unlink(encoded(record).constData());
    return name;
}

// Reads up to size bytes, going on after short reads; fewer only at the end of the file. -1 with
// errno set on failure.
ssize_t readFull(int fd, char* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

// Compares two regular files a block at a time, so that files of any size cost two blocks.
bool sameContent(const QString& a, const QString& b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    const Fd fa(openRegular(a, sa));
    const Fd fb(openRegular(b, sb));
    if (fa.fd < 0 || fb.fd < 0 || sa.st_size != sb.st_size)
        return false;
    constexpr size_t block = 65536;
    std::vector<char> ba(block);
    std::vector<char> bb(block);
    while (true) {
        const ssize_t na = readFull(fa.fd, ba.data(), block);
        const ssize_t nb = readFull(fb.fd, bb.data(), block);
        if (na < 0 || na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            return false;
        if (na == 0)
            return true;
    }
}

void recoverOne(const QString& root, const QString& folderDir, const QString& record)
{
    const auto text = readFile(record);
    const QList<QByteArray> lines = text ? text->split('\n') : QList<QByteArray>();
    if (lines.size() >= 4 && lines.at(0) == RecordMagic) {
        const QString source = absoluteFromRecord(root, lines.at(1));
        const QString copy = absoluteFromRecord(root, lines.at(2));
        const QString target = absoluteFromRecord(root, lines.at(3));
        const QString targetSub = baseName(parentOf(target));
        const QString sourceSub = baseName(parentOf(source));
        // A record speaks only of its own tmp/, its own folder's cur/ or new/, and a source in
        // the cur/ or new/ of a Maildir of the root.
        const bool sane = !source.isEmpty() && !copy.isEmpty() && !target.isEmpty()
            && parentOf(copy) == folderDir + QStringLiteral("/tmp") && parentOf(parentOf(target)) == folderDir
            && (targetSub == QLatin1String("cur") || targetSub == QLatin1String("new"))
            && (sourceSub == QLatin1String("cur") || sourceSub == QLatin1String("new"))
            && isMaildir(parentOf(parentOf(source)));
        if (sane) {
            // The source as it stands now (another client may have changed its flags).
            QString current = isRegularFile(source) ? source : QString();
            if (current.isEmpty()) {
                const QString unique = uniqueOf(baseName(source));
                const QString sourceDir = parentOf(parentOf(source));
                if (const auto files = scanMessages(sourceDir)) {
                    for (const MessageFile& f : *files) {
                        if (f.unique == unique) {
                            current = sourceDir + QLatin1Char('/') + f.sub + QLatin1Char('/') + f.name;
                            break;
                        }
                    }
                }
            }
            // Placed (the target holds the same bytes): the source goes. Not placed: the copy
            // goes and the message stays where it was.
            if (!current.isEmpty() && isRegularFile(target) && sameContent(current, target)) {
                ::unlink(encoded(current).constData());
                fsyncDir(parentOf(current));
            }
            ::unlink(encoded(copy).constData());
        }
    }
    ::unlink(encoded(record).constData());
}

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
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

std::optional<struct stat> statNoFollow(const QString& path)
{
    struct stat st
    {
    };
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
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

std::optional<DirListing> readDirListing(const QString& dir)
{
    const Dir d(dir);
    struct stat st
    {
    };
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
    if (!::realpath(encoded(link).constData(), resolved))
        return {};
    const QString target = QFile::decodeName(resolved);
    return isInsideRoot(target, root) && isRealDirectory(target) ? target : QString();
}

QString uniqueOf(const QString& fileName)
{
    const qsizetype colon = fileName.indexOf(QLatin1Char(':'));
    return colon < 0 ? fileName : fileName.left(colon);
}

QString flagsOf(const QString& fileName)
{
    const qsizetype info = fileName.indexOf(QStringLiteral(":2,"));
    return info < 0 ? QString() : fileName.mid(info + 3);
}

QString withoutSyncFields(const QString& unique)
{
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
    static std::atomic<unsigned> counter { 0 };
    static const QString host = [] {
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0])
            return QStringLiteral("localhost");
        QString h = QString::fromLocal8Bit(buffer);
        h.replace(QLatin1Char('/'), QStringLiteral("\\057"));
        h.replace(QLatin1Char(':'), QStringLiteral("\\072"));
        return h;
    }();
    struct timeval now
    {
    };
    ::gettimeofday(&now, nullptr);
    return QStringLiteral("%1.M%2P%3Q%4.%5")
        .arg(qint64(now.tv_sec))
        .arg(qint64(now.tv_usec))
        .arg(::getpid())
        .arg(++counter)
        .arg(host);
}

MessageFile messageFileOf(const QString& sub, const QString& name)
{
    return { sub, name, uniqueOf(name), leadingTime(name) };
}

std::optional<QList<MessageFile>> scanMessages(const QString& dir)
{
    QList<MessageFile> out;
    for (const QString& sub : { QStringLiteral("cur"), QStringLiteral("new") }) {
        const Dir d(dir + QLatin1Char('/') + sub);
        if (!d.dir)
            return std::nullopt;
        const int dfd = ::dirfd(d.dir);
        while (const struct dirent* e = ::readdir(d.dir)) {
            if (e->d_name[0] == '.')
                continue;
            bool regular = e->d_type == DT_REG;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st
                {
                };
                regular = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            }
            if (regular)
                out.append(messageFileOf(sub, QFile::decodeName(e->d_name)));
        }
    }
    return out;
}

namespace {

// Reads fd into data from got on until the end of the file (expected: size bytes) or limit
// bytes, straight into the array. A short read that ends at the expected size is the end of a
// regular file. -1 with errno set on failure.
qsizetype readToEnd(int fd, QByteArray& data, qsizetype got, qsizetype size, qsizetype limit)
{
    while (true) {
        if (got >= limit)
            return limit;
        if (got == data.size())
            data.resize(std::min<qsizetype>(std::max<qsizetype>(data.size() * 2, got + 65536), limit));
        const qsizetype want = data.size() - got;
        const ssize_t n = ::read(fd, data.data() + got, size_t(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        got += n;
        if (n == 0 || (n < want && got == size))
            return got;
    }
}

} // namespace

std::optional<QByteArray> readFile(const QString& path)
{
    struct stat st
    {
    };
    const Fd fd(openRegular(path, st));
    if (fd.fd < 0)
        return std::nullopt;
    // One more byte than the file holds, so that one read reaches its end.
    const qsizetype size = qsizetype(std::min<off_t>(st.st_size, MessageReadLimit));
    QByteArray data(std::min(size + 1, MessageReadLimit), Qt::Uninitialized);
    const qsizetype got = readToEnd(fd.fd, data, 0, qsizetype(st.st_size), MessageReadLimit);
    if (got < 0)
        return std::nullopt;
    data.truncate(got);
    return data;
}

std::optional<MessageStart> readMessageStart(const QString& path)
{
    MessageStart start;
    const Fd fd(openRegular(path, start.st));
    if (fd.fd < 0)
        return std::nullopt;
    const qsizetype size = qsizetype(start.st.st_size);
    QByteArray& data = start.bytes;
    if (size <= WholeMessageLimit) {
        data.resize(size + 1);
        const qsizetype got = readToEnd(fd.fd, data, 0, size, MessageReadLimit);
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
        data.resize(got + chunk);
        const ssize_t n = ::read(fd.fd, data.data() + got, size_t(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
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

QString moveMessageFile(const QString& root, const QString& sourceDir, const QString& sub,
    const QString& sourceName, const QString& targetDir, const QString& targetName, const MoveSeams& seams)
{
    const QString source = sourceDir + QLatin1Char('/') + sub + QLatin1Char('/') + sourceName;
    const QString suffix = targetName.mid(uniqueOf(targetName).size());
    QString name = targetName;
    for (int attempt = 0;; ++attempt) {
        const QString target = targetDir + QLatin1Char('/') + sub + QLatin1Char('/') + name;
        const int rc = seams.renameNoReplace ? seams.renameNoReplace(encoded(source), encoded(target))
                                             : placeNoReplace(encoded(source), encoded(target));
        if (rc == 0)
            return name;
        const int error = errno;
        if (error == EEXIST && attempt < 100) {
            name = freshUniqueName() + suffix;
            continue;
        }
        if (error == EXDEV)
            return moveAcrossFileSystems(root, source, targetDir, sub, name, seams);
        fail(QStringLiteral("The message cannot be moved"), error);
    }
}

void recoverMovesIn(const QString& root, const QString& folderDir)
{
    const QString tmpDir = folderDir + QStringLiteral("/tmp");
    QStringList records;
    {
        const Dir d(tmpDir);
        if (!d.dir)
            return;
        while (const struct dirent* e = ::readdir(d.dir)) {
            const QString name = QFile::decodeName(e->d_name);
            if (name.startsWith(RecordPrefix))
                records.append(name);
        }
    }
    for (const QString& name : records) {
        const QString path = tmpDir + QLatin1Char('/') + name;
        if (name.endsWith(QLatin1String(".part")))
            ::unlink(encoded(path).constData()); // never completed: nothing was copied yet
        else
            recoverOne(root, folderDir, path);
    }
}

} // namespace kx::mail::detail
