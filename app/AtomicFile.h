#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kx {

// Writes every byte of data to fd, going on after short writes and interruptions. False with
// errno set when a write fails.
bool writeAll(int fd, const char* data, qsizetype size);

// Flushes fd to the disk (fsync). False with errno set on failure.
bool syncFile(int fd);

// Closes fd and reports what the close reports (a file system may tell a failed write only
// there). False with errno set on failure.
bool closeFile(int fd);

// Flushes the directory dir, so that a rename or an unlink in it is on the disk. Best effort.
void syncDirectory(const QString& dir);

// The line that tells the user a file was not written: the file, why, and that the change it was
// to hold is not kept.
QString notWrittenText(const QString& path, const QString& reason);
// The system's text for an errno value.
QString systemErrorText(int error);

// Replaces the file at path by data: writes a new file beside it, flushes it and checks every
// step, and only then renames it over path, so a write that did not reach the disk (a full
// disk, a quota) never replaces what path held. The new file takes the permissions of the one
// it replaces (0644 for a new one). False with errno set when path was left as it was.
bool replaceFile(const QString& path, const QByteArray& data);
// The same for the file name in the directory open as dir.
bool replaceFileAt(int dir, const QByteArray& name, const QByteArray& data);

// A fault for tests: every write of a file through writeAll fails with error once
// bytesBeforeFailure bytes have been written since the fault was set (0: the first write
// fails); with syncFails, syncFile fails with error too.
struct WriteFault
{
    qint64 bytesBeforeFailure = 0;
    int error = 0;
    bool syncFails = false;
};
void setWriteFault(std::optional<WriteFault> fault);

} // namespace kx
