#pragma once

#include <QByteArray>

namespace kx {

// Tells whether an SQLite database may have been written since the last look, without asking
// SQLite: an inotify watch on the folder of the file, for the notices that a commit of any
// connection or process causes on the file, its -wal or its -journal (a write, a file made,
// removed or renamed over). Notices of other files of the folder, and of the -shm index (written
// through a shared mapping, which makes no notice), are passed over.
//
// The kernel learns only of writes made through this machine: a database on a network file
// system (NFS, SMB) written from another machine makes no notice here. Such a database is not
// provided for.
class DatabaseWatch
{
public:
    // Watches the folder of the database file at path, named as SQLite names it (links resolved),
    // for SQLite names its -wal and -journal after that name. Where no watch can be set (no
    // inotify, the limit of watches reached, a folder that cannot be read) there is none.
    explicit DatabaseWatch(const QByteArray& path);
    ~DatabaseWatch();
    DatabaseWatch(const DatabaseWatch&) = delete;
    DatabaseWatch& operator=(const DatabaseWatch&) = delete;

    // True when a file of the database may have been written since the last call, or since the
    // watch was set: always while there is no watch, and from a lost notice or a watch that ended
    // (its folder removed) on. One read of the notices when nothing happened.
    [[nodiscard]] bool touched();

private:
    void end() noexcept;

    int m_notify = -1;
    QByteArray m_file; // the database file's name in its folder
};

} // namespace kx
