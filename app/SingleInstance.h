#pragma once

#include "app/AppFolder.h"

#include <QString>

namespace kx {

// Allows one running instance per application folder: an exclusive flock(2) on
// appFolder + "/Kestrix.lock", held while the object lives. The window and the headless
// command take the same lock. The kernel drops the lock when the process ends, so a crash
// never leaves a stale lock behind.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(const AppFolder& folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this object holds the lock (taken now or before); false when another
    // instance holds it or the lock file cannot be opened. Never waits.
    bool tryLock();
    bool isLocked() const { return m_locked; }
    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace kx
