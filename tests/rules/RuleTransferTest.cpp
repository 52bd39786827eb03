/*
 * Tests how filing rules are saved to and read from a JSON rule file. rulesToJson writes the Inbox
 * and SentItems lists. rulesFromJson parses a file, checks it against a fixed time and a
 * folder-exists callback, and returns either every error it found or the lists.
 * RuleDatabase::importRules then adds the read lists to a database. The tests cover a full round
 * trip through a second database, appending versus replacing, and refusing a whole file when any
 * rule in it has a fault.
 */
#include "rules/RuleTransfer.h"

#include "rules/RuleDatabase.h"
#include "support/RuleFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using kx::test::RawDatabase;

namespace {

// A fixed time handed to rulesFromJson, so the defaults of left-out date fields can be compared
// exactly with defaultRule built from the same time.
const QDateTime Now(QDate(2025, 3, 10), QTime(8, 0));

// Folder check that accepts every folder, so the round trip does not depend on which folders
// exist.
bool anyFolder(const QString&)
{
    return true;
}

// The lists of a database as a file of rules holds them.
QList<RuleListRules> listsOf(RuleDatabase& database)
{
    // Inbox then SentItems, the same order the file reader returns, so whole lists can be compared
    // with EXPECT_EQ.
    return { { ListKind::Inbox, database.listInOrder(ListKind::Inbox) },
        { ListKind::SentItems, database.listInOrder(ListKind::SentItems) } };
}

// Byte-equal re-export proves that nothing the file carries is lost or reshaped on import, and
// that database IDs and sequence numbers never enter the file.
TEST(RuleTransferTest, ExportImportIntoAnEmptyDatabaseAndExportAgainGivesTheSameFile)
{
    QTemporaryDir first;
    RuleDatabase source { AppFolder(first.path()) };
    // The title mixes quotes and non-ASCII text so that escaping and UTF-8 both have to survive
    // the trip.
    FilingRule every
        = test::subjectRule(QStringLiteral("Invoices \"2024\" — Grün"), "Mailbox/Accounts", "Invoice");
    every.Address = { 1, true, false, QStringLiteral("billing@example.com") };
    every.CCBCC = { 0, false, true, QString() };
    every.Body = { 0, true, false, QStringLiteral("total due") };
    // Sets both date bounds, with 23:59:58 and 00:00:01, so the seconds have to survive the trip,
    // and uses 29 February to cover a leap day.
    every.Date = { 1, false, QStringLiteral("14"), true, RuleDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)),
        false, RuleDateTime(QDate(2024, 2, 29), QTime(0, 0, 1)) };
    every.FlagStatus = true;
    every.FlagValueIndex = 2;
    every.ImportanceValueIndex = 1;
    every.AttachmentsStatus = true;
    every.AttachmentsValueIndex = 1;
    const qint32 a = test::addRule(source, ListKind::Inbox, every, 12001);
    const qint32 b = test::addRule(source, ListKind::Inbox, test::makeRule("Sleeping", "Mailbox/Old"), 12002);
    // Reuses every field value under a different title, so the SentItems list is checked with a
    // fully populated rule as well.
    FilingRule sent = every;
    sent.FilingRuleTitle = QStringLiteral("To the bank");
    const qint32 c = test::addRule(source, ListKind::SentItems, sent, 12001);
    // A row another program wrote, with every field it need not have left Null.
    RawDatabase raw(source.path());
    // Fills only the list, sequence number, title and folder columns, so every other field is Null
    // as another program could leave it.
    raw.exec("INSERT INTO FilingRules (FilingRuleList, FilingRuleSequenceNumber, FilingRuleTitle, "
             "FilingRuleFilingFolder) VALUES ('Inbox', 5, 'Bare', 'Mailbox/Bare')");
    const qint32 bare = raw.value("SELECT MAX(FilingRuleID) FROM FilingRules").toInt();
    // Puts the bare row first and makes b inactive, so both the list order and the active flags
    // differ from insertion order.
    source.storeListOrder(ListKind::Inbox, { { bare, true }, { b, false }, { a, true } });
    source.storeListOrder(ListKind::SentItems, { { c, false } });
    // Set after the order is stored, so whatever that call writes for the row, the export sees a
    // Null active state.
    raw.exec(
        QStringLiteral("UPDATE FilingRules SET FilingRuleActive = NULL WHERE FilingRuleID = %1").arg(bare));

    const QByteArray exported = rulesToJson(listsOf(source));
    const ReadRuleFile read = rulesFromJson(exported, Now, anyFolder);
    ASSERT_EQ(read.errors, QStringList());
    // Every field of every rule in list order, active states and Nulls included: all but what
    // belongs to the database.
    QList<RuleListRules> expected = listsOf(source);
    // ID and sequence number are given by the database, not by the file: -1 and an empty sequence
    // number are what the reader yields.
    for (RuleListRules& list : expected) {
        for (FilingRule& rule : list.rules) {
            rule.FilingRuleID = -1;
            rule.FilingRuleSequenceNumber.reset();
        }
    }
    ASSERT_EQ(read.lists.size(), 2);
    EXPECT_EQ(read.lists, expected);
    // The exported text is indented JSON with ": " between key and value, which is what this
    // substring match relies on.
    EXPECT_TRUE(exported.contains("\"FilingRuleTitle\": \"Sleeping\""));
    // Dates are written as yyyy-MM-ddTHH:mm:ss, with the seconds kept.
    EXPECT_TRUE(exported.contains("\"ReceivedBeforeDateValue\": \"2023-12-31T23:59:58\""));

    QTemporaryDir second;
    RuleDatabase copy { AppFolder(second.path()) };
    // Appends into an empty database, which assigns new IDs and sequence numbers from 0.
    copy.importRules(read.lists, false);
    EXPECT_EQ(rulesToJson(listsOf(copy)), exported);
}

