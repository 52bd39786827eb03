#pragma once

#include <QSettings>
#include <QString>

namespace kx {

// Per-user values kept in the user's own settings store (QSettings, organisation and
// application "Kestrix"), apart from the settings file of the application folder. A write is
// flushed at once and false when it did not reach the file.

// The per-user settings store itself, for the values kept in groups of their own (the accounts).
QSettings userSettingsStore();

// "Main/Startup": "Yes" when filing starts as the program is launched; empty or absent when not.
QString readStartupValue();
[[nodiscard]] bool writeStartupValue(const QString& value);

// "MailStore/Root": the mail root chosen by the user; empty when none is set.
QString readMailRootSetting();
// The file that holds the per-user values (Kestrix.conf).
QString userSettingsFileName();
[[nodiscard]] bool writeMailRootSetting(const QString& root);

// The line that tells the user the per-user settings could not be written (the writes above
// return false).
QString userSettingsWriteFailure();

} // namespace kx
