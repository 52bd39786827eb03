/*
 * Tests RuleDatabase, which keeps filing rules in a SQLite table that another program may also
 * open. The fixture gives each test a fresh application folder and a RuleDatabase on it, and
 * RawDatabase opens the same file directly to inspect or edit rows behind its back. The tests
 * cover: how the table is made, how each list kind's fields round-trip, how loosely typed foreign
 * rows read, what a rewrite keeps, how day counts and list order are stored, and how a run's
 * connection (openForRun, then beginMessage before each message) sees the table. Another set of
 * tests shows that links, non-files, non-databases and incomplete tables are refused without
 * writing.
 */
#include "rules/RuleDatabase.h"

#include "support/RuleFixture.h"
#include "support/WithoutAccessOverride.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kx;
using kx::test::RawDatabase;

namespace {

// dir is declared before database, and members are built in declaration order, so the temporary
// folder exists before the RuleDatabase is made on it. Members are destroyed in reverse order, so
// the database goes first.
class RuleDatabaseTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    RuleDatabase database { AppFolder(dir.path()) };

    [[nodiscard]] QString path() const { return AppFolder(dir.path()).ruleDatabaseFile(); }

    // A rule with every field set, each to a value no default or other field shares.
    static FilingRule everyField()
    {
        // The title holds quotes, a semicolon and SQL keywords, so reading it back unchanged shows
        // that it was stored as text and not run as part of a statement.
        FilingRule rule;
        rule.FilingRuleTitle = QStringLiteral("Invoices \"2024\"; DROP TABLE FilingRules; --");
        rule.FilingRuleFilingFolder = QStringLiteral("Mailbox/Accounts/Grün");
        rule.Address = { 1, true, false, QStringLiteral("billing@example.com") };
        rule.CCBCC = { 0, false, true, QString() };
        rule.Subject = { 1, false, true, QStringLiteral("Invoice") };
        rule.Body = { 0, true, false, QStringLiteral("total due") };
        // The first date is the before-date, which is checked below as stored local-time text. The
        // second is a leap day, 2024-02-29.
        rule.Date = { 1, false, QStringLiteral("14"), true, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)),
            false, QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1)) };
        rule.FlagStatus = true;
        rule.FlagValueIndex = 2;
        rule.ImportanceStatus = false;
        rule.ImportanceValueIndex = 1;
        rule.AttachmentsStatus = true;
        rule.AttachmentsValueIndex = 1;
        return rule;
    }

    // A SHA-256 of the whole file, taken before and after a refused call, shows that not one byte
    // was written.
    [[nodiscard]] QByteArray fileHash() const
    {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
};

// Inbox rules map their address and date fields onto these From and Received columns, while
// SentItems rules use the To and Sent columns below, 11 columns on each side.
const QStringList InboxOnly = { "FromCondition", "FromStartsWith", "FromContains", "FromValue",
    "ReceivedCondition", "ReceivedWithinDays", "ReceivedWithinDaysValue", "ReceivedBeforeDate",
    "ReceivedBeforeDateValue", "ReceivedAfterDate", "ReceivedAfterDateValue" };
const QStringList SentItemsOnly = { "ToCondition", "ToStartsWith", "ToContains", "ToValue", "SentCondition",
    "SentWithinDays", "SentWithinDaysValue", "SentBeforeDate", "SentBeforeDateValue", "SentAfterDate",
    "SentAfterDateValue" };

// The table has 12 base columns, 4 columns for each of CCBCC, Subject and Body, and 11 columns of
// each list kind, which is 46 in all.
TEST_F(RuleDatabaseTest, CreatesFolderFileAndTableWithTheRecordFieldNames)
{
    ASSERT_FALSE(QDir(dir.path() + "/Database").exists());
    // check() is what makes the Database folder, the file and the table, since the folder is
    // asserted absent just before.
    database.check();
    ASSERT_TRUE(QFile::exists(path()));

    RawDatabase raw(path());
    QStringList expected = { "FilingRuleID", "FilingRuleList", "FilingRuleSequenceNumber", "FilingRuleActive",
        "FilingRuleTitle", "FilingRuleFilingFolder", "FlagStatus", "FlagValueIndex", "ImportanceStatus",
        "ImportanceValueIndex", "AttachmentsStatus", "AttachmentsValueIndex" };
    for (const char* stem : { "CCBCC", "Subject", "Body" }) {
        for (const char* suffix : { "Condition", "StartsWith", "Contains", "Value" })
            expected << QString::fromLatin1(stem) + suffix;
    }
    expected << InboxOnly << SentItemsOnly;
    for (const QString& column : expected) {
        EXPECT_EQ(
            raw.value("SELECT COUNT(*) FROM pragma_table_info('FilingRules') WHERE name = '" + column + "'")
                .toInt(),
            1)
            << column.toStdString();
    }
    // The total count catches extra columns that the per-name checks above would miss.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM pragma_table_info('FilingRules')").toInt(), expected.size());
    EXPECT_EQ(raw.value("PRAGMA journal_mode").toString(), "wal");

    // Identifiers are never reused, even after the last row is deleted.
    const qint32 first = test::addRule(database, ListKind::Inbox, test::makeRule("a", "M/A"), 12001);
    // Deleting the only row and adding again still yields a larger identifier, so the highest
    // identifier ever given is remembered beyond the rows that remain.
    ASSERT_TRUE(database.deleteRule(first));
    EXPECT_GT(test::addRule(database, ListKind::Inbox, test::makeRule("b", "M/B"), 12001), first);
}

