#include "mailstore/MessageMove.h"

#include "app/AtomicFile.h"
#include "mailstore/MailStore.h"

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx::mail::detail {

namespace {

const QString RecordPrefix = QStringLiteral("kestrix-move-");
const QByteArray RecordMagic = "kestrix-move";

QByteArray encoded(const QString& name)
{
    return QFile::encodeName(name);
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

// fstatat of a regular file in dir, no link followed.
std::optional<struct stat> regularAt(int dir, const QString& name)
{
    struct stat st
    {
    };
    if (::fstatat(dir, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    return st;
}

// A file of a folder found by its unique name in cur/ or new/.
struct Found
{
    MessageFile file;
    struct stat st
    {
    };
};

// The regular files of the folder open as folderFd whose unique name (sync fields left out) is
// one of uniques.
QList<Found> filesWithUnique(int folderFd, const QStringList& uniques)
{
    QList<Found> out;
    for (const char* sub : { "cur", "new" }) {
        UniqueFd subFd = openSubdir(folderFd, sub);
        if (!subFd)
            continue;
        DIR* d = ::fdopendir(subFd.get());
        if (!d)
            continue;
        const int dfd = subFd.release();
        while (const struct dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const QString name = QFile::decodeName(e->d_name);
            if (!uniques.contains(withoutSyncFields(uniqueOf(name))))
                continue;
            if (const auto st = regularAt(dfd, name))
                out.append({ messageFileOf(QString::fromLatin1(sub), name), *st });
        }
        ::closedir(d);
    }
    return out;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int renameAt(const MoveSeams& seams, int fromDir, const QByteArray& from, int toDir, const QByteArray& to)
{
    if (seams.rename)
        return seams.rename(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE);
    return ::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE);
}

// Places fromDir/from at toDir/to without ever replacing a file: renameat2 with
// RENAME_NOREPLACE, or where the file system lacks it a hard link and an unlink. beforeLink, when
// set, is called before the link (a move between folders records itself there). Cut short
// between the two, the target holds the very file the source still names. 0, or -1 with errno
// set.
int placeNoReplace(const MoveSeams& seams, int fromDir, const QByteArray& from, int toDir,
    const QByteArray& to, const std::function<void()>& beforeLink = {})
{
    if (renameAt(seams, fromDir, from, toDir, to) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    if (beforeLink)
        beforeLink();
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) != 0)
        return -1;
    ::fsync(toDir);
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::Linked);
    if (::unlinkat(fromDir, from.constData(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        ::unlinkat(toDir, to.constData(), 0);
        errno = error;
        return -1;
    }
    return 0;
}

void copyFile(int fromDir, const QString& from, int toDir, const QString& to)
{
    const UniqueFd in(
        ::openat(fromDir, encoded(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st
    {
    };
    if (!in || ::fstat(in.get(), &st) != 0)
        fail(QStringLiteral("The message cannot be read"), errno);
    if (!S_ISREG(st.st_mode))
        fail(QStringLiteral("The message cannot be read"), EINVAL);
    UniqueFd out(::openat(toDir, encoded(to).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (st.st_mode & 0666) | S_IRUSR | S_IWUSR));
    if (!out)
        fail(QStringLiteral("The message cannot be copied"), errno);
    std::vector<char> buffer(65536);
    while (true) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(QStringLiteral("The message cannot be read"), errno);
        if (got == 0)
            break;
        if (!writeAll(out.get(), buffer.data(), got))
            fail(QStringLiteral("The message cannot be copied"), errno);
    }
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    if (::futimens(out.get(), times) != 0 || !syncFile(out.get()))
        fail(QStringLiteral("The message cannot be copied"), errno);
    if (!closeFile(out.release()))
        fail(QStringLiteral("The message cannot be copied"), errno);
}

// Compares two open regular files a block at a time.
bool sameContent(int a, int b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    std::vector<char> ba(65536);
    std::vector<char> bb(65536);
    for (off_t at = 0;;) {
        const ssize_t na = ::pread(a, ba.data(), ba.size(), at);
        const ssize_t nb = ::pread(b, bb.data(), bb.size(), at);
        if (na < 0 || na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            return false;
        if (na == 0)
            return true;
        at += na;
    }
}

bool sameContentAt(int dirA, const QString& a, int dirB, const QString& b)
{
    const UniqueFd fa(::openat(dirA, encoded(a).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const UniqueFd fb(::openat(dirB, encoded(b).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fa && fb && sameContent(fa.get(), fb.get());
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
    return root + QLatin1Char('/') + rel;
}

void writeRecord(const QString& root, int tmpFd, const QString& recordName, const QString& source,
    const QString& copy, const QString& target)
{
    const QByteArray text = RecordMagic + '\n' + QUrl::toPercentEncoding(relativeTo(root, source), "/") + '\n'
        + QUrl::toPercentEncoding(relativeTo(root, copy), "/") + '\n'
        + QUrl::toPercentEncoding(relativeTo(root, target), "/") + '\n';
    const QByteArray part = encoded(recordName + QStringLiteral(".part"));
    const int fd
        = ::openat(tmpFd, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && writeAll(fd, text.constData(), text.size()) && syncFile(fd);
    int error = errno;
    if (fd >= 0 && !closeFile(fd) && written) {
        written = false;
        error = errno;
    }
    if (written && ::renameat(tmpFd, part.constData(), tmpFd, encoded(recordName).constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(tmpFd, part.constData(), 0);
        fail(QStringLiteral("The move cannot be recorded"), error);
    }
    ::fsync(tmpFd);
}

// Copy into the target's tmp/, flush, keep the modification time, place with no-replace,
// flush, then remove the source; a record in the target's tmp/ lets the next store use finish
// or undo a move that was cut short.
MessageFile moveAcrossFileSystems(const QString& root, int sourceFd, const QString& source, int targetFd,
    const QString& targetDir, const QString& sub, int targetSubFd, QString name, const MoveSeams& seams)
{
    if (::mkdirat(targetFd, "tmp", 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("The target folder cannot take the message"), errno);
    const UniqueFd tmpFd = openSubdir(targetFd, "tmp");
    if (!tmpFd)
        fail(QStringLiteral("The target folder cannot take the message"), errno);
    const QString stamp = freshUniqueName();
    const QString record = RecordPrefix + stamp;
    const QString copy = targetDir + QStringLiteral("/tmp/") + stamp;
    const QString suffix = name.mid(uniqueOf(name).size());
    const QString sourceName = baseName(source);
    auto targetPath = [&] { return targetDir + QLatin1Char('/') + sub + QLatin1Char('/') + name; };

    writeRecord(root, tmpFd.get(), record, source, copy, targetPath());
    auto undo = [&] {
        ::unlinkat(tmpFd.get(), encoded(stamp).constData(), 0);
        ::unlinkat(tmpFd.get(), encoded(record).constData(), 0);
    };
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::RecordWritten);
    try {
        copyFile(sourceFd, sourceName, tmpFd.get(), stamp);
    } catch (...) {
        undo();
        throw;
    }
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::Copied);
    // The copy and its place are on one file system: the stand-in for renames between folders
    // has no say here.
    const MoveSeams within { {}, seams.afterStep };
    for (int attempt = 0;; ++attempt) {
        if (placeNoReplace(within, tmpFd.get(), encoded(stamp), targetSubFd, encoded(name)) == 0)
            break;
        const int error = errno;
        if (error != EEXIST || attempt > 100) {
            undo();
            fail(QStringLiteral("The message cannot be moved"), error);
        }
        name = freshUniqueName() + suffix;
        writeRecord(root, tmpFd.get(), record, source, copy, targetPath());
    }
    ::fsync(targetSubFd);
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::Placed);
    if (::unlinkat(sourceFd, encoded(sourceName).constData(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        ::unlinkat(targetSubFd, encoded(name).constData(), 0);
        ::unlinkat(tmpFd.get(), encoded(record).constData(), 0);
        fail(QStringLiteral("The message cannot be moved"), error);
    }
    ::fsync(sourceFd);
    if (seams.afterStep)
        seams.afterStep(CrossMoveStep::SourceRemoved);
    ::unlinkat(tmpFd.get(), encoded(record).constData(), 0);
    return messageFileOf(sub, name);
}

// The lines of a move record of the tmp/ open as tmpFd (a regular file, its first line the
// magic, at least four lines); empty when it is anything else.
QList<QByteArray> recordLines(int tmpFd, const QString& record)
{
    const UniqueFd fd(
        ::openat(tmpFd, encoded(record).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st
    {
    };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= 65536)
        return {};
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    if (::pread(fd.get(), bytes.data(), size_t(bytes.size()), 0) != st.st_size)
        return {};
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 4 || lines.at(0) != RecordMagic)
        return {};
    return lines;
}

// The record, in the target folder's tmp/ (open as tmpFd), of our own move of source into the
// target under a name of that unique name (sync fields left out); empty when there is none.
QString recordOfMove(const QString& root, int tmpFd, const QString& source, const QString& unique)
{
    UniqueFd listFd(::dup(tmpFd));
    DIR* d = listFd ? ::fdopendir(listFd.get()) : nullptr;
    if (!d)
        return {};
    listFd.release();
    QStringList records;
    while (const struct dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name.startsWith(RecordPrefix) && !name.endsWith(QLatin1String(".part")))
            records.append(name);
    }
    ::closedir(d);
    for (const QString& record : records) {
        const QList<QByteArray> lines = recordLines(tmpFd, record);
        if (!lines.isEmpty() && absoluteFromRecord(root, lines.at(1)) == source
            && withoutSyncFields(uniqueOf(baseName(absoluteFromRecord(root, lines.at(3))))) == unique)
            return record;
    }
    return {};
}

// Acts on one record of folderDir/tmp (open as tmpFd); false when the record is not consistent
// and was left where it is.
bool recoverOne(const QString& root, const QString& folderDir, int folderFd, int tmpFd, const QString& record)
{
    const QByteArray recordName = encoded(record);
    const QList<QByteArray> lines = recordLines(tmpFd, record);
    if (lines.isEmpty())
        return false;
    const QString source = absoluteFromRecord(root, lines.at(1));
    const QString copy = absoluteFromRecord(root, lines.at(2));
    const QString target = absoluteFromRecord(root, lines.at(3));
    const QString sourceFolder = parentOf(parentOf(source));
    const QString targetSub = baseName(parentOf(target));
    const QString sourceSub = baseName(parentOf(source));
    const QString stamp = record.mid(RecordPrefix.size());
    // A record speaks only of its own copy in this tmp/, its own folder's cur/ or new/, and a
    // source in the cur/ or new/ of another folder of the root.
    const bool sane = !source.isEmpty() && !copy.isEmpty() && !target.isEmpty() && source != target
        && copy == folderDir + QStringLiteral("/tmp/") + stamp && parentOf(parentOf(target)) == folderDir
        && sourceFolder != folderDir
        && (targetSub == QLatin1String("cur") || targetSub == QLatin1String("new"))
        && (sourceSub == QLatin1String("cur") || sourceSub == QLatin1String("new"));
    if (!sane)
        return false;
    const UniqueFd sourceFd = openDirBelow(root, sourceFolder);
    if (!sourceFd)
        return false;
    // The source and the placed message as they stand now: a client may have changed their
    // flags, or moved the placed one from new/ to cur/.
    const QString unique = withoutSyncFields(uniqueOf(baseName(source)));
    const QString targetUnique = withoutSyncFields(uniqueOf(baseName(target)));
    const QList<Found> sources = filesWithUnique(sourceFd.get(), { unique });
    const QList<Found> placed = filesWithUnique(folderFd, { targetUnique });
    if (sources.size() > 1 || placed.size() > 1)
        return false;
    if (!placed.isEmpty()) {
        if (!sources.isEmpty()) {
            const Found& s = sources.first();
            const Found& p = placed.first();
            const UniqueFd sSub = openSubdir(sourceFd.get(), encoded(s.file.sub).constData());
            const UniqueFd pSub = openSubdir(folderFd, encoded(p.file.sub).constData());
            if (!sSub || !pSub)
                return false;
            if (!sameFile(s.st, p.st) && !sameContentAt(sSub.get(), s.file.name, pSub.get(), p.file.name))
                return false;
            ::unlinkat(sSub.get(), encoded(s.file.name).constData(), 0);
            ::fsync(sSub.get());
        }
    } else if (sources.isEmpty()) {
        // Neither placed nor where it was: the copy may be all that is left of the message.
        return false;
    }
    ::unlinkat(tmpFd, encoded(stamp).constData(), 0);
    ::unlinkat(tmpFd, recordName.constData(), 0);
    return true;
}

} // namespace

MessageFile moveMessageFile(const MoveEnds& ends, const QString& sub, const QString& sourceName,
    std::optional<struct stat> sourceStat, const QString& targetName, const MoveSeams& seams)
{
    const int sourceFd = ends.sourceSub;
    const int targetFd = ends.targetFolder;
    const int targetSubFd = ends.targetSub;
    const QString source = ends.sourceDir + QLatin1Char('/') + sub + QLatin1Char('/') + sourceName;

    const QString unique = withoutSyncFields(uniqueOf(targetName));
    const QString suffix = targetName.mid(uniqueOf(targetName).size());
    QString name = targetName;
    const QList<Found> holders
        = !ends.mayHold || ends.mayHold(unique) ? filesWithUnique(targetFd, { unique }) : QList<Found>();
    if (!holders.isEmpty() && !sourceStat) {
        // The file's identity tells our own move cut short from another message: it is looked at.
        sourceStat = regularAt(sourceFd, sourceName);
        if (!sourceStat)
            fail(QStringLiteral("The message cannot be moved"), errno);
    }
    for (const Found& f : holders) {
        if (!sameFile(f.st, *sourceStat))
            continue;
        // The very file under the unique name: the rest of our own move cut short after its link
        // when that move's record is still there (only the source link goes then), else a copy
        // another program linked there, a message of its own, which the filed one joins under a
        // fresh unique name.
        const UniqueFd tmpFd = openSubdir(targetFd, "tmp");
        const QString record = tmpFd ? recordOfMove(ends.root, tmpFd.get(), source, unique) : QString();
        if (record.isEmpty())
            continue;
        if (::unlinkat(sourceFd, encoded(sourceName).constData(), 0) != 0)
            fail(QStringLiteral("The message cannot be moved"), errno);
        ::fsync(sourceFd);
        ::unlinkat(tmpFd.get(), encoded(record).constData(), 0);
        return f.file;
    }
    if (!holders.isEmpty())
        name = freshUniqueName() + suffix;

    // Where the file system has no no-replace rename, the move links the file into place before
    // it unlinks the source, and records itself in the target's tmp/ first: cut short between the
    // two, the record tells the next move (or the recovery) that the target's file is this move's.
    UniqueFd tmpFd;
    QString record;
    const auto recordLink = [&] {
        if (!tmpFd) {
            if (::mkdirat(targetFd, "tmp", 0700) != 0 && errno != EEXIST)
                fail(QStringLiteral("The target folder cannot take the message"), errno);
            tmpFd = openSubdir(targetFd, "tmp");
            if (!tmpFd)
                fail(QStringLiteral("The target folder cannot take the message"), errno);
            record = RecordPrefix + freshUniqueName();
        }
        const QString target = ends.targetDir + QLatin1Char('/') + sub + QLatin1Char('/') + name;
        writeRecord(ends.root, tmpFd.get(), record, source,
            ends.targetDir + QStringLiteral("/tmp/") + record.mid(RecordPrefix.size()), target);
    };
    const auto dropRecord = [&] {
        if (tmpFd)
            ::unlinkat(tmpFd.get(), encoded(record).constData(), 0);
    };
    for (int attempt = 0;; ++attempt) {
        if (placeNoReplace(seams, sourceFd, encoded(sourceName), targetSubFd, encoded(name), recordLink)
            == 0) {
            dropRecord();
            return messageFileOf(sub, name);
        }
        const int error = errno;
        if (error == EEXIST && attempt < 100) {
            name = freshUniqueName() + suffix;
            continue;
        }
        dropRecord();
        if (error == EXDEV)
            return moveAcrossFileSystems(
                ends.root, sourceFd, source, targetFd, ends.targetDir, sub, targetSubFd, name, seams);
        fail(QStringLiteral("The message cannot be moved"), error);
    }
}

QStringList recoverMovesIn(const QString& root, const QString& folderDir)
{
    QStringList left;
    const UniqueFd folderFd = openDirBelow(root, folderDir);
    UniqueFd tmpFd = folderFd ? openSubdir(folderFd.get(), "tmp") : UniqueFd();
    if (!tmpFd)
        return left;
    QStringList records;
    {
        UniqueFd listFd(::dup(tmpFd.get()));
        DIR* d = listFd ? ::fdopendir(listFd.get()) : nullptr;
        if (!d)
            return left;
        listFd.release();
        while (const struct dirent* e = ::readdir(d)) {
            const QString name = QFile::decodeName(e->d_name);
            if (name.startsWith(RecordPrefix))
                records.append(name);
        }
        ::closedir(d);
    }
    for (const QString& name : records) {
        if (name.endsWith(QLatin1String(".part"))) {
            ::unlinkat(tmpFd.get(), encoded(name).constData(), 0); // never completed: nothing was copied yet
        } else if (!recoverOne(root, folderDir, folderFd.get(), tmpFd.get(), name)) {
            left.append(QStringLiteral("The move record %1 was left as it is: it does not describe a move "
                                       "that can be finished or undone safely.")
                            .arg(folderDir + QStringLiteral("/tmp/") + name));
        }
    }
    return left;
}

} // namespace kx::mail::detail