TEST(RuleTransferTest, ImportAppendsAfterTheListOrReplacesOnlyTheListsOfTheFile)
{
    // Runs the same set-up twice, once appending and once replacing.
    for (const bool replace : { false, true }) {
        SCOPED_TRACE(replace ? "replace" : "append");
        QTemporaryDir home;
        RuleDatabase database { AppFolder(home.path()) };
        test::addRule(database, ListKind::Inbox, test::makeRule("kept 1", "M/A"), 12001);
        test::addRule(database, ListKind::Inbox, test::makeRule("kept 2", "M/A"), 12002);
        test::addRule(database, ListKind::SentItems, test::makeRule("sent", "M/S"), 12001);

        database.importRules(
            { { ListKind::Inbox, { test::makeRule("new 1", "M/N"), test::makeRule("new 2", "M/N") } } },
            replace);
        QStringList inbox;
        for (const FilingRule& rule : database.listInOrder(ListKind::Inbox))
            inbox << QStringLiteral("%1:%2")
                         .arg(rule.FilingRuleTitle.value_or(""))
                         .arg(*rule.FilingRuleSequenceNumber);
        // Sequence numbers are renumbered from 0. Appended rules continue after the kept ones (2
        // and 3), while replacing drops "kept 1" and "kept 2" and starts over at 0.
        const QStringList expected = replace ? QStringList { "new 1:0", "new 2:1" }
                                             : QStringList { "kept 1:0", "kept 2:1", "new 1:2", "new 2:3" };
        EXPECT_EQ(inbox, expected);
        // The file held only an Inbox list, so even replacing leaves SentItems untouched.
        EXPECT_EQ(database.listInOrder(ListKind::SentItems).size(), 1);
    }
}

