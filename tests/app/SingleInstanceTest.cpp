#include "app/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Asks another process (util-linux flock) whether it could take the lock now.
bool otherProcessCanLock(const QString& lockFile)
{
    QProcess p;
    p.start(QStringLiteral("flock"), { QStringLiteral("-n"), lockFile, QStringLiteral("true") });
    EXPECT_TRUE(p.waitForFinished(10000));
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(SingleInstance, OneHolderPerApplicationFolder)
{
    QTemporaryDir dir;
    QTemporaryDir otherDir;
    std::optional<kx::SingleInstanceLock> first(std::in_place, kx::AppFolder(dir.path()));
    kx::SingleInstanceLock second(kx::AppFolder(dir.path()));
    kx::SingleInstanceLock elsewhere(kx::AppFolder(otherDir.path()));

    ASSERT_TRUE(first->tryLock());
    EXPECT_TRUE(first->tryLock());
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/Kestrix.lock")));
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(otherProcessCanLock(dir.path() + QStringLiteral("/Kestrix.lock")));
    EXPECT_TRUE(elsewhere.tryLock());

    first.reset(); // the holder ends: the lock is free again
    EXPECT_TRUE(second.tryLock());
    EXPECT_FALSE(otherProcessCanLock(dir.path() + QStringLiteral("/Kestrix.lock")));
}

TEST(SingleInstance, FreeWhenNoOneHoldsItAndFailsWhenTheFolderIsUnusable)
{
    QTemporaryDir dir;
    {
        kx::SingleInstanceLock lock(kx::AppFolder(dir.path()));
        EXPECT_TRUE(lock.tryLock());
    }
    EXPECT_TRUE(otherProcessCanLock(dir.path() + QStringLiteral("/Kestrix.lock")));

    QFile plain(dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    kx::SingleInstanceLock unusable(kx::AppFolder(plain.fileName()));
    EXPECT_FALSE(unusable.tryLock());
}
