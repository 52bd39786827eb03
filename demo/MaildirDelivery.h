#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kx {

// Where a delivered message goes inside its folder.
enum class MaildirSubfolder { New, Cur };

// Delivers a message into the Maildir folder at folderDir as a delivery agent does: the bytes are
// written into tmp/ under the unique part of fileName (refusing a name already there), flushed,
// given the arrival time as their modification time (when valid), then renamed into new/ or cur/
// as fileName. Returns the final path; on failure the empty text with a readable error, and
// nothing is left behind in tmp/.
QString deliverMessage(const QString& folderDir, const QByteArray& bytes, MaildirSubfolder subfolder,
    const QString& fileName, const QDateTime& arrival, QString* error = nullptr);

} // namespace kx
