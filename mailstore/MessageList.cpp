/*
 * Lists a Maildir folder's cur/ and new/ into a MessageList and answers look-ups on it.
 * listMessages opens the folder below the root, and listDirectory reads each subdirectory and
 * passes every regular file to add. finish then sorts the entries by leading time and name, and
 * builds the unique-name index that find searches. Every add must come before finish; at and find
 * rely on its order.
 */
#include "mailstore/MessageList.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::mail::detail {

namespace {

// Reads the digits that start the name, stopping at the first non-digit or after 18 digits so the
// value fits in qint64. For example, "1700000000.M1P2" gives 1700000000, and a name that starts
// with a letter gives 0.
qint64 leadingTime(QByteArrayView name)
{
    qint64 t = 0;
    int digits = 0;
    for (const char c : name) {
        if (c < '0' || c > '9' || digits >= 18)
            break;
        t = t * 10 + (c - '0');
        ++digits;
    }
    return t;
}

// Calls meanwhile (when set) after every ListingStep directory entries.
struct Meanwhile
{
    const std::function<void()>& call;
    // Counts down from ListingStep and resets at zero, so the call comes after entries 1024, 2048
    // and so on.
    qsizetype untilCall = ListingStep;

    void entryRead()
    {
        if (call && --untilCall == 0) {
            untilCall = ListingStep;
            call();
        }
    }
};

// Lists the regular files of one directory into list; false with errno set when it cannot be read.
bool listDirectory(int folder, const char* sub, bool inNew, MessageList& list, Meanwhile& meanwhile)
{
    const int fd = ::openat(folder, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // close may change errno, so the fdopendir error is saved and restored for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    while (const struct dirent* e = ::readdir(dir)) {
        meanwhile.entryRead();
        if (e->d_name[0] == '.')
            continue;
        bool regular = e->d_type == DT_REG;
        // When the file system reports no type, fstatat without following links decides, so a link
        // still counts as not regular.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st
            {
            };
            regular = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            list.add(inNew, QByteArrayView(e->d_name));
    }
    ::closedir(dir);
    return true;
}

} // namespace

MessageFile MessageList::at(qsizetype index) const
{
    const Entry& e = m_entries.at(std::size_t(index));
    MessageFile file;
    file.sub = e.inNew ? QStringLiteral("new") : QStringLiteral("cur");
    file.name = QFile::decodeName(nameOf(e).toByteArray());
    // A name with no ':' info part is its own unique part, so it is not decoded twice.
    file.unique = e.uniqueLength == e.length ? file.name : QFile::decodeName(uniqueOf(e).toByteArray());
    file.time = e.time;
    return file;
}

qsizetype MessageList::find(const QString& unique) const
{
    const QByteArray wanted = QFile::encodeName(unique);
    // m_byUnique is sorted by unique bytes, which lets lower_bound find the first entry not below
    // the key.
    const auto hit = std::lower_bound(m_byUnique.begin(), m_byUnique.end(), QByteArrayView(wanted),
        [this](quint32 index, QByteArrayView key) { return uniqueOf(m_entries[index]) < key; });
    if (hit == m_byUnique.end() || uniqueOf(m_entries[*hit]) != QByteArrayView(wanted))
        return -1;
    return qsizetype(*hit);
}

void MessageList::add(bool inNew, QByteArrayView name)
{
    // Drops names that are too long for the 15-bit uniqueLength, or whose offset would no longer
    // fit in 32 bits.
    if (name.isEmpty() || name.size() > 0x7fff || m_names.size() + name.size() > 0xffffffffLL)
        return;
    Entry e;
    e.time = leadingTime(name);
    e.offset = quint32(m_names.size());
    e.length = quint16(name.size());
    const qsizetype colon = name.indexOf(':');
    // The unique part ends at the first ':'. For example, "123.abc:2,S" gives 7.
    e.uniqueLength = quint16(colon < 0 ? name.size() : colon);
    e.inNew = inNew ? 1 : 0;
    m_names.append(name);
    m_entries.push_back(e);
}

void MessageList::finish()
{
    std::sort(m_entries.begin(), m_entries.end(), [this](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : nameOf(a) < nameOf(b);
    });
    m_entries.shrink_to_fit();
    m_names.squeeze();
    m_byUnique.resize(m_entries.size());
    for (std::size_t i = 0; i < m_byUnique.size(); ++i)
        m_byUnique[i] = quint32(i);
    // A stable sort keeps duplicate unique names in listing order, so find returns the earliest
    // one.
    std::stable_sort(m_byUnique.begin(), m_byUnique.end(),
        [this](quint32 a, quint32 b) { return uniqueOf(m_entries[a]) < uniqueOf(m_entries[b]); });
}

std::optional<MessageList> listMessages(
    const QString& root, const QString& dir, const std::function<void()>& meanwhile)
{
    const UniqueFd folder = openDirBelow(root, dir);
    if (!folder)
        return std::nullopt;
    MessageList list;
    Meanwhile calls { meanwhile };
    // If either subdirectory cannot be read, the whole listing fails and the partial list is
    // dropped.
    if (!listDirectory(folder.get(), "cur", false, list, calls)
        || !listDirectory(folder.get(), "new", true, list, calls))
        return std::nullopt;
    list.finish();
    return list;
}

} // namespace kx::mail::detail