// The round trip runs once for each list kind, because each kind writes a different set of date
// and address columns.
class RoundTripTest : public RuleDatabaseTest, public ::testing::WithParamInterface<ListKind>
{
};

TEST_P(RoundTripTest, EveryFieldOfTheKindReadsBackAndTheOtherKindsColumnsStayUnwritten)
{
    const ListKind kind = GetParam();
    const FilingRule saved = everyField();
    const qint32 id = database.saveRule(kind, saved, 12001);
    ASSERT_GE(id, 1);

    // saveRule fills in what the caller did not give: the new identifier, the kind's list name,
    // the given sequence number, and an active flag of true.
    FilingRule expected = saved;
    expected.FilingRuleID = id;
    expected.FilingRuleList = listKindName(kind);
    expected.FilingRuleSequenceNumber = 12001;
    expected.FilingRuleActive = true;
    EXPECT_EQ(database.ruleById(id), expected);
    EXPECT_EQ(database.listInOrder(kind), QList<FilingRule> { expected });
    // The run connection's own read must agree with the direct reads of the same row.
    EXPECT_EQ(database.openForRun()->ruleById(id), expected);
    EXPECT_TRUE(
        database.listInOrder(kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox).isEmpty());

    RawDatabase raw(path());
    const QStringList& unwritten = kind == ListKind::Inbox ? SentItemsOnly : InboxOnly;
    // The other kind's columns read as no value at all, not as zero or an empty string.
    for (const QString& column : unwritten) {
        EXPECT_FALSE(
            raw.value(QString("SELECT %1 FROM FilingRules WHERE FilingRuleID = %2").arg(column).arg(id))
                .isValid())
            << column.toStdString();
    }
    // Booleans are stored as 1/0, dates as local-time text, a whole day count as a number.
    const QString date = kind == ListKind::Inbox ? "Received" : "Sent";
    // A true boolean is stored as the number 1 and a false one as 0, and the before-date is text
    // with a space between date and time.
    EXPECT_EQ(raw.value("SELECT CCBCCContains FROM FilingRules").toLongLong(), 1);
    EXPECT_EQ(raw.value("SELECT ImportanceStatus FROM FilingRules").toLongLong(), 0);
    EXPECT_EQ(
        raw.value("SELECT " + date + "BeforeDateValue FROM FilingRules").toString(), "2023-12-31 23:59:58");
    // The text "14" was stored with the integer type, not as the text it came in as.
    EXPECT_EQ(raw.value("SELECT typeof(" + date + "WithinDaysValue) FROM FilingRules").toString(), "integer");
}

// The generator names each instance after its list kind, so the test names read Inbox and
// SentItems.
INSTANTIATE_TEST_SUITE_P(BothKinds, RoundTripTest, ::testing::Values(ListKind::Inbox, ListKind::SentItems),
    [](const auto& param) { return listKindName(param.param).toStdString(); });

// The rows are inserted by raw SQL the way another program might write them, with nulls and types
// the database itself would not choose.
TEST_F(RuleDatabaseTest, RowsWrittenByAnotherProgramReadWithNullsAndLooseEncodings)
{
    database.check();
    RawDatabase raw(path());
    raw.exec("INSERT INTO FilingRules (FilingRuleID, FilingRuleList) VALUES (7, 'SentItems')");
    raw.exec(
        "INSERT INTO FilingRules (FilingRuleID, FilingRuleList, FilingRuleTitle, ToValue, FilingRuleActive,"
        " ToCondition, ToContains, SentWithinDaysValue, SentBeforeDateValue, SentAfterDateValue, FlagStatus)"
        " VALUES (8, 'SentItems', '', '', 5, '1', 0.5, 'a week', '2024-03-01T08:15:00', 'garbage', -1)");

    // Row 7 gives only an identifier and a list, so every other field must read as absent and not
    // as a default value.
    const std::optional<FilingRule> nulls = database.ruleById(7);
    ASSERT_TRUE(nulls);
    FilingRule expected;
    expected.FilingRuleID = 7;
    expected.FilingRuleList = QStringLiteral("SentItems");
    EXPECT_EQ(*nulls, expected); // every other field Null

    const std::optional<FilingRule> loose = database.ruleById(8);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->FilingRuleTitle, QString()); // empty, not Null
    EXPECT_TRUE(loose->FilingRuleTitle.has_value());
    EXPECT_EQ(loose->Address.Value, QString());
    // The number 5 in the active column reads as true, so any nonzero number counts as true.
    EXPECT_EQ(loose->FilingRuleActive, true);
    // The text '1' in ToCondition reads as the number 1, which shows that the SentItems kind's To
    // columns feed Address.
    EXPECT_EQ(loose->Address.Condition, 1);
    // 0.5 is nonzero, so it reads as true.
    EXPECT_EQ(loose->Address.Contains, true);
    EXPECT_EQ(loose->Date.WithinDaysValue, QStringLiteral("a week"));
    // A date written with a T between date and time still parses.
    EXPECT_EQ(loose->Date.BeforeDateValue, QDateTime(QDate(2024, 3, 1), QTime(8, 15)));
    // A date column holding text that does not parse reads as absent instead of failing the row.
    EXPECT_EQ(loose->Date.AfterDateValue, std::nullopt);
    // -1 is nonzero, so it reads as true.
    EXPECT_EQ(loose->FlagStatus, true);
    EXPECT_EQ(database.ruleById(9), std::nullopt);
}

