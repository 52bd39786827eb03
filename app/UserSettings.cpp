#include "app/UserSettings.h"

#include <QSettings>

namespace kx {

namespace {

QSettings userSettings()
{
    return QSettings(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kestrix"), QStringLiteral("Kestrix"));
}

} // namespace

QString readStartupValue()
{
    return userSettings().value(QStringLiteral("Main/Startup"), QString()).toString();
}

void writeStartupValue(const QString& value)
{
    QSettings settings = userSettings();
    settings.setValue(QStringLiteral("Main/Startup"), value);
}

QString readMailRootSetting()
{
    return userSettings().value(QStringLiteral("MailStore/Root"), QString()).toString();
}

void writeMailRootSetting(const QString& root)
{
    QSettings settings = userSettings();
    settings.setValue(QStringLiteral("MailStore/Root"), root);
}

} // namespace kx
