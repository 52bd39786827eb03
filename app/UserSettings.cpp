/*
 * Each function opens its own QSettings on the per-user store, reads or writes one key, and lets
 * it go; both writers share one helper, so each write is checked on its own and nothing stays open
 * between calls.
 */
#include "app/UserSettings.h"

#include "app/AtomicFile.h"

#include <QSettings>

namespace kx {

QSettings userSettingsStore()
{
    return QSettings(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kestrix"), QStringLiteral("Kestrix"));
}

namespace {

// Writes one value and flushes it, so that a failure shows now.
bool writeUserValue(const QString& key, const QString& value)
{
    // A fresh store object for each write, so the check below covers only this value.
    QSettings settings = userSettingsStore();
    settings.setValue(key, value);
    // The status is read after sync, so a failed write to the file shows up in the returned value.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

QString readStartupValue()
{
    // An absent key yields the empty default, the same as a key set to an empty value.
    return userSettingsStore().value(QStringLiteral("Main/Startup"), QString()).toString();
}

bool writeStartupValue(const QString& value)
{
    return writeUserValue(QStringLiteral("Main/Startup"), value);
}

QString readMailRootSetting()
{
    return userSettingsStore().value(QStringLiteral("MailStore/Root"), QString()).toString();
}

bool writeMailRootSetting(const QString& root)
{
    return writeUserValue(QStringLiteral("MailStore/Root"), root);
}

QString userSettingsFileName()
{
    return userSettingsStore().fileName();
}

QString userSettingsWriteFailure()
{
    // The reason is fixed text; it does not come from any store status.
    return notWrittenText(
        userSettingsStore().fileName(), QStringLiteral("the file or its folder cannot be written"));
}

} // namespace kx