// The raw update sets a sequence of 4, an inactive flag, and a value in ToValue, a column the
// Inbox kind never writes, so the test can see which of them a rewrite leaves alone.
TEST_F(RuleDatabaseTest, RewritingChangesContentFieldsOnlyAndAVanishedRuleBecomesANewRow)
{
    const qint32 id = database.saveRule(ListKind::Inbox, everyField(), 12001);
    RawDatabase raw(path());
    raw.exec(QString("UPDATE FilingRules SET FilingRuleSequenceNumber = 4, FilingRuleActive = 0,"
                     " ToValue = 'kept' WHERE FilingRuleID = %1")
                 .arg(id));

    FilingRule changed = test::makeRule("Renamed", "Mailbox/Other");
    changed.FilingRuleID = id;
    changed.Date.WithinDaysValue = QString(); // an empty days box stores the number 0
    // A rule that carries an existing identifier updates that row and returns the same identifier,
    // even though the sequence 12002 is passed.
    ASSERT_EQ(database.saveRule(ListKind::Inbox, changed, 12002), id);

    const FilingRule row = *database.ruleById(id);
    EXPECT_EQ(row.FilingRuleTitle, "Renamed");
    EXPECT_EQ(row.Address, changed.Address);
    EXPECT_EQ(row.Date.WithinDaysValue, "0");
    // The sequence, the active flag, the list name and the foreign ToValue all survive the
    // rewrite, so only the rule's content fields are written.
    EXPECT_EQ(row.FilingRuleSequenceNumber, 4);
    EXPECT_EQ(row.FilingRuleActive, false);
    EXPECT_EQ(row.FilingRuleList, "Inbox");
    EXPECT_EQ(
        raw.value(QString("SELECT ToValue FROM FilingRules WHERE FilingRuleID = %1").arg(id)).toString(),
        "kept");

    // After the row is deleted, saving the same rule with its old identifier makes a new row. That
    // row takes the given sequence 12002 and is active, as any new rule is.
    ASSERT_TRUE(database.deleteRule(id));
    const qint32 again = database.saveRule(ListKind::Inbox, changed, 12002);
    EXPECT_NE(again, id);
    EXPECT_EQ(database.ruleById(again)->FilingRuleSequenceNumber, 12002);
    EXPECT_EQ(database.ruleById(again)->FilingRuleActive, true);
    // Deleting an identifier with no row, or 0, returns false.
    EXPECT_FALSE(database.deleteRule(id));
    EXPECT_FALSE(database.deleteRule(0));
}

TEST(DayCountFormat, NumbersBecomeWholeNumbersAndOtherTextStays)
{
    // Each case gives the day-count text as typed and as formatted. Surrounding spaces and leading
    // zeros go, and halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. -0.4
    // becomes "0", not "-0", and an exponent is accepted. Thousands commas, hex and "inf" are left
    // as the text they were.
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        { "", "0" },
        { "2", "2" },
        { "007", "7" },
        { " 30 ", "30" },
        { "2.5", "3" },
        { "3.5", "4" },
        { "2.49", "2" },
        { "-2.5", "-3" },
        { "-0.4", "0" },
        { "1e3", "1000" },
        { "12345678", "12345678" },
        { "abc", "abc" },
        { "12 days", "12 days" },
        { "1,000", "1,000" },
        { "inf", "inf" },
        { "0x10", "0x10" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDayCount(c.in), c.out) << c.in.toStdString();
}

