#include "app/SingleInstance.h"

#include "support/WithoutAccessOverride.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

// "Already running" is only ever another holder; a lock file that cannot be used says why, and a
// link planted in place of the lock file is never followed.
TEST(SingleInstance, TellsAnotherHolderFromALockFileItCannotUse)
{
    QTemporaryDir dir;
    const QString lockFile = dir.path() + QStringLiteral("/Kestrix.lock");
    {
        kx::SingleInstanceLock holder(kx::AppFolder(dir.path()));
        ASSERT_TRUE(holder.tryLock());
        kx::SingleInstanceLock second(kx::AppFolder(dir.path()));
        EXPECT_FALSE(second.tryLock());
        EXPECT_TRUE(second.heldElsewhere());
        EXPECT_TRUE(second.failure().isEmpty());
    }

    QTemporaryDir outside;
    const QString planted = outside.path() + QStringLiteral("/created-by-kestrix");
    ASSERT_TRUE(QFile::remove(lockFile));
    ASSERT_TRUE(QFile::link(planted, lockFile));
    kx::SingleInstanceLock linked(kx::AppFolder(dir.path()));
    EXPECT_FALSE(linked.tryLock());
    EXPECT_FALSE(linked.heldElsewhere());
    EXPECT_FALSE(linked.failure().isEmpty());
    EXPECT_FALSE(QFile::exists(planted));
    ASSERT_TRUE(QFile::remove(lockFile));

    // A FIFO in place of the lock file is refused at once, never waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
    kx::SingleInstanceLock fifo(kx::AppFolder(dir.path()));
    EXPECT_FALSE(fifo.tryLock());
    EXPECT_FALSE(fifo.heldElsewhere());
    EXPECT_FALSE(fifo.failure().isEmpty());
    ASSERT_TRUE(QFile::remove(lockFile));

    const kx::test::WithoutAccessOverride obeyPermissions;
    if (::geteuid() == 0 && !obeyPermissions.active())
        GTEST_SKIP() << "running as root without the means to obey file permissions";
    // A folder that cannot be written: without a lock file nothing can be locked, and that is
    // no other instance; with one left by an earlier run, the lock works.
    const auto writable = QFile::permissions(dir.path());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    {
        kx::SingleInstanceLock readOnly(kx::AppFolder(dir.path()));
        EXPECT_FALSE(readOnly.tryLock());
        EXPECT_FALSE(readOnly.heldElsewhere());
        EXPECT_FALSE(readOnly.failure().isEmpty());
    }
    ASSERT_TRUE(QFile::setPermissions(dir.path(), writable));
    {
        kx::SingleInstanceLock once(kx::AppFolder(dir.path()));
        ASSERT_TRUE(once.tryLock());
    }
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    kx::SingleInstanceLock readOnly(kx::AppFolder(dir.path()));
    EXPECT_TRUE(readOnly.tryLock());
    EXPECT_FALSE(otherProcessCanLock(lockFile));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), writable));
}
