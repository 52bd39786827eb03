#include "WriteHookVfs.h"
#include "rules/DatabaseWatch.h"
#include "rules/RuleDatabase.h"
#include "support/RuleFixture.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using kx::test::RawDatabase;
using kx::test::WriteHookVfs;

namespace {

// Another program's connection to a database file, made through the VFS whose hook runs at every
// step of its commits.
class HookedConnection
{
public:
    explicit HookedConnection(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, WriteHookVfs::Name)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~HookedConnection() { sqlite3_close_v2(m_db); }
    HookedConnection(const HookedConnection&) = delete;
    HookedConnection& operator=(const HookedConnection&) = delete;

    // SQLite's result code of the statements.
    int exec(const QString& sql)
    {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    void setBusyTimeout(int ms) { sqlite3_busy_timeout(m_db, ms); }
    [[nodiscard]] QString journalMode()
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, "PRAGMA journal_mode", -1, &statement, nullptr);
        QString mode;
        if (sqlite3_step(statement) == SQLITE_ROW)
            mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return mode;
    }

private:
    sqlite3* m_db = nullptr;
};

const QStringList SynchronousSettings = { "OFF", "NORMAL", "FULL", "EXTRA" };

// The watch announces a commit of another connection to the first look after the commit became
// visible, whatever looks were made while it was being written, in every journal mode and at every
// synchronous setting.
TEST(DatabaseWatchTest, ACommitIsAnnouncedToTheFirstLookAfterItBecameVisible)
{
    for (const QString journal : { "WAL", "DELETE", "TRUNCATE", "PERSIST" }) {
        for (const QString& synchronous : SynchronousSettings) {
            SCOPED_TRACE((journal + " synchronous=" + synchronous).toStdString());
            QTemporaryDir dir;
            const QString path = dir.filePath("Kestrix.mdb");
            QByteArray fileName;
            {
                RawDatabase setup(path);
                setup.exec("PRAGMA journal_mode=" + journal);
                setup.exec("CREATE TABLE t (x TEXT)");
                setup.exec("INSERT INTO t VALUES ('before')");
                fileName = sqlite3_db_filename(setup.db(), "main");
            }
            std::optional<DatabaseWatch> watch;
            int looks = 0;
            WriteHookVfs vfs([&watch, &looks] {
                if (watch) {
                    static_cast<void>(watch->touched());
                    ++looks;
                }
            });
            HookedConnection other(path);
            ASSERT_EQ(other.exec("PRAGMA journal_mode=" + journal + "; PRAGMA synchronous=" + synchronous
                          + "; SELECT COUNT(*) FROM t"),
                SQLITE_OK);
            watch.emplace(fileName);
            EXPECT_FALSE(watch->touched()); // nothing written since the watch was set

            ASSERT_EQ(other.exec("UPDATE t SET x = 'after'"), SQLITE_OK);
            EXPECT_GT(looks, 0);
            EXPECT_TRUE(watch->touched());
            EXPECT_EQ(RawDatabase(path).value("SELECT x FROM t").toString(), "after");
        }
    }
}

// A filing run's rule rows while another program edits a rule, as the sqlite3 shell does, at
// every synchronous setting: a message is decided at every step of the commit, and the first
// message decided after the commit files by the edited rule.
TEST(RunRulesTest, AnotherProgramsEditIsSeenFromTheFirstMessageAfterItsCommit)
{
    const struct
    {
        QString journal; // what the other program asks for before its edit
        QString edit;
        QString folderAfter; // the rule's target folder after the edit, "(no row)" once deleted
    } cases[] = {
        { "WAL", "UPDATE FilingRules SET FilingRuleFilingFolder = 'Personal/Manual' WHERE FilingRuleID = %1",
            "Personal/Manual" },
        { "WAL", "DELETE FROM FilingRules WHERE FilingRuleID = %1", "(no row)" },
        // Leaving the WAL needs the file to itself, which the run's connection keeps from it: the
        // request is refused and the edit committed through the WAL all the same.
        { "DELETE",
            "UPDATE FilingRules SET FilingRuleFilingFolder = 'Personal/Manual' WHERE FilingRuleID = %1",
            "Personal/Manual" },
        { "TRUNCATE", "DELETE FROM FilingRules WHERE FilingRuleID = %1", "(no row)" },
    };
    for (const auto& c : cases) {
        for (const QString& synchronous : SynchronousSettings) {
            SCOPED_TRACE((c.journal + " synchronous=" + synchronous + ": " + c.edit).toStdString());
            QTemporaryDir dir;
            RuleDatabase database { AppFolder(dir.path()) };
            test::addRule(database, ListKind::Inbox, test::makeRule("first", "Personal/First"), 12001);
            const qint32 id
                = test::addRule(database, ListKind::Inbox, test::makeRule("second", "Personal/Old"), 12002);
            const std::unique_ptr<RuleSource> run = database.openForRun();
            const auto decide = [&run, id] {
                run->beginMessage();
                const std::optional<FilingRule> rule = run->ruleById(id);
                return rule ? rule->FilingRuleFilingFolder.value_or(QString()) : QStringLiteral("(no row)");
            };
            ASSERT_EQ(decide(), "Personal/Old");

            QStringList decidedDuringCommit;
            WriteHookVfs vfs([&decidedDuringCommit, &decide] { decidedDuringCommit << decide(); });
            vfs.setOn(false);
            HookedConnection other(AppFolder(dir.path()).ruleDatabaseFile());
            other.setBusyTimeout(0);
            const int asked = other.exec("PRAGMA journal_mode=" + c.journal);
            EXPECT_EQ(asked, c.journal == "WAL" ? SQLITE_OK : SQLITE_BUSY);
            EXPECT_EQ(other.journalMode(), "wal");
            other.setBusyTimeout(5000);
            ASSERT_EQ(other.exec("PRAGMA synchronous=" + synchronous), SQLITE_OK);

            vfs.setOn(true);
            ASSERT_EQ(other.exec(c.edit.arg(id)), SQLITE_OK);
            vfs.setOn(false);
            // The messages decided while the commit was written took its notices and still saw the
            // rule as it was.
            ASSERT_FALSE(decidedDuringCommit.isEmpty());
            EXPECT_EQ(decidedDuringCommit.last(), "Personal/Old");
            EXPECT_EQ(decide(), c.folderAfter);
            EXPECT_EQ(decide(), c.folderAfter);
        }
    }
}

} // namespace
