/*
 * Tests installedFile, which looks for a named data file first in share/kestrix beside the parent
 * of the given folder and then in that folder itself. It returns an empty string when neither
 * place holds a regular file.
 */
#include "app/InstalledFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates an empty file, making its parent folders first. The ASSERT inside a void helper ends
// only this helper, not the calling test.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(InstalledFiles, FoundBesideTheExecutableUnderAnyPrefix)
{
    QTemporaryDir tmp;
    const QString prefix = tmp.path() + QStringLiteral("/any/prefix");
    touch(prefix + QStringLiteral("/share/kestrix/help.html"));
    QDir().mkpath(prefix + QStringLiteral("/bin"));

    EXPECT_EQ(kx::installedFile(prefix + QStringLiteral("/bin"), QStringLiteral("help.html")),
        prefix + QStringLiteral("/share/kestrix/help.html"));
    EXPECT_EQ(kx::installedFile(prefix + QStringLiteral("/bin"), QStringLiteral("other.html")), QString());
}

TEST(InstalledFiles, TheBuildFolderCopyServesWhenNothingIsInstalled)
{
    QTemporaryDir tmp;
    const QString build = tmp.path() + QStringLiteral("/build");
    touch(build + QStringLiteral("/help.html"));
    EXPECT_EQ(kx::installedFile(build, QStringLiteral("help.html")), build + QStringLiteral("/help.html"));

    // An installed copy comes first; a folder of that name is no file.
    touch(tmp.path() + QStringLiteral("/share/kestrix/help.html"));
    EXPECT_EQ(kx::installedFile(build, QStringLiteral("help.html")),
        tmp.path() + QStringLiteral("/share/kestrix/help.html"));
    QDir().mkpath(build + QStringLiteral("/sub/help.html"));
    // The parent of build/sub is build, which has no share folder, so only the directory named
    // help.html is in reach, and it is refused.
    EXPECT_EQ(kx::installedFile(build + QStringLiteral("/sub"), QStringLiteral("help.html")), QString());
}