// The same formatting runs on save: text that is not a number is stored as text, and "2.5" is
// stored as the integer 3.
TEST_F(RuleDatabaseTest, DayCountTextThatIsNoNumberIsStoredAsText)
{
    FilingRule rule = test::makeRule("t", "M/F");
    rule.Date.WithinDaysValue = QStringLiteral("soon");
    const qint32 text = test::addRule(database, ListKind::SentItems, rule, 12001);
    rule.Date.WithinDaysValue = QStringLiteral("2.5");
    const qint32 number = test::addRule(database, ListKind::SentItems, rule, 12002);

    RawDatabase raw(path());
    EXPECT_EQ(raw.value(QString("SELECT typeof(SentWithinDaysValue) || ':' || SentWithinDaysValue FROM "
                                "FilingRules WHERE FilingRuleID = %1")
                            .arg(text))
                  .toString(),
        "text:soon");
    EXPECT_EQ(raw.value(QString("SELECT typeof(SentWithinDaysValue) || ':' || SentWithinDaysValue FROM "
                                "FilingRules WHERE FilingRuleID = %1")
                            .arg(number))
                  .toString(),
        "integer:3");
}

// storeListOrder gives each listed rule its 0-based line index as its sequence and sets its active
// flag. A line naming no row still takes up its index, so 999 at index 2 pushes inbox[4] to 3. A
// rule of the kind that is left out gets the line count plus 300, here 5 + 300 = 305.
TEST_F(RuleDatabaseTest, StoringAListNumbersListedRulesInLineOrderAndTheRestNPlus300)
{
    QList<qint32> inbox;
    for (int i = 0; i < 5; ++i)
        inbox << test::addRule(
            database, ListKind::Inbox, test::makeRule(QString("in%1").arg(i), "M/I"), 12001 + i);
    const qint32 sent = test::addRule(database, ListKind::SentItems, test::makeRule("out", "M/S"), 12001);

    // Four of the five rules are listed, in another order, one inactive; 999 names no row.
    database.storeListOrder(ListKind::Inbox,
        { { inbox[3], true }, { inbox[0], false }, { 999, true }, { inbox[4], true }, { inbox[1], true } });

    RawDatabase raw(path());
    auto sequence = [&raw](qint32 id) {
        return raw
            .value(
                QString("SELECT FilingRuleSequenceNumber FROM FilingRules WHERE FilingRuleID = %1").arg(id))
            .toLongLong();
    };
    EXPECT_EQ(sequence(inbox[3]), 0);
    EXPECT_EQ(sequence(inbox[0]), 1);
    EXPECT_EQ(sequence(inbox[4]), 3);
    EXPECT_EQ(sequence(inbox[1]), 4);
    EXPECT_EQ(sequence(inbox[2]), 305);
    // The SentItems rule is outside the stored kind, so its sequence stays as it was saved.
    EXPECT_EQ(sequence(sent), 12001);
    // The line for 999 made no row.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM FilingRules").toLongLong(), 6); // no row for 999
    EXPECT_EQ(database.ruleById(inbox[0])->FilingRuleActive, false);
    EXPECT_EQ(database.ruleById(inbox[3])->FilingRuleActive, true);

    QList<qint32> order;
    for (const FilingRule& rule : database.listInOrder(ListKind::Inbox))
        order << rule.FilingRuleID;
    EXPECT_EQ(order, (QList<qint32> { inbox[3], inbox[0], inbox[4], inbox[1], inbox[2] }));

    // A kind without rows: nothing is written, not even for a line naming a row of the other kind.
    database.deleteRule(sent);
    // SentItems now has no rows, so a line naming an Inbox rule writes neither its sequence nor
    // its active flag.
    database.storeListOrder(ListKind::SentItems, { { inbox[2], false } });
    EXPECT_EQ(sequence(inbox[2]), 305);
    EXPECT_EQ(database.ruleById(inbox[2])->FilingRuleActive, true);
}

