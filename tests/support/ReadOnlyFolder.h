#pragma once

#include "app/AtomicFile.h"

#include <QFile>
#include <QString>
#include <cerrno>

namespace kx::test {

// Makes a folder read-only while the guard lives: its write permissions are taken away, and
// since a process running as root writes whatever the permissions say, every file replaced
// through replaceFile (the settings file, the recent-value lists) fails too, as on a read-only
// file system. Files that exist already in the folder can still be written in place (the lock,
// the filing log), as they can in a folder whose permissions forbid only new files.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(QString path)
        : m_path(std::move(path))
        , m_permissions(QFile::permissions(m_path))
    {
        QFile::setPermissions(m_path,
            m_permissions & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
        setWriteFault(WriteFault { 0, EROFS, false });
    }
    ~ReadOnlyFolder()
    {
        setWriteFault(std::nullopt);
        QFile::setPermissions(m_path, m_permissions);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // The reasons a write into the folder is refused for: its permissions, or a read-only file
    // system.
    static bool isRefusal(const QString& reason)
    {
        return reason == systemErrorText(EACCES) || reason == systemErrorText(EROFS);
    }
    // Whether text is start, then one of those reasons, then end.
    static bool tellsRefusal(const QString& text, const QString& start, const QString& end)
    {
        return text.size() >= start.size() + end.size() && text.startsWith(start) && text.endsWith(end)
            && isRefusal(text.mid(start.size()).chopped(end.size()));
    }

private:
    QString m_path;
    QFile::Permissions m_permissions;
};

} // namespace kx::test
