#pragma once

#include "mailstore/FolderHandles.h"
#include "mailstore/MaildirFiles.h"
#include "mailstore/MessageList.h"

#include <QBitArray>
#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// The store's index of messages by unique name and of each folder's keyword letters, and the
// identities it hands out.
namespace kx::mail::detail {

// The files of each folder by unique name, and each folder's dovecot-keywords map. Kept up to
// date by our own moves; every hit is checked by a stat of the file it names.
class MessageIndex
{
public:
    // Replaces what is known of a folder's files by a fresh listing (shared with the folder that
    // made it, never copied).
    // mark: the state of the folder's directories before the listing was made, when they were
    // watched (its files then need no stat while no notice tells of them).
    void remember(const QString& dir, std::shared_ptr<const MessageList> files,
        std::optional<FolderHandles::Mark> mark = std::nullopt);

    // The file of a message by its unique name: from the index when the file is still there (a
    // stat through the folder's kept directories), else from a fresh listing of the folder.
    // nullopt with errno set when the folder cannot be listed, ENOENT when it does not hold the
    // message. seen, when given, keeps what the stat saw (see FolderHandles::statFile).
    std::optional<MessageFile> locate(const QString& dir, const QString& unique, FolderHandles& handles,
        std::optional<FolderHandles::Seen>* seen = nullptr);

    // A message of fromDir now lies in toDir as the file to.
    void noteMove(
        const QString& fromDir, const QString& fromUnique, const QString& toDir, const MessageFile& to);

    // The folder's keyword names by letter ('a' for index 0), read again when the file changed.
    QHash<QChar, QString> keywords(const QString& dir);

    // How long a listing made without notices for a look-up that missed tells the look-ups that
    // miss after it that a message it does not hold is gone.
    std::chrono::nanoseconds missWindow = std::chrono::seconds(2);

    // How many listings were remembered: every full listing of a folder's messages.
    [[nodiscard]] quint64 listings() const { return m_listings; }

    // Forgets everything; what is read next is read below root.
    void clear(const QString& root);

private:
    struct KeywordFile
    {
        qint64 mtime = -1;
        qint64 size = -1;
        QHash<QChar, QString> byLetter;
    };

    QString m_root; // canonical: files are opened from it down
    // A folder's last listing and what our own moves changed since.
    struct Listing
    {
        std::shared_ptr<const MessageList> files;
        QBitArray gone; // by index of files: moved away
        QHash<QString, MessageFile> added; // by unique name: moved in
        std::optional<FolderHandles::Mark> mark;
        // When the listing was made for a look-up that missed, with no notices to tell the next.
        std::optional<std::chrono::steady_clock::time_point> missedAt;
    };
    // listed, when given, is set to the listing's mark when the hit is one of the files listed.
    std::optional<MessageFile> known(const QString& dir, const QString& unique,
        const std::optional<FolderHandles::Mark>** listed = nullptr) const;

    QHash<QString, Listing> m_files; // folder dir -> its files
    QHash<QString, KeywordFile> m_keywords; // folder dir -> dovecot-keywords
    quint64 m_listings = 0;
};

// EntryID: the folder's names below the store and the message's unique name, each
// percent-encoded, joined by "/".
QString encodeEntryId(const QStringList& names, const QString& unique);
bool decodeEntryId(const QString& entryId, QStringList& names, QString& unique);

} // namespace kx::mail::detail
