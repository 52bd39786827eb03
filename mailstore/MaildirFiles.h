#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>

// File-system pieces of the Maildir store: listing folders and messages, Maildir names, and
// moving a message file without ever overwriting, losing or doubling it. Every path handed in
// is an absolute path the store found by listing inside its mail root.
namespace kx::mail::detail {

// An open file descriptor, closed with the object.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A subdirectory found by listing: its name and its canonical path. Symbolic links are
// followed only when they lead to a directory inside the mail root.
struct DirEntry
{
    QString name;
    QString path;
};

// What identifies the state of a directory: it is the same directory with the same entries while
// all of these are equal. Any change of its entries sets the change time to the current time.
struct DirStamp
{
    dev_t dev = 0;
    ino_t ino = 0;
    nlink_t links = 0;
    off_t size = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 changed = 0; // nanoseconds since the epoch
    bool operator==(const DirStamp&) const = default;
};
DirStamp stampOf(const struct stat& st);

// One readdir of a directory, keeping its subdirectories and symbolic links (the only entries
// that can be folders) and its stamp as it stood before the read.
struct DirListing
{
    struct Entry
    {
        QString name;
        bool link = false; // a symbolic link, still to be resolved; else a real directory
    };
    DirStamp stamp;
    QList<Entry> entries;
    bool maildir = false; // cur/ and new/ are real directories
};
// Fails (nullopt) when dir is not a directory below root that can be read (no link below the
// root is followed on the way).
std::optional<DirListing> readDirListing(const QString& root, const QString& dir);

// The canonical path of a symbolic link's target when it is a real directory inside root; empty
// otherwise.
QString linkedDirectory(const QString& link, const QString& root);

// True when path (already canonical) is the root or lies below it.
bool isInsideRoot(const QString& path, const QString& root);

// A directory that is a Maildir: cur/ and new/ are real directories (not links).
bool isMaildir(const QString& dir);

// A real directory (not a link).
bool isRealDirectory(const QString& path);

// One message file of a folder, as listed.
struct MessageFile
{
    QString sub; // "cur" or "new"
    QString name; // the file name
    QString unique; // the name before the info part (":2,...")
    qint64 time = 0; // the delivery time leading the name; 0 when it has none
};
MessageFile messageFileOf(const QString& sub, const QString& name);

// The Maildir unique part of a name and its info part (the flag letters after ":2,").
QString uniqueOf(const QString& fileName);
QString flagsOf(const QString& fileName);
// The unique name without the fields sync tools keep for themselves (",U=17", ",FMD5=...").
QString withoutSyncFields(const QString& unique);
// A fresh unique name: time, microseconds, process, counter and host.
QString freshUniqueName();

// Opens dir, the root itself or a directory below it, one component at a time from the root
// down, each with O_DIRECTORY | O_NOFOLLOW relative to the one before: no symbolic link below
// the root is followed and no component is resolved twice, so a link swapped in while the
// program works cannot lead it outside the root. Invalid with errno set on failure.
UniqueFd openDirBelow(const QString& root, const QString& dir);

// The subdirectory name of the directory open as dir, not followed when it is a link.
UniqueFd openSubdir(int dir, const char* name);

// Opens path (a file or directory below root) with flags, its directory opened by openDirBelow
// and its last component with O_NOFOLLOW: the listings and reads of the store go by descriptor
// from the root down, as its moves do.
UniqueFd openBelow(const QString& root, const QString& path, int flags);

// fstatat of path below root (its directory opened by openDirBelow), the last component not
// followed; nullopt with errno set on failure.
std::optional<struct stat> statBelow(const QString& root, const QString& path);

// How much of a message is ever read: its header block up to HeaderReadLimit, and the message
// up to MessageReadLimit for its body and parts. What lies past the bound is not read: a rule
// never sees it, so it matches nothing there. This keeps a huge message (a sparse file of many
// gigabytes, a mailbox of tiny parts) from costing more than a few tens of megabytes.
inline constexpr qsizetype HeaderReadLimit = qsizetype(1024) * 1024;
inline constexpr qsizetype MessageReadLimit = qsizetype(4) * 1024 * 1024;

// Reads a regular file below root (no link followed on the way, never waiting on a FIFO or a
// device), at most its first MessageReadLimit bytes; nullopt with errno set on failure.
std::optional<QByteArray> readFile(const QString& root, const QString& path);

// What one open of a message file reads: the whole file when it is small (most messages), else
// the bytes up to the end of its header block (at most HeaderReadLimit); and the file's stat as
// that open saw it.
struct MessageStart
{
    QByteArray bytes;
    bool whole = false; // bytes hold the whole file
    struct stat st
    {
    };
};
// Files up to this size are read whole: most messages, while an item that holds its file stays
// small and a header read of a large message does not read its attachments.
inline constexpr qsizetype WholeMessageLimit = qsizetype(64) * 1024;
std::optional<MessageStart> readMessageStart(const QString& root, const QString& path);
// The same of the file name in the directory open as dir (the name is never followed as a link).
std::optional<MessageStart> readMessageStartAt(int dir, const QByteArray& name);
// lstat of a path; nullopt with errno set on failure.
std::optional<struct stat> statNoFollow(const QString& path);

QString errnoText(int error);

} // namespace kx::mail::detail
