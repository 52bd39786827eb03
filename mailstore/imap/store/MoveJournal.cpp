/*
 * Keeps one account's IMAP moves in flight in a text file, one tab-separated line per move.
 * Neither begin nor finish edits the file in place: each reads the whole list through pending,
 * changes it in memory and hands it to write. Write either replaces the file whole or removes it
 * when the list is empty. Lines that do not parse are skipped on reading, so the next write drops
 * them. A caller calls begin before the move's command and finish once its outcome is known.
 */
#include "mailstore/imap/store/MoveJournal.h"

#include "mailstore/MailStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace kx::mail::detail {

namespace {

// The first field of every entry; pending skips any line that does not start with it.
const QByteArray EntryWord = "move";

QByteArray field(const QString& text)
{
    // Percent-encoding turns tabs and newlines in a name into escapes, so the tab and newline
    // separators stay unambiguous.
    return QUrl::toPercentEncoding(text);
}

QString unfield(const QByteArray& bytes)
{
    return QUrl::fromPercentEncoding(bytes);
}

// The account's name as a file name: letters, digits, "-" and "_" stand for themselves, every
// other byte is percent-encoded, so that no name reaches outside the folder.
QString fileSafe(const QString& name)
{
    QString out;
    // The escapes are built from UTF-8 bytes, so a non-ASCII letter takes one escape per byte: "é"
    // (C3 A9) becomes "%C3%A9", and a space becomes "%20".
    for (const char c : name.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-'
            || b == '_')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

} // namespace

// For the account "work mail" the path is "ImapMoves-work%20mail.txt" in the application folder.
MoveJournal::MoveJournal(const QString& applicationFolder, const QString& accountName)
    : m_path(QDir(applicationFolder).filePath(QStringLiteral("ImapMoves-%1.txt").arg(fileSafe(accountName))))
{
}

QList<JournaledMove> MoveJournal::pending() const
{
    const QFileInfo info(m_path);
    // QFileInfo::exists follows links, so a dangling link reads as not existing; the isSymLink
    // test keeps such a link from being taken as "no moves".
    if (!info.exists() && !info.isSymLink())
        return {};
    if (info.isSymLink())
        throw MailStoreError(QStringLiteral(
            "The record of moves in flight %1 cannot be read: it is a link, which Kestrix does not follow.")
                                 .arg(m_path));
    if (!info.isFile())
        throw MailStoreError(
            QStringLiteral("The record of moves in flight %1 cannot be read: it is not a regular file.")
                .arg(m_path));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw MailStoreError(QStringLiteral("The record of moves in flight %1 cannot be read: %2")
                                 .arg(m_path, file.errorString()));
    QList<JournaledMove> moves;
    // A trailing newline leaves an empty last piece, which fails the field count and is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 6 || fields.at(0) != EntryWord)
            continue; // a line cut short by the end of the process: its move was never begun
        bool validityRead = false;
        bool uidRead = false;
        JournaledMove move;
        move.source = unfield(fields.at(1));
        move.uidValidity = fields.at(2).toUInt(&validityRead);
        move.uid = fields.at(3).toUInt(&uidRead);
        move.target = unfield(fields.at(4));
        move.messageId = unfield(fields.at(5));
        // An entry whose numbers do not parse, or whose source or target is empty, is dropped; an
        // empty messageId is kept.
        if (validityRead && uidRead && !move.source.isEmpty() && !move.target.isEmpty())
            moves.append(move);
    }
    return moves;
}

void MoveJournal::begin(const JournaledMove& move)
{
    // If pending throws, nothing is written and the move is not recorded.
    QList<JournaledMove> moves = pending();
    moves.append(move);
    write(moves);
}

void MoveJournal::finish(const JournaledMove& move)
{
    QList<JournaledMove> moves = pending();
    // Entries match only when all five fields are equal. One finish removes every equal entry, so
    // two identical begins are both forgotten.
    moves.removeAll(move);
    write(moves);
}

void MoveJournal::write(const QList<JournaledMove>& moves) const
{
    // An empty list removes the file rather than writing an empty one, so no file means nothing in
    // flight.
    if (moves.isEmpty()) {
        if (QFileInfo(m_path).isFile() && !QFile::remove(m_path))
            throw MailStoreError(
                QStringLiteral("The record of moves in flight %1 cannot be removed.").arg(m_path));
        return;
    }
    QByteArray text;
    for (const JournaledMove& move : moves) {
        text += EntryWord + '\t' + field(move.source) + '\t' + QByteArray::number(move.uidValidity) + '\t'
            + QByteArray::number(move.uid) + '\t' + field(move.target) + '\t' + field(move.messageId) + '\n';
    }
    // A new file renamed over the old one (the rename replaces a link standing there rather than
    // writing through it), synced before the rename.
    QSaveFile file(m_path);
    // A short write counts as failure too. Without commit, QSaveFile discards its new file and the
    // old one stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw MailStoreError(QStringLiteral("The record of moves in flight %1 cannot be written: %2")
                                 .arg(m_path, file.errorString()));
}

} // namespace kx::mail::detail
