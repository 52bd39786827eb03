#pragma once

#include <QString>

namespace kx {

// Profile files such as the settings file Kestrix.rst: sections in square brackets, each with
// key=value lines. Every call opens and closes the file afresh. MainSettings (SettingsKeys.h) is
// the way into the settings file; these two serve it.

// Reads key of section from file; the caller's default when the file, section or key is
// missing; the empty text for a key present with an empty value; cut to 7999 characters.
QString ReadProfileValue(
    const QString& file, const QString& section, const QString& key, const QString& defaultValue);
// Writes key of section, keeping every other line; creates the file on the first write and
// replaces it atomically. False, with errno set, when the write failed (EINVAL for a section, key
// or value that would change the shape of the file).
[[nodiscard]] bool WriteProfileValue(
    const QString& file, const QString& section, const QString& key, const QString& value);

} // namespace kx
