/*
 * Checks how the application folder is chosen from three candidate roots, that ensureExists builds
 * it with a Database subfolder, and two fixed text constants.
 */
#include "app/AppInfo.h"

#include "app/AppFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AppFolder, ResolvesFromKestrixHomeThenXdgThenHome)
{
    // The first non-empty root wins; this one is used as given minus its trailing slash, while the
    // fallback roots get subfolders appended.
    EXPECT_EQ(kx::resolveAppFolder(QStringLiteral("/k/home/"), QStringLiteral("/x"), QStringLiteral("/h")),
        QStringLiteral("/k/home"));
    EXPECT_EQ(
        kx::resolveAppFolder({}, QStringLiteral("/x"), QStringLiteral("/h")), QStringLiteral("/x/Kestrix"));
    EXPECT_EQ(kx::resolveAppFolder({}, {}, QStringLiteral("/h")), QStringLiteral("/h/.local/share/Kestrix"));
}

TEST(AppFolder, EnsureCreatesTheDatabaseFolder)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/a/b");
    ASSERT_TRUE(kx::AppFolder(folder).ensureExists());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/Database")).exists());
    EXPECT_EQ(kx::AppTitle, QStringLiteral("Kestrix v2.00"));
    EXPECT_EQ(kx::LineBreak, QStringLiteral("\r\n"));
}
