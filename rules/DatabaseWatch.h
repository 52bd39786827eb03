#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

namespace kx {

// Tells whether an SQLite database may show a commit that was not seen before, without asking
// SQLite: an inotify watch on the folder of the file, for the notices that a commit of any
// connection or process causes on the file, its -wal or its -journal (a write, a file made,
// removed or renamed over). Notices of other files of the folder, and of the -shm index (written
// through a shared mapping, which makes no notice), are passed over.
//
// A notice comes before the commit it belongs to can be seen: in WAL mode the writer writes its
// frames to the -wal (the notices), flushes them when synchronous asks it to, and only then makes
// them part of the database in the -shm index, which makes no notice; in the other modes the
// writer still holds its lock when the journal is removed, truncated or zeroed. So a notice means
// "look until what it announced can be seen", not "look once".
//
// The kernel learns only of writes made through this machine: a database on a network file
// system (NFS, SMB) written from another machine makes no notice here. Such a database is not
// provided for.
class DatabaseWatch
{
public:
    // How long the database's files stay quiet after a commit's last write at most before the
    // commit can be seen: far longer than a flush of the -wal takes on a disk that holds mail.
    static constexpr std::chrono::milliseconds QuietPeriod { 5000 };

    // Watches the folder of the database file at path, named as SQLite names it (links resolved),
    // for SQLite names its -wal and -journal after that name. Where no watch can be set (no
    // inotify, the limit of watches reached, a folder that cannot be read) there is none.
    explicit DatabaseWatch(const QByteArray& path);
    ~DatabaseWatch();
    DatabaseWatch(const DatabaseWatch&) = delete;
    DatabaseWatch& operator=(const DatabaseWatch&) = delete;

    // True when a commit may have become visible since the last call, so that the caller looks
    // at the database (PRAGMA data_version) again: from a notice of the database's files on, at
    // every call until one made when the files have been quiet for longer than QuietPeriod, that
    // call included; so a commit is seen from the first call after it has become visible, however
    // long before the notices of its writes were taken. Always true while there is no watch, and
    // from a lost notice or a watch that ended (its folder removed) on. One read of the notices
    // when nothing happened.
    [[nodiscard]] bool touched();

private:
    // Reads the notices at hand: true when one concerned the database's files or notices may
    // have been lost.
    bool takeNotices();
    void end() noexcept;

    int m_notify = -1;
    QByteArray m_file; // the database file's name in its folder
    // When the last notice of the database's files was taken, while the caller is to look again.
    std::optional<std::chrono::steady_clock::time_point> m_lastNotice;
};

} // namespace kx
