#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Folder names as IMAP servers and sync tools write them on disk.
namespace kx::mail::detail {

// The Unicode text of a name in modified UTF-7 (RFC 3501 5.1.3): printable ASCII stands for
// itself, "&-" for "&", and "&...-" holds UTF-16 in modified base64. Fails (nullopt) for a name
// that is not valid modified UTF-7: any other character, a shift without its "-", bits left
// over or set in the padding, a lone surrogate, or a character that must stand for itself.
std::optional<QString> decodeModifiedUtf7(QStringView name);

// The name of a folder directory as the store shows and matches it: its Unicode text when it
// is valid modified UTF-7, else the name as it stands (a store kept in UTF-8, a name such as
// "R&D" that no tool encoded).
QString shownFolderName(const QString& onDisk);

} // namespace kx::mail::detail
