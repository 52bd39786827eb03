/*
 * Unit tests of the command-line parsing and text helpers, called directly without starting the
 * program. They cover the file options' defaults and usage errors, how a relative home folder is
 * resolved, each command's help text, locate's argument rules, and when the window is refused.
 * Each test builds its input and checks the returned options, error text or string. No state is
 * shared between tests.
 */
#include "cli/CommandLine.h"

#include "cli/HeadlessFiling.h"

#include <QDir>
#include <gtest/gtest.h>

using kx::cli::parseFileOptions;

TEST(CommandLine, FileOptionsAndTheirDefaults)
{
    QString error;
    // With no arguments, the Inbox is filed by default, without the Sent folder or the list.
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
    // An unknown option, --home with no value after it, and --mail-root with an empty value. Each
    // must fail and leave an error message.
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
    // A relative home is resolved against the current working folder, so relative/home becomes
    // <cwd>/relative/home.
    const QString folder = kx::cli::appFolderFor(options, {});
    EXPECT_TRUE(QDir::isAbsolutePath(folder));
    EXPECT_EQ(folder, QDir::current().absoluteFilePath(QStringLiteral("relative/home")));
}

TEST(CommandLine, EachCommandsHelpIsItsOwnSynopsis)
{
    for (const char* command : { "file", "check", "explain", "undo", "locate", "demo", "mail-root" }) {
        const QString help = kx::cli::helpText(QString::fromLatin1(command));
        // The command name must be followed by a space or a line end, so the help for file cannot
        // pass by starting with a longer name such as filer.
        EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: kestrix ") + QLatin1String(command) + u' ')
            || help.startsWith(QStringLiteral("Usage: kestrix ") + QLatin1String(command) + u'\n'))
            << help.toStdString();
        EXPECT_TRUE(help.contains(QStringLiteral("Exit status:"))) << command;
    }
    // An unknown command gets the general usage text.
    EXPECT_EQ(kx::cli::helpText(QStringLiteral("bogus")), kx::cli::usageText());
}

TEST(CommandLine, LocateNeedsAFolderPathForEachFolderItNames)
{
    struct Case
    {
        QStringList args;
        QString inbox; // empty: refused
        QString sent;
    };
    // Rows with both paths empty must be refused: no options at all, --inbox with no path, --inbox
    // followed directly by --sent, and --list, which locate does not take. The second row shows
    // the options may come in either order.
    const QList<Case> cases {
        { { QStringLiteral("--inbox"), QStringLiteral("Work/INBOX") }, QStringLiteral("Work/INBOX"), {} },
        { { QStringLiteral("--sent"), QStringLiteral("Work/Sent"), QStringLiteral("--inbox"),
              QStringLiteral("W/I") },
            QStringLiteral("W/I"), QStringLiteral("Work/Sent") },
        { {}, {}, {} },
        { { QStringLiteral("--inbox") }, {}, {} },
        { { QStringLiteral("--inbox"), QStringLiteral("--sent"), QStringLiteral("W/S") }, {}, {} },
        { { QStringLiteral("--inbox"), QStringLiteral("W/I"), QStringLiteral("--list") }, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QString error;
        const auto options = kx::cli::parseLocateOptions(c.args, &error);
        if (c.inbox.isEmpty() && c.sent.isEmpty()) {
            EXPECT_FALSE(options);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(options) << error.toStdString();
        EXPECT_EQ(options->inbox, c.inbox);
        EXPECT_EQ(options->sentItems, c.sent);
    }
}

TEST(CommandLine, TheWindowIsRefusedOnlyWithoutADisplay)
{
    const QStringList none;
    const QStringList platform { QStringLiteral("-platform"), QStringLiteral("offscreen") };
    // Either flag being true, or a -platform argument, is enough for no refusal. Text is returned
    // only when both flags are false and no such argument is given.
    EXPECT_TRUE(kx::cli::windowRefusal(none, true, false).isEmpty());
    EXPECT_TRUE(kx::cli::windowRefusal(none, false, true).isEmpty());
    EXPECT_TRUE(kx::cli::windowRefusal(platform, false, false).isEmpty());
    const QString refusal = kx::cli::windowRefusal(none, false, false);
    EXPECT_TRUE(refusal.contains(QStringLiteral("'kestrix file'"))) << refusal.toStdString();
    // The refusal holds exactly one line break.
    EXPECT_EQ(refusal.count(u'\n'), 1);
}
