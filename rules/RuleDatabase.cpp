#include "rules/RuleDatabase.h"

#include "app/NumericText.h"
#include "rules/DatabaseWatch.h"
#include "rules/RuleColumns.h"
#include "rules/Sqlite.h"

#include <QHash>
#include <QScopeGuard>
#include <atomic>
#include <cmath>
#include <sqlite3.h>

namespace kx {

RuleDatabaseError::RuleDatabaseError(const QString& text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

QString formatDayCount(const QString& daysText)
{
    if (daysText.isEmpty())
        return QStringLiteral("0");
    const std::optional<double> number = numericValue(daysText);
    if (!number)
        return daysText;
    const double rounded = std::round(*number); // halves away from zero, as the format does
    if (rounded == 0.0)
        return QStringLiteral("0");
    return QString::number(rounded, 'f', 0);
}

namespace {

using sqlite::Connection;
using sqlite::Statement;
using sqlite::Transaction;

// Counts the writes made through any RuleDatabase of this process, so that a run's held
// connection knows when a rule dialog or a list command changed the table.
std::atomic<quint64> writeGeneration { 0 };

// The write notes the thread holds.
thread_local int notesHeld = 0;

// Every method of RuleDatabase that changes the table holds a write note from before its
// connection opens until after the connection is closed: the note counts the write when the
// method ends, whatever way it ends, so that a run's held connection reads the rows again at its
// next message without waiting for a notice of the file. A connection of this class refuses to
// change the table while its thread holds no note (refuseUnnotedWrites), so a write method that
// forgets its note fails at its first write, and with it every test of that method.
struct WriteNote
{
    WriteNote() { ++notesHeld; }
    ~WriteNote()
    {
        --notesHeld;
        writeGeneration.fetch_add(1, std::memory_order_relaxed);
    }
    WriteNote(const WriteNote&) = delete;
    WriteNote& operator=(const WriteNote&) = delete;
};

// SQLite's authorizer: an insert, update or delete of FilingRules is refused when it is prepared
// while no write note is held.
int refuseUnnotedWrites(void*, int action, const char* table, const char*, const char*, const char*)
{
    const bool changesRows = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
    if (changesRows && notesHeld == 0 && table && sqlite3_stricmp(table, "FilingRules") == 0)
        return SQLITE_DENY;
    return SQLITE_OK;
}

// A connection whose table has been checked (and created when missing).
Connection openChecked(const QString& path)
{
    Connection connection(path);
    sqlite3_set_authorizer(connection.db(), refuseUnnotedWrites, nullptr);
    checkRuleTable(connection);
    return connection;
}

// Resets a statement when a use of it ends, whatever way it ends.
struct ResetAfterUse
{
    Statement& statement;
    ~ResetAfterUse() { statement.reset(); }
};

// Every row of the table is read at once, inside one read transaction, and the rows are kept and
// handed out for as long as the table has not changed. So a message's look-ups all see one state
// of the table, the one that stands at its first look-up, and no look-up goes to SQLite for a row
// not read before: the kept rows hold every row that state had.
// Whether the table may have changed is asked once a message, at its first look-up: while the
// watch on the database's files tells of no commit that may have become visible and this process
// wrote nothing, the kept rows are the table as it stands and no transaction is taken. Otherwise
// (and always where there is no watch) a read transaction looks at PRAGMA data_version, which
// tells when another connection committed, and at the count of this process's writes; either
// drops the kept rows and reads them all again, so each trial still reads the row as it stands.
// After a notice the watch asks for that look at every message until the files have been quiet
// for longer than a commit takes: another program's commit shows some time after the writes that
// announced it, and is seen by the first message after it shows.
class HeldRuleSource : public RuleSource
{
public:
    explicit HeldRuleSource(const QString& path)
        : m_connection(openChecked(path))
        , m_watch(m_connection.fileName())
        , m_all(m_connection, selectRulesSql(""), true)
        , m_begin(m_connection, "BEGIN", true)
        , m_commit(m_connection, "COMMIT", true)
        , m_dataVersion(m_connection, "PRAGMA data_version", true)
    {
    }

    void beginMessage() override { m_checked = false; }

    std::optional<FilingRule> ruleById(qint32 id) override
    {
        if (!m_checked) {
            keepCurrent();
            m_checked = true;
        }
        const auto kept = m_rows.constFind(id);
        if (kept == m_rows.cend())
            return std::nullopt;
        return *kept;
    }

private:
    // Makes the kept rows those of the table as it stands now.
    void keepCurrent()
    {
        const bool touched = m_watch.touched();
        const quint64 generation = writeGeneration.load(std::memory_order_relaxed);
        if (m_loaded && !touched && generation == m_generation)
            return;
        {
            const ResetAfterUse reset { m_begin };
            m_begin.step();
        }
        // A failure leaves no transaction open, and the rows are read again at the next look-up,
        // for the notices that told of the change were taken.
        bool committed = false;
        const auto end = qScopeGuard([this, &committed] {
            if (!committed) {
                m_connection.execQuietly("ROLLBACK");
                m_loaded = false;
            }
        });
        qint64 version = 0;
        {
            // Reading the version is the transaction's first read: it fixes the snapshot.
            const ResetAfterUse reset { m_dataVersion };
            if (m_dataVersion.step())
                version = qint64(m_dataVersion.number(0).value_or(0));
        }
        if (!m_loaded || version != m_version || generation != m_generation) {
            m_loaded = false;
            m_rows.clear();
            const ResetAfterUse reset { m_all };
            while (m_all.step()) {
                FilingRule row = readRule(m_all);
                const qint32 id = row.FilingRuleID;
                m_rows.emplace(id, std::move(row));
            }
            m_version = version;
            m_generation = generation;
            m_loaded = true;
        }
        const ResetAfterUse reset { m_commit };
        m_commit.step();
        committed = true;
    }

    Connection m_connection;
    DatabaseWatch m_watch;
    Statement m_all;
    Statement m_begin;
    Statement m_commit;
    Statement m_dataVersion;
    bool m_checked = false; // the message's first look-up made the kept rows current
    bool m_loaded = false; // the kept rows are every row of the state of m_version
    qint64 m_version = 0;
    quint64 m_generation = 0;
    QHash<qint32, FilingRule> m_rows;
};

// Adds a row of the kind: its list, sequence number and active state, and every content field.
qint32 insertRule(Connection& connection, ListKind kind, const FilingRule& rule, int sequenceNumber,
    std::optional<bool> active)
{
    const auto fields = contentFields(kind, rule);
    QByteArray names = "FilingRuleList, FilingRuleSequenceNumber, FilingRuleActive";
    QByteArray marks = "?, ?, ?";
    for (const auto& field : fields) {
        names += ", " + field.first;
        marks += ", ?";
    }
    Statement insert(connection, "INSERT INTO FilingRules (" + names + ") VALUES (" + marks + ")");
    insert.bind(1, listKindName(kind));
    insert.bind(2, qint64(sequenceNumber));
    insert.bind(3, active ? sqlite::Value(qint64(*active ? 1 : 0)) : sqlite::Value());
    int index = 4;
    for (const auto& field : fields)
        insert.bind(index++, field.second);
    insert.step();
    return qint32(connection.lastInsertRowId());
}

QList<FilingRule> readAll(Statement& statement, std::optional<ListKind> kind)
{
    QList<FilingRule> rules;
    while (statement.step())
        rules.append(readRule(statement, kind));
    return rules;
}

} // namespace

RuleDatabase::RuleDatabase(const AppFolder& folder)
    : m_path(folder.ruleDatabaseFile())
{
}

void RuleDatabase::check()
{
    Connection connection = openChecked(m_path);
}

std::optional<FilingRule> RuleDatabase::ruleById(qint32 id)
{
    Connection connection = openChecked(m_path);
    Statement statement(connection, selectRulesSql(" WHERE FilingRuleID = ?"));
    statement.bind(1, qint64(id));
    if (!statement.step())
        return std::nullopt;
    return readRule(statement);
}

QList<FilingRule> RuleDatabase::allRules()
{
    Connection connection = openChecked(m_path);
    Statement statement(connection, selectRulesSql(""));
    return readAll(statement, std::nullopt);
}

QList<FilingRule> RuleDatabase::list(ListKind kind)
{
    Connection connection = openChecked(m_path);
    Statement statement(connection, selectRulesSql(" WHERE FilingRuleList = ?"));
    statement.bind(1, listKindName(kind));
    return readAll(statement, kind);
}

QList<FilingRule> RuleDatabase::listInOrder(ListKind kind)
{
    Connection connection = openChecked(m_path);
    Statement statement(connection,
        selectRulesSql(" WHERE FilingRuleList = ? ORDER BY FilingRuleSequenceNumber, FilingRuleID"));
    statement.bind(1, listKindName(kind));
    return readAll(statement, kind);
}

qint32 RuleDatabase::saveRule(ListKind kind, const FilingRule& rule, int newSequenceNumber)
{
    const WriteNote note;
    Connection connection = openChecked(m_path);
    const auto fields = contentFields(kind, rule);

    if (rule.FilingRuleID >= 1) {
        QByteArray sql = "UPDATE FilingRules SET ";
        for (std::size_t i = 0; i < fields.size(); ++i)
            sql += (i ? ", " : "") + fields[i].first + " = ?";
        sql += " WHERE FilingRuleID = ?";
        Statement update(connection, sql);
        int index = 1;
        for (const auto& field : fields)
            update.bind(index++, field.second);
        update.bind(index, qint64(rule.FilingRuleID));
        update.step();
        if (update.changes() > 0)
            return rule.FilingRuleID;
        // The rule was deleted meanwhile: it is written as a new row.
    }

    return insertRule(connection, kind, rule, newSequenceNumber, true);
}

void RuleDatabase::storeListOrder(ListKind kind, const QList<ListedRule>& lines)
{
    const WriteNote note;
    Connection connection = openChecked(m_path);
    Transaction transaction(connection);

    Statement count(connection, "SELECT COUNT(*) FROM FilingRules WHERE FilingRuleList = ?");
    count.bind(1, listKindName(kind));
    count.step();
    const qint64 rows = count.integer(0).value_or(0);
    if (rows == 0)
        return;

    Statement unlisted(
        connection, "UPDATE FilingRules SET FilingRuleSequenceNumber = ? WHERE FilingRuleList = ?");
    unlisted.bind(1, rows + 300);
    unlisted.bind(2, listKindName(kind));
    unlisted.step();

    Statement listed(connection,
        "UPDATE FilingRules SET FilingRuleActive = ?, FilingRuleSequenceNumber = ? "
        "WHERE FilingRuleID = ?");
    for (int i = 0; i < lines.size(); ++i) {
        listed.bind(1, qint64(lines[i].active ? 1 : 0));
        listed.bind(2, qint64(i));
        listed.bind(3, qint64(lines[i].id));
        listed.step();
        listed.reset();
    }
    transaction.commit();
}

bool RuleDatabase::deleteRule(qint32 id)
{
    const WriteNote note;
    Connection connection = openChecked(m_path);
    Statement remove(connection, "DELETE FROM FilingRules WHERE FilingRuleID = ?");
    remove.bind(1, qint64(id));
    remove.step();
    return remove.changes() > 0;
}

void RuleDatabase::importRules(const QList<RuleListRules>& lists, bool replace)
{
    const WriteNote note;
    Connection connection = openChecked(m_path);
    Transaction transaction(connection);
    for (const RuleListRules& list : lists) {
        if (replace) {
            Statement remove(connection, "DELETE FROM FilingRules WHERE FilingRuleList = ?");
            remove.bind(1, listKindName(list.kind));
            remove.step();
        }
        QList<qint32> kept;
        {
            Statement ordered(connection,
                "SELECT FilingRuleID FROM FilingRules WHERE FilingRuleList = ? "
                "ORDER BY FilingRuleSequenceNumber, FilingRuleID");
            ordered.bind(1, listKindName(list.kind));
            while (ordered.step())
                kept << qint32(ordered.integer(0).value_or(0));
        }
        Statement renumber(
            connection, "UPDATE FilingRules SET FilingRuleSequenceNumber = ? WHERE FilingRuleID = ?");
        for (int i = 0; i < kept.size(); ++i) {
            renumber.bind(1, qint64(i));
            renumber.bind(2, qint64(kept[i]));
            renumber.step();
            renumber.reset();
        }
        int place = int(kept.size());
        for (const FilingRule& rule : list.rules)
            insertRule(connection, list.kind, rule, place++, rule.FilingRuleActive);
    }
    transaction.commit();
}

std::unique_ptr<RuleSource> RuleDatabase::openForRun()
{
    return std::make_unique<HeldRuleSource>(m_path);
}

} // namespace kx
