#pragma once

#include <QChar>
#include <QHash>
#include <QString>

// Dovecot's keywords: lower-case letters in a Maildir name's info part, each mapped to a name by
// the folder's dovecot-keywords file ("0 $Completed" makes 'a' mean "$Completed").
namespace kx::mail::detail {

// The flags of a message moved from a folder whose keyword map is from into the folder targetDir
// (below root) whose map is to: each keyword letter becomes the target's letter for the same name. A name the
// target lacks is added to the target's dovecot-keywords, written the way Dovecot writes it (a
// new file renamed over the old one, so a concurrent writer never sees half a file); a letter
// the source map does not name, or a name for which the target has no letter left, is dropped,
// never carried into a meaning it did not have. The other flags stay; the result is in ASCII
// order, as Maildir wants it.
QString translateKeywords(const QString& flags, const QHash<QChar, QString>& from,
    const QHash<QChar, QString>& to, const QString& root, const QString& targetDir);

} // namespace kx::mail::detail
