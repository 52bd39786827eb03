/*
 * Rewrites a message's Maildir flag letters for a target folder. Characters that are not keywords
 * pass through once each. Each keyword letter becomes a name through the source map and then a
 * letter again through the target map. A name the target lacks is given the lowest free letter and
 * appended to the target's dovecot-keywords file, which is reread from disk once before any letter
 * is invented. The result is sorted.
 */
#include "mailstore/DovecotKeywords.h"

#include "app/AtomicFile.h"
#include "mailstore/MailStore.h"
#include "mailstore/MaildirFiles.h"

#include <QFile>
#include <algorithm>
#include <cerrno>

namespace kx::mail::detail {

namespace {

bool isKeyword(QChar c)
{
    // Only a to z are keywords, so upper-case flags such as S pass through unchanged.
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

} // namespace

QString translateKeywords(const QString& flags, const QHash<QChar, QString>& from,
    const QHash<QChar, QString>& to, const QString& root, const QString& targetDir)
{
    QString out;
    // A working copy, so letters assigned earlier in this call are reused when a later letter
    // carries the same name.
    QHash<QChar, QString> target = to;
    QStringList added;
    QByteArray text;
    bool reread = false;
    const QString path = targetDir + QStringLiteral("/dovecot-keywords");
    for (QChar c : flags) {
        if (!isKeyword(c)) {
            if (!out.contains(c))
                out += c;
            continue;
        }
        const QString name = from.value(c);
        // A letter the source map does not name is dropped.
        if (name.isEmpty())
            continue;
        QChar letter;
        for (auto it = target.cbegin(); it != target.cend(); ++it) {
            if (it.value() == name)
                letter = it.key();
        }
        // The file is reread at most once per call, and only when some name is not in the map.
        if (letter.isNull() && !reread) {
            // The map as the file holds it now: another program may have added names since.
            reread = true;
            const auto existing = readFile(root, path);
            // A missing file counts as empty. Any other read failure throws.
            if (!existing && errno != ENOENT)
                throw MailStoreError(QStringLiteral("The keywords of the folder %1 cannot be read: %2")
                                         .arg(targetDir, errnoText(errno)));
            text = existing.value_or(QByteArray());
            for (const QByteArray& line : text.split('\n')) {
                const qsizetype space = line.indexOf(' ');
                bool ok = false;
                const int index = line.left(space).toInt(&ok);
                // Each line is "<index> <name>", with index 0 to 25 giving 'a' + index, so "3
                // Work" maps 'd'. Malformed lines are skipped, and entries from the file override
                // the map that was passed in.
                if (space > 0 && ok && index >= 0 && index < 26)
                    target.insert(
                        QLatin1Char(char('a' + index)), QString::fromUtf8(line.mid(space + 1)).trimmed());
            }
            for (auto it = target.cbegin(); it != target.cend(); ++it) {
                if (it.value() == name)
                    letter = it.key();
            }
        }
        if (letter.isNull()) {
            // Takes the lowest unused letter.
            for (char l = 'a'; l <= 'z'; ++l) {
                if (!target.contains(QLatin1Char(l))) {
                    letter = QLatin1Char(l);
                    break;
                }
            }
            if (letter.isNull())
                continue; // no letter left in the target's map
            target.insert(letter, name);
            // Stored by index, so letter 'c' is written as "2 name".
            added.append(QString::number(letter.unicode() - 'a') + QLatin1Char(' ') + name);
        }
        if (!out.contains(letter))
            out += letter;
    }
    if (!added.isEmpty()) {
        // added is only filled after a reread, so text holds the file's current lines and the new
        // ones are appended after them.
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        for (const QString& line : added)
            text += line.toUtf8() + '\n';
        // Written through the folder opened from the root down: never through a link swapped in.
        const UniqueFd folder = openDirBelow(root, targetDir);
        if (!folder || !replaceFileAt(folder.get(), "dovecot-keywords", text))
            throw MailStoreError(QStringLiteral("The keywords of the folder %1 cannot be written: %2")
                                     .arg(targetDir, errnoText(errno)));
    }
    // Sorts by UTF-16 code unit, which for these flag characters is ASCII order.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace kx::mail::detail