TEST(RuleTransferTest, AFileWithAnyFaultIsRefusedWholeWithEveryErrorFound)
{
    // A valid rule, placed after faulty ones, to show that one good rule does not save the file.
    const QString good = R"({"FilingRuleTitle": "Good", "FilingRuleFilingFolder": "M/A"})";
    const struct
    {
        QString json;
        QStringList errors;
    } cases[] = {
        { "[]", { "the file holds no object of rule lists" } },
        { R"({"Drafts": [], "Inbox": {}})",
            { R"("Drafts" is no rule list: the lists are "Inbox" and "SentItems")",
                R"("Inbox" must be an array of rules)" } },
        { R"({"Inbox": [1, )" + good + "]}", { "Inbox rule 1 is not an object" } },
        { R"({"Inbox": [{"FilingRuleTitle": "T", "FilingRuleFilingFolder": "M/A", "FromCondition": "yes",
               "FlagStatus": 1, "ReceivedBeforeDateValue": "soon", "FlagValueIndex": 3,
               "AttachmentsValueIndex": 1.5, "ToValue": "x"}]})",
            { R"(Inbox rule 1 ("T"): FromCondition must be a whole number or null)",
                R"(Inbox rule 1 ("T"): ReceivedBeforeDateValue must be a date as yyyy-MM-ddTHH:mm:ss or null)",
                R"(Inbox rule 1 ("T"): FlagStatus must be true, false or null)",
                R"(Inbox rule 1 ("T"): AttachmentsValueIndex must be a whole number or null)",
                R"(Inbox rule 1 ("T"): ToValue is no field of an Inbox rule)",
                R"(Inbox rule 1 ("T"): FlagValueIndex must be 0 to 2 or null)" } },
        // The rule dialog's checks, the first failed one of each rule, and the folder.
        { R"({"Inbox": [{"FilingRuleFilingFolder": "M/A"}, {"FilingRuleTitle": "No folder"},
               {"FilingRuleTitle": "From", "FilingRuleFilingFolder": "M/A", "FromCondition": 1, "FromValue": "",
                "SubjectCondition": 1},
               {"FilingRuleTitle": "Days", "FilingRuleFilingFolder": "M/Gone", "ReceivedCondition": 1,
                "ReceivedWithinDays": true, "ReceivedWithinDaysValue": "0.4"}, )"
                + good + R"(],
             "SentItems": [{"FilingRuleTitle": "To", "FilingRuleFilingFolder": "M/A", "ToCondition": 1},
               {"FilingRuleTitle": "Days", "FilingRuleFilingFolder": "M/A", "SentCondition": 1,
                "SentWithinDaysValue": "soon"}]})",
            { "Inbox rule 1: Filing Rule Title must be supplied.",
                R"(Inbox rule 2 ("No folder"): Filing Folder must be supplied.)",
                R"(Inbox rule 3 ("From"): From Value Required.)",
                R"(Inbox rule 4 ("Days"): Received Within Days Value Cannot Be Zero.)",
                R"(Inbox rule 4 ("Days"): Your Filing Folder could not be found: M/Gone)",
                R"(SentItems rule 1 ("To"): To Value Required.)",
                R"(SentItems rule 2 ("Days"): Sent Within Days Value Must Be Numeric.)" } },
    };
    // Only "M/Gone" counts as missing, which gives Inbox rule 4 its folder error.
    const auto exists = [](const QString& folder) { return folder != QLatin1String("M/Gone"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const ReadRuleFile read = rulesFromJson(c.json.toUtf8(), Now, exists);
        EXPECT_EQ(read.errors, c.errors);
        // Any error, however many good rules there are, leaves no lists to import.
        EXPECT_TRUE(read.lists.isEmpty());
    }
    // Truncated JSON yields one parse error whose tail is the parser's own text, so only the
    // prefix is checked.
    const ReadRuleFile broken = rulesFromJson("{\"Inbox\": [", Now, exists);
    ASSERT_EQ(broken.errors.size(), 1);
    EXPECT_TRUE(broken.errors.first().startsWith("the file is not JSON: "))
        << broken.errors.first().toStdString();
    // Left out, a field takes the value of a new rule in the dialog.
    const ReadRuleFile sparse = rulesFromJson(("{\"Inbox\": [" + good + "]}").toUtf8(), Now, exists);
    ASSERT_EQ(sparse.lists.size(), 1);
    // Left-out fields equal a new dialog rule made at Now, with title, folder and an active state
    // of true filled in.
    FilingRule expected = defaultRule(ListKind::Inbox, RuleDateTime(Now));
    expected.FilingRuleTitle = QStringLiteral("Good");
    expected.FilingRuleFilingFolder = QStringLiteral("M/A");
    expected.FilingRuleActive = true;
    EXPECT_EQ(sparse.lists.first().rules, QList<FilingRule> { expected });
}

} // namespace
