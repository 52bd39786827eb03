/*
 * Tests the startup value and the mail-root setting against the per-user QSettings store of
 * organisation and application "Kestrix". A guard first ensures that the store lies under the test
 * configuration folder.
 */
#include "app/UserSettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Opens the same native-format user store that the functions under test use, so the tests can
// inspect it and clean it up directly.
QSettings kestrixUserSettings()
{
    return QSettings(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kestrix"), QStringLiteral("Kestrix"));
}

} // namespace

TEST(UserSettings, StartupValueLivesInTheTestSettingsFolder)
{
    // Test mode must keep the user's own settings out of reach.
    const QString configRoot = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // QStandardPaths test mode puts "qttest" in its paths; stopping here keeps the removals below
    // away from the user's real settings.
    ASSERT_TRUE(configRoot.contains(QStringLiteral("qttest"))) << configRoot.toStdString();
    ASSERT_TRUE(kestrixUserSettings().fileName().startsWith(configRoot + u'/'))
        << kestrixUserSettings().fileName().toStdString();
    // Clears any value left by an earlier run so the first read starts from empty.
    kestrixUserSettings().remove(QStringLiteral("Main/Startup"));

    EXPECT_EQ(kx::readStartupValue(), QString());
    ASSERT_TRUE(kx::writeStartupValue(QStringLiteral("Yes")));
    EXPECT_EQ(kx::readStartupValue(), QStringLiteral("Yes"));
    EXPECT_EQ(kestrixUserSettings().value(QStringLiteral("Main/Startup")).toString(), QStringLiteral("Yes"));
    // Writing an empty value is expected to succeed and to read back as empty.
    ASSERT_TRUE(kx::writeStartupValue(QString()));
    EXPECT_EQ(kx::readStartupValue(), QString());

    kestrixUserSettings().remove(QStringLiteral("Main/Startup"));
}

TEST(UserSettings, MailRootSetting)
{
    kestrixUserSettings().setValue(QStringLiteral("MailStore/Root"), QStringLiteral("/srv/mail/me"));
    EXPECT_EQ(kx::readMailRootSetting(), QStringLiteral("/srv/mail/me"));
    kestrixUserSettings().remove(QStringLiteral("MailStore/Root"));
    EXPECT_EQ(kx::readMailRootSetting(), QString());
}
