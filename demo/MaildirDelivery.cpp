/*
 * Writes a message into a Maildir folder's tmp/, dates it, then renames it into new/ or cur/ so
 * that readers of those subfolders see only complete files.
 */
#include "demo/MaildirDelivery.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace kx {

QString deliverMessage(const QString& folderDir, const QByteArray& bytes, MaildirSubfolder subfolder,
    const QString& fileName, const QDateTime& arrival, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QString();
    };
    // The tmp name drops the ":2," flag suffix, e.g. "123.abc.host:2,S" is written as
    // tmp/123.abc.host.
    const QString tmpPath
        = folderDir + QStringLiteral("/tmp/") + fileName.section(QStringLiteral(":2,"), 0, 0);
    const QString finalPath = folderDir
        + (subfolder == MaildirSubfolder::New ? QStringLiteral("/new/") : QStringLiteral("/cur/")) + fileName;

    QFile file(tmpPath);
    // NewOnly makes the open fail when that tmp name already exists, so an earlier file is never
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(QStringLiteral("Cannot write the message %1.").arg(tmpPath));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        return fail(QStringLiteral("Cannot write the message %1.").arg(tmpPath));
    }
    file.close();
    // The time is set before the rename, so the message arrives in new/ or cur/ already dated.
    if (arrival.isValid()) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = arrival.toSecsSinceEpoch();
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, QFile::encodeName(tmpPath).constData(), times, 0);
    }
    // Both paths lie under folderDir, so one rename moves the finished file in a single step.
    if (::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        QFile::remove(tmpPath);
        return fail(QStringLiteral("Cannot move the message into %1.").arg(finalPath));
    }
    return finalPath;
}

} // namespace kx
