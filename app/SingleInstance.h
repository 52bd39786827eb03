#pragma once

#include "app/AppFolder.h"

#include <QString>

namespace kx {

// The text told when another instance holds the lock.
QString alreadyRunningMessage();

// Allows one running instance per application folder: an exclusive flock(2) on
// appFolder + "/Kestrix.lock", held while the object lives. The window and the headless
// command take the same lock. The kernel drops the lock when the process ends, so a crash
// never leaves a stale lock behind. The lock file is never reached through a symbolic link,
// so a link planted there cannot make the program create or touch a file elsewhere.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(const AppFolder& folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this object holds the lock (taken now or before); false when another
    // process holds it (heldElsewhere()) or the lock file cannot be opened or locked
    // (failure() tells why). Never waits.
    bool tryLock();
    bool isLocked() const { return m_locked; }
    // The last tryLock failed because another process holds the lock.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // Why the last tryLock could not use the lock file; empty when it could.
    QString failure() const { return m_failure; }
    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    bool m_heldElsewhere = false;
    QString m_failure;
};

} // namespace kx
