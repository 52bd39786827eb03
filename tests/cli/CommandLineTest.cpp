#include "cli/CommandLine.h"

#include "cli/HeadlessFiling.h"

#include <QDir>
#include <gtest/gtest.h>

using kx::cli::parseFileOptions;

TEST(CommandLine, FileOptionsAndTheirDefaults)
{
    QString error;
    auto none = parseFileOptions({}, &error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->inbox);
    EXPECT_FALSE(none->sentItems);
    EXPECT_FALSE(none->list);

    auto all
        = parseFileOptions({ QStringLiteral("--sent"), QStringLiteral("--list"), QStringLiteral("--home"),
                               QStringLiteral("/h"), QStringLiteral("--mail-root"), QStringLiteral("/m") },
            &error);
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->inbox); // a folder was named, so the Inbox is not added
    EXPECT_TRUE(all->sentItems);
    EXPECT_TRUE(all->list);
    EXPECT_EQ(all->home, QStringLiteral("/h"));
    EXPECT_EQ(all->mailRoot, QStringLiteral("/m"));
}

TEST(CommandLine, UsageErrors)
{
    for (const QStringList& args :
        { QStringList { QStringLiteral("--bogus") }, QStringList { QStringLiteral("--home") },
            QStringList { QStringLiteral("--mail-root"), QString() } }) {
        QString error;
        EXPECT_FALSE(parseFileOptions(args, &error)) << args.join(u' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CommandLine, RelativeFoldersAreTakenFromTheWorkingFolder)
{
    kx::cli::FileOptions options;
    options.home = QStringLiteral("relative/home");
    const QString folder = kx::cli::appFolderFor(options, {});
    EXPECT_TRUE(QDir::isAbsolutePath(folder));
    EXPECT_EQ(folder, QDir::current().absoluteFilePath(QStringLiteral("relative/home")));
}
