#include "cli/HeadlessFiling.h"

#include "app/AppInfo.h"

#include "app/SingleInstance.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;

namespace {

struct Headless : ::testing::Test
{
    QTemporaryDir tmp;
    QString home = tmp.path() + QStringLiteral("/home");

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
    ASSERT_TRUE(ensureAppFolder(home));
    SingleInstanceLock window(home);
    ASSERT_TRUE(window.tryLock());
    cli::FileOptions options;
    options.home = home;
    options.mailRoot = tmp.path();
    QString out;
    QString err;
    EXPECT_EQ(run(options, &out, &err), cli::ExitStopped);
    EXPECT_TRUE(err.contains(QStringLiteral("is already running on your system")));
}