// The run's connection stays open across all these calls. Each beginMessage starts a new view, so
// a change made by the database's own methods is seen from the next message on.
TEST_F(RuleDatabaseTest, HeldRunConnectionAndOtherCallsOverlap)
{
    const qint32 id = test::addRule(database, ListKind::Inbox, test::makeRule("before", "M/A"), 12001);
    const std::unique_ptr<RuleSource> run = database.openForRun();
    ASSERT_EQ(run->ruleById(id)->FilingRuleTitle, "before");

    // A save, a store and a delete while the run holds its connection; each message's look-ups see
    // the row as it is when the message begins.
    FilingRule changed = test::makeRule("after", "M/B");
    changed.FilingRuleID = id;
    changed.Date.AfterDateValue = QDateTime(QDate(2025, 6, 1), QTime(12, 0));
    // A sequence of 0 is passed, but a rewrite keeps the row's sequence, as the rewrite test
    // shows.
    database.saveRule(ListKind::Inbox, changed, 0);
    run->beginMessage();
    EXPECT_EQ(run->ruleById(id)->FilingRuleTitle, "after");
    EXPECT_EQ(run->ruleById(id)->Date.AfterDateValue, changed.Date.AfterDateValue);
    const qint32 added = test::addRule(database, ListKind::Inbox, test::makeRule("new", "M/C"), 12002);
    run->beginMessage();
    EXPECT_EQ(run->ruleById(added)->FilingRuleTitle, "new");
    database.storeListOrder(ListKind::Inbox, { { added, true }, { id, false } });
    run->beginMessage();
    // id is the second line of the stored order, so its sequence is 1.
    EXPECT_EQ(run->ruleById(id)->FilingRuleSequenceNumber, 1);
    EXPECT_TRUE(database.deleteRule(added));
    run->beginMessage();
    EXPECT_EQ(run->ruleById(added), std::nullopt);

    // Another reader in the middle of a transaction does not block a write.
    RawDatabase reader(path());
    // This reader holds an open transaction while the save below runs, and the save must still go
    // through.
    reader.exec("BEGIN");
    EXPECT_EQ(reader.value("SELECT COUNT(*) FROM FilingRules").toLongLong(), 1);
    changed.FilingRuleTitle = QStringLiteral("while read");
    database.saveRule(ListKind::Inbox, changed, 0);
    run->beginMessage();
    EXPECT_EQ(run->ruleById(id)->FilingRuleTitle, "while read");
    reader.exec("COMMIT");

    // A writer holding the lock for a moment makes a save wait, not fail.
    std::atomic<bool> locked = false;
    // The other connection takes the write lock with BEGIN IMMEDIATE and holds it for 300 ms
    // before committing.
    std::thread writer([this, &locked] {
        RawDatabase other(path());
        other.exec("BEGIN IMMEDIATE");
        other.exec("UPDATE FilingRules SET FilingRuleFilingFolder = 'M/Locked'");
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    // The main thread spins until the lock is surely held, so the save below really meets it.
    while (!locked)
        std::this_thread::yield();
    changed.FilingRuleTitle = QStringLiteral("after the lock");
    // The save waits for the lock and then writes, so its title replaces the one committed while
    // the lock was held.
    EXPECT_NO_THROW(database.saveRule(ListKind::Inbox, changed, 0));
    writer.join();
    run->beginMessage();
    EXPECT_EQ(run->ruleById(id)->FilingRuleTitle, "after the lock");
    // The database must still pass SQLite's integrity check after the overlapping writers.
    EXPECT_EQ(RawDatabase(path()).value("PRAGMA integrity_check").toString(), "ok");
}

// A message sees the table as it stood at its first look-up. The other connection's edits, made
// after that look-up, appear only from the next beginMessage on.
TEST_F(RuleDatabaseTest, AMessageSeesOneStateAndTheNextSeesAnotherConnectionsEdit)
{
    const qint32 first = test::addRule(database, ListKind::Inbox, test::makeRule("first", "M/A"), 12001);
    const qint32 second = test::addRule(database, ListKind::Inbox, test::makeRule("second", "M/B"), 12002);
    const qint32 third = test::addRule(database, ListKind::Inbox, test::makeRule("third", "M/C"), 12003);
    const std::unique_ptr<RuleSource> run = database.openForRun();

    // A program of its own edits every row after the message's first look-up.
    RawDatabase other(path());
    // The first look-up after beginMessage is what fixes the message's view. The edits below come
    // after it.
    run->beginMessage();
    ASSERT_EQ(run->ruleById(first)->FilingRuleTitle, "first");
    other.exec("BEGIN");
    other.exec("UPDATE FilingRules SET FilingRuleTitle = FilingRuleTitle || ' edited'");
    other.exec(QStringLiteral("DELETE FROM FilingRules WHERE FilingRuleID = %1").arg(third));
    other.exec("COMMIT");
    // The rest of the message still sees the table as it stood: the row read before, a row not read
    // before and the deleted row.
    EXPECT_EQ(run->ruleById(first)->FilingRuleTitle, "first");
    // second was not read before the edit, yet it still reads as it was, and so does the deleted
    // third.
    EXPECT_EQ(run->ruleById(second)->FilingRuleTitle, "second");
    EXPECT_EQ(run->ruleById(third)->FilingRuleTitle, "third");

    // The next message sees the edit, for rows read before and rows not read before.
    run->beginMessage();
    // Rows read in the earlier message and rows first read now both show the edit.
    EXPECT_EQ(run->ruleById(second)->FilingRuleTitle, "second edited");
    EXPECT_EQ(run->ruleById(first)->FilingRuleTitle, "first edited");
    EXPECT_EQ(run->ruleById(third), std::nullopt);

    // Nothing changed: the rows stay as they were; a later edit is seen by the message after it.
    run->beginMessage();
    EXPECT_EQ(run->ruleById(first)->FilingRuleTitle, "first edited");
    // This update runs outside any transaction, so it commits at once and is seen by the next
    // message.
    other.exec(QStringLiteral("UPDATE FilingRules SET FilingRuleFilingFolder = 'M/Z' WHERE FilingRuleID = %1")
                   .arg(first));
    run->beginMessage();
    EXPECT_EQ(run->ruleById(first)->FilingRuleFilingFolder, "M/Z");
    EXPECT_EQ(run->ruleById(second)->FilingRuleFilingFolder, "M/B");
}

// Every method that writes the table, each seen by a run's kept rows at the next message. A write
// method that forgot its write note is refused by the database, and its row here fails.
TEST_F(RuleDatabaseTest, EveryWriteMethodReachesARunsKeptRowsAtTheNextMessage)
{
    using Write = std::function<qint32(RuleDatabase&, qint32 first, qint32 second)>;
    // Builds a write that imports one inactive Inbox rule, either after the list or in place of
    // it, and returns the identifier of the Inbox list's last rule for the check.
    const auto imported = [](bool replace) {
        return [replace](RuleDatabase& db, qint32, qint32) {
            FilingRule rule = test::makeRule("imported", "M/Imported");
            rule.FilingRuleActive = false;
            db.importRules({ { ListKind::Inbox, { rule } } }, replace);
            return db.listInOrder(ListKind::Inbox).last().FilingRuleID;
        };
    };
    // Each case names a write method, performs it on a fresh database, and gives the title, folder
    // and active state the run should see at the next message, or "(no row)".
    const struct
    {
        const char* write;
        Write act; // the identifier of the rule to look at afterwards
        QString seen;
    } cases[] = {
        { "a new rule saved",
            [](RuleDatabase& db, qint32, qint32) {
                return test::addRule(db, ListKind::Inbox, test::makeRule("new", "M/New"), 12003);
            },
            "new M/New active" },
        { "a rule saved again",
            [](RuleDatabase& db, qint32 first, qint32) {
                FilingRule rule = test::makeRule("first", "M/Rewritten");
                rule.FilingRuleID = first;
                return db.saveRule(ListKind::Inbox, rule, 0);
            },
            "first M/Rewritten active" },
        { "a list stored",
            [](RuleDatabase& db, qint32 first, qint32 second) {
                db.storeListOrder(ListKind::Inbox, { { second, true }, { first, false } });
                return first;
            },
            "first M/A inactive" },
        { "a rule deleted",
            [](RuleDatabase& db, qint32 first, qint32) {
                EXPECT_TRUE(db.deleteRule(first));
                return first;
            },
            "(no row)" },
        { "rules imported after the list", imported(false), "imported M/Imported inactive" },
        { "rules imported in place of the list", imported(true), "imported M/Imported inactive" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        // Each case gets its own folder, so one case's rows cannot leak into the next.
        QTemporaryDir home;
        RuleDatabase db { AppFolder(home.path()) };
        const qint32 first = test::addRule(db, ListKind::Inbox, test::makeRule("first", "M/A"), 12001);
        const qint32 second = test::addRule(db, ListKind::Inbox, test::makeRule("second", "M/B"), 12002);
        const std::unique_ptr<RuleSource> run = db.openForRun();
        run->beginMessage();
        ASSERT_TRUE(run->ruleById(first));

        qint32 id = 0;
        // A write the database refuses throws here, so the case fails at this point instead of at
        // the comparison.
        ASSERT_NO_THROW(id = c.act(db, first, second));
        run->beginMessage();
        const std::optional<FilingRule> rule = run->ruleById(id);
        EXPECT_EQ(rule ? QStringLiteral("%1 %2 %3")
                             .arg(rule->FilingRuleTitle.value_or(QString()),
                                 rule->FilingRuleFilingFolder.value_or(QString()),
                                 rule->FilingRuleActive.value_or(false) ? "active" : "inactive")
                       : QStringLiteral("(no row)"),
            c.seen);
    }
}

// Where the run's rule database lies: as it is made, or in a folder that cannot be read, so that
// no watch can be set on it.
enum class DatabasePlace {
    Made,
    InUnreadableFolder,
};

class RunRowsTest : public RuleDatabaseTest, public ::testing::WithParamInterface<DatabasePlace>
{
};

// In both places, the run's kept rows must show each edit of another connection from the next
// message on. The unreadable folder is the case where no watch can be placed on the database.
TEST_P(RunRowsTest, KeptRowsShowEveryEditOfAnotherConnectionFromTheNextMessageOn)
{
    const qint32 first = test::addRule(database, ListKind::Inbox, test::makeRule("first", "M/A"), 12001);
    const qint32 second = test::addRule(database, ListKind::Inbox, test::makeRule("second", "M/B"), 12002);
    const qint32 third = test::addRule(database, ListKind::Inbox, test::makeRule("third", "M/C"), 12003);

    std::unique_ptr<RuleSource> run;
    const QString folder = dir.path() + "/Database";
    const auto readable = QFile::permissions(folder);
    // The folder keeps write and search permission but loses read, so files in it still open while
    // a watch on the folder is refused.
    if (GetParam() == DatabasePlace::InUnreadableFolder) {
        const test::WithoutAccessOverride obeyPermissions;
        // Root ignores file permissions, so unless obeyPermissions is active the unreadable folder
        // would not be unreadable, and the case is skipped.
        if (::geteuid() == 0 && !obeyPermissions.active())
            GTEST_SKIP() << "running as root without the means to obey file permissions";
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::WriteOwner | QFile::ExeOwner));
        const int notify = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(notify, 0);
        // The inotify watch is expected to fail here, which confirms the run below opens where it
        // cannot watch.
        EXPECT_LT(::inotify_add_watch(notify, QFile::encodeName(folder).constData(), IN_MODIFY), 0);
        ::close(notify);
        // The run is opened while obeyPermissions is still in scope, so it meets the unreadable
        // folder.
        run = database.openForRun();
    } else {
        run = database.openForRun();
    }

    // A field of the row as the run reads it, or "(no row)".
    const auto field = [&run](qint32 id, std::optional<QString> FilingRule::*member) {
        // field returns the named member of the row as the run reads it, picked by a pointer to a
        // FilingRule member, or "(no row)".
        const std::optional<FilingRule> rule = run->ruleById(id);
        return rule ? ((*rule).*member).value_or(QString()) : QStringLiteral("(no row)");
    };
    const auto title = [&field](qint32 id) { return field(id, &FilingRule::FilingRuleTitle); };

    RawDatabase other(path());
    run->beginMessage();
    ASSERT_EQ(title(first), "first");

    // A message that finds the rows unchanged: another program edits, removes and adds rows after
    // its first look-up, and the rest of the message sees the table as it stood, rows it has not
    // read before included.
    run->beginMessage();
    // A second message begins. The other connection's edit, delete and insert below all commit
    // after this message's first look-up.
    ASSERT_EQ(title(first), "first");
    other.exec("BEGIN");
    other.exec("UPDATE FilingRules SET FilingRuleTitle = FilingRuleTitle || ' edited'");
    other.exec(QStringLiteral("DELETE FROM FilingRules WHERE FilingRuleID = %1").arg(third));
    other.exec("INSERT INTO FilingRules (FilingRuleList, FilingRuleSequenceNumber, FilingRuleTitle) "
               "VALUES ('Inbox', 12004, 'fourth')");
    other.exec("COMMIT");
    // The new row's identifier is read through the other connection, because the run cannot see it
    // yet.
    const qint32 fourth = other.value("SELECT MAX(FilingRuleID) FROM FilingRules").toInt();
    EXPECT_EQ(title(second), "second");
    EXPECT_EQ(title(third), "third");
    // The row added after the look-up is absent for the rest of this message.
    EXPECT_EQ(title(fourth), "(no row)");

    // The next message sees every change: both edits, the deletion and the new row.
    run->beginMessage();
    EXPECT_EQ(title(first), "first edited");
    EXPECT_EQ(title(second), "second edited");
    EXPECT_EQ(title(third), "(no row)");
    EXPECT_EQ(title(fourth), "fourth");

    // Edits one message apart, each by a connection opened and closed for it, as the sqlite3 shell
    // makes them: each is seen by the message after it.
    for (const char* folderName : { "M/X", "M/Y", "M/Z" }) {
        // Each RawDatabase here is a temporary, so its connection is opened and closed around a
        // single update.
        RawDatabase(path()).exec(
            QStringLiteral("UPDATE FilingRules SET FilingRuleFilingFolder = '%1' WHERE FilingRuleID = %2")
                .arg(QLatin1String(folderName))
                .arg(second));
        run->beginMessage();
        EXPECT_EQ(field(second, &FilingRule::FilingRuleFilingFolder), folderName);
        // Only second was edited, so first's folder stays as it was made.
        EXPECT_EQ(field(first, &FilingRule::FilingRuleFilingFolder), "M/A");
    }
    // Restores the folder's permissions so the temporary folder can be removed.
    ASSERT_TRUE(QFile::setPermissions(folder, readable));
}

// The generator names each instance after the database's place.
INSTANTIATE_TEST_SUITE_P(Places, RunRowsTest,
    ::testing::Values(DatabasePlace::Made, DatabasePlace::InUnreadableFolder),
    [](const ::testing::TestParamInfo<DatabasePlace>& place) {
        switch (place.param) {
        case DatabasePlace::Made:
            return "Made";
        case DatabasePlace::InUnreadableFolder:
            return "InUnreadableFolder";
        }
        return "";
    });

// The rule database is the application folder's own file: a link at its name (to a database
// elsewhere, or to nothing yet) or anything but a regular file is refused with the reason, and
// nothing is read or written through it.
TEST_F(RuleDatabaseTest, ALinkOrAnythingButAFileAtTheDatabasesNameIsRefused)
{
    // The link cases point at a rule database file of their own in a second temporary folder, so
    // its contents can be checked afterwards.
    QTemporaryDir elsewhere;
    const QString linkedTo = AppFolder(elsewhere.path()).ruleDatabaseFile();
    struct Case
    {
        const char* what;
        std::function<void()> place;
        const char* reason;
    };
    const Case cases[] = {
        { "a link to a rule database elsewhere",
            [&] {
                RuleDatabase target { AppFolder(elsewhere.path()) };
                test::addRule(target, ListKind::Inbox, test::makeRule("theirs", "M/T"), 12001);
                ASSERT_TRUE(QFile::link(linkedTo, path()));
            },
            "it is a link, which Kestrix does not follow" },
        { "a link to nothing yet", [&] { ASSERT_TRUE(QFile::link(linkedTo, path())); },
            "it is a link, which Kestrix does not follow" },
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0); },
            "it is not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case placed. For a link this removes the link itself, and the
        // linked-to file is removed just below.
        QFile::remove(path());
        QFile::remove(linkedTo);
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/Database"));
        c.place();
        // The existence of the linked-to file and its rule titles are recorded first, so the test
        // can check that nothing reached them through the link.
        const bool existed = QFile::exists(linkedTo);
        const QByteArray before = existed ? RawDatabase(linkedTo)
                                                .value("SELECT group_concat(FilingRuleTitle) "
                                                       "FROM FilingRules")
                                                .toByteArray()
                                          : QByteArray();
        // A second RuleDatabase on the folder where the link or FIFO now stands. Its first use
        // must refuse the place.
        RuleDatabase linked { AppFolder(dir.path()) };
        try {
            test::addRule(linked, ListKind::Inbox, test::makeRule("ours", "M/O"), 12002);
            FAIL() << "saved through " << c.what;
        } catch (const RuleDatabaseError& error) {
            EXPECT_TRUE(error.text().contains(QLatin1String(c.reason))) << error.what();
            // The error text names both the reason and the path in native form.
            EXPECT_TRUE(error.text().contains(QDir::toNativeSeparators(path()))) << error.what();
        }
        // Opening a run is refused as well.
        EXPECT_THROW(linked.openForRun(), RuleDatabaseError);
        // For the link to nothing yet, the target must still not exist afterwards, so no file was
        // made through the link.
        EXPECT_EQ(QFile::exists(linkedTo), existed);
        if (existed) {
            EXPECT_EQ(RawDatabase(linkedTo)
                          .value("SELECT group_concat(FilingRuleTitle) FROM FilingRules")
                          .toByteArray(),
                before);
        }
        // No WAL or rollback journal was made beside the refused name.
        EXPECT_FALSE(QFile::exists(path() + "-wal"));
        EXPECT_FALSE(QFile::exists(path() + "-journal"));
    }
}

