#pragma once

#include <QString>

namespace kx {

// The settings file Kestrix.rst in the application folder: a profile file with a [Main]
// section of key=value lines. Every call opens and closes the file afresh.

// Reads key of section from file; the caller's default when the file, section or key is
// missing; the empty text for a key present with an empty value; cut to 7999 characters.
QString ReadProfileValue(const QString& file, const QString& section, const QString& key,
                         const QString& defaultValue);
// Writes key of section, keeping every other line; creates the file on the first write and
// replaces it atomically. False when the write failed (callers ignore it).
bool WriteProfileValue(const QString& file, const QString& section, const QString& key, const QString& value);

// The same over appFolder + "/" + name + ".rst"; every caller passes "Kestrix" and "Main".
QString ReadSetting(const QString& appFolder, const QString& name, const QString& section, const QString& key,
                    const QString& defaultValue);
void WriteSetting(const QString& appFolder, const QString& name, const QString& section, const QString& key,
                  const QString& value);

} // namespace kx
