/*
 * Runs the file command in this process over a temporary home folder and checks its exit status
 * and settings. It stops with status 1 when the mail root is missing or another instance holds the
 * lock. It also keeps a typed interval unchanged. The Headless fixture supplies the scratch folder
 * and captures what the command writes.
 */
#include "cli/HeadlessFiling.h"

#include "app/AppInfo.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "rules/RuleDatabase.h"
#include "support/MaildirFixture.h"
#include "support/RuleFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;

namespace {

struct Headless : ::testing::Test
{
    QTemporaryDir tmp;
    QString home = tmp.path() + QStringLiteral("/home");

    // Runs the command with an empty environment and captures both outputs. The streams are
    // flushed before they are copied, so text they still buffer reaches the strings.
    int run(const cli::FileOptions& options, QString* output, QString* errors = nullptr)
    {
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        const int status = cli::runFileCommand(options, {}, out, err);
        out.flush();
        err.flush();
        *output = outText;
        // Standard error is returned only when the caller asks for it.
        if (errors)
            *errors = errText;
        return status;
    }
};

} // namespace

TEST_F(Headless, StopsWithStatusOneWhenTheMailRootCannotBeFound)
{
    cli::FileOptions options;
    options.home = home;
    options.mailRoot = tmp.path() + QStringLiteral("/no-such-root");
    QString out;
    QString err;
    EXPECT_EQ(run(options, &out, &err), cli::ExitStopped);
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(Headless, RefusesToFileWhileAnotherInstanceHoldsTheLock)
{
    ASSERT_TRUE(AppFolder(home).ensureExists());
    // A lock held by this process stands for a running window. It must stay in scope until the run
    // ends.
    SingleInstanceLock window { AppFolder(home) };
    ASSERT_TRUE(window.tryLock());
    cli::FileOptions options;
    options.home = home;
    // The scratch folder exists, so the stop can only come from the lock, not from a missing mail
    // root.
    options.mailRoot = tmp.path();
    QString out;
    QString err;
    EXPECT_EQ(run(options, &out, &err), cli::ExitStopped);
    EXPECT_TRUE(err.contains(QStringLiteral("is already running on your system")));
}

TEST_F(Headless, TheCustomIntervalIsKeptAsTyped)
{
    // The interval box holds what the user typed; a run writes it back as it stands, whether or
    // not it is a whole number, and the custom minutes stay the chosen interval.
    test::MaildirFixture mail;
    mail.addFolder(QStringLiteral("Work/INBOX"), test::MaildirFixture::Layout::Nested);
    mail.addFolder(QStringLiteral("Work/Filed"), test::MaildirFixture::Layout::Nested);
    ASSERT_TRUE(AppFolder(home).ensureExists());
    RuleDatabase database { AppFolder(home) };
    test::addRule(
        database, ListKind::Inbox, test::makeRule(QStringLiteral("All"), QStringLiteral("Work/Filed")), 0);
    const QString settingsFile = home + QStringLiteral("/Kestrix.rst");
    auto write = [&](const char* key, const QString& value) {
        ASSERT_TRUE(WriteProfileValue(settingsFile, QStringLiteral("Main"), QString::fromLatin1(key), value));
    };
    auto read = [&](const char* key) {
        // The "<absent>" default tells a key that was never written apart from one written empty.
        return ReadProfileValue(
            settingsFile, QStringLiteral("Main"), QString::fromLatin1(key), QStringLiteral("<absent>"));
    };
    write("InboxFolder", QStringLiteral("Work/INBOX"));

    // A whole number, a decimal and a word, each written with option 9 before a run and read back
    // afterwards.
    for (const QString& typed : { QStringLiteral("45"), QStringLiteral("2.5"), QStringLiteral("ten") }) {
        SCOPED_TRACE(typed.toStdString());
        write("Interval", typed);
        write("IntervalOption", QStringLiteral("9"));
        cli::FileOptions options;
        options.home = home;
        options.mailRoot = mail.root();
        QString out;
        QString err;
        EXPECT_EQ(run(options, &out, &err), cli::ExitCompleted) << err.toStdString();
        EXPECT_EQ(read("Interval"), typed);
        EXPECT_EQ(read("IntervalOption"), QStringLiteral("9"));
    }
}