// A file of repeated plain text stands where the database should be, so opening it finds no SQLite
// database.
TEST_F(RuleDatabaseTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone)
{
    QDir().mkpath(dir.path() + "/Database");
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("Standard Jet DB\n").repeated(200));
    file.close();
    // The hash taken before the attempts is compared afterwards to show that the file was left
    // byte for byte.
    const QByteArray before = fileHash();

    try {
        database.saveRule(ListKind::Inbox, test::makeRule("t", "M/F"), 12001);
        FAIL() << "saved into a file that is not a database";
    } catch (const RuleDatabaseError& error) {
        EXPECT_TRUE(error.text().contains("is not a rule database")) << error.what();
        EXPECT_TRUE(error.text().contains(QDir::toNativeSeparators(path()))) << error.what();
    }
    EXPECT_THROW(database.listInOrder(ListKind::Inbox), RuleDatabaseError);
    EXPECT_THROW(database.openForRun(), RuleDatabaseError);
    // Neither the save nor the reads changed the file, and none of them left a WAL file.
    EXPECT_EQ(fileHash(), before);
    EXPECT_FALSE(QFile::exists(path() + "-wal"));
}

// The table made here lacks FilingRuleActive, FilingRuleFilingFolder and more columns, and the
// file stays in rollback-journal mode.
TEST_F(RuleDatabaseTest, ATableLackingAColumnIsReportedAndNothingIsWritten)
{
    QDir().mkpath(dir.path() + "/Database");
    {
        RawDatabase raw(path());
        raw.exec("CREATE TABLE FilingRules (FilingRuleID INTEGER PRIMARY KEY, FilingRuleList TEXT,"
                 " FilingRuleSequenceNumber INTEGER, FilingRuleTitle TEXT)");
        // The raw connection is closed at the end of this block, before the hash is taken.
        raw.exec("INSERT INTO FilingRules VALUES (1, 'Inbox', 0, 'old')");
    }
    const QByteArray before = fileHash();

    try {
        database.storeListOrder(ListKind::Inbox, { { 1, true } });
        FAIL() << "stored into an incomplete table";
    } catch (const RuleDatabaseError& error) {
        // The error text names the missing columns, starting with these two.
        EXPECT_TRUE(error.text().contains("lacks the columns FilingRuleActive, FilingRuleFilingFolder"))
            << error.what();
    }
    EXPECT_THROW(database.ruleById(1), RuleDatabaseError);
    EXPECT_EQ(fileHash(), before);
    // The journal mode is still "delete", so the switch to WAL that a newly made database gets was
    // not made on this file either.
    EXPECT_EQ(RawDatabase(path()).value("PRAGMA journal_mode").toString(), "delete");
}

} // namespace
