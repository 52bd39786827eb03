#pragma once

#include <QString>

namespace kx {

// Per-user values kept in the user's own settings store (QSettings, organisation and
// application "Kestrix"), apart from the settings file of the application folder.

// "Main/Startup": "Yes" when filing starts as the program is launched; empty or absent when not.
QString readStartupValue();
void writeStartupValue(const QString& value);

// "MailStore/Root": the mail root chosen by the user; empty when none is set.
QString readMailRootSetting();
void writeMailRootSetting(const QString& root);

} // namespace kx
