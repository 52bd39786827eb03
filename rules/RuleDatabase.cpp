#include "rules/RuleDatabase.h"

#include "app/NumericText.h"
#include "rules/RuleColumns.h"
#include "rules/Sqlite.h"

#include <atomic>
#include <chrono>
#include <cmath>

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

// A connection whose table has been checked (and created when missing).
Connection openChecked(const QString& path)
{
    Connection connection(path);
    checkRuleTable(connection);
    return connection;
}

// Counts the writes made through any RuleDatabase of this process, so that a run's held
// connection knows when a rule dialog or a list command changed the table.
std::atomic<quint64> writeGeneration { 0 };

// Notes a write when the writing operation ends, whatever way it ends.
struct WriteNote
{
    ~WriteNote() { writeGeneration.fetch_add(1, std::memory_order_relaxed); }
};

class HeldRuleSource : public RuleSource
{
public:
    explicit HeldRuleSource(const QString& path)
        : m_connection(openChecked(path))
        , m_byId(m_connection, selectRulesSql(" WHERE FilingRuleID = ?"), true)
    {
    }
    ~HeldRuleSource() override { endSnapshot(); }
    HeldRuleSource(const HeldRuleSource&) = delete;
    HeldRuleSource& operator=(const HeldRuleSource&) = delete;

    std::optional<FilingRule> ruleById(qint32 id) override
    {
        useFreshSnapshot();
        struct Reset
        {
            Statement& statement;
            ~Reset() { statement.reset(); }
        } reset { m_byId };
        m_byId.bind(1, qint64(id));
        if (!m_byId.step())
            return std::nullopt;
        return readRule(m_byId);
    }

private:
    // Rules are read inside a read transaction, so a look-up takes no file lock of its own. The
    // snapshot is renewed as soon as this process wrote to the table (a rule saved or a list
    // stored while the run let events run), and at least every few tenths of a second for
    // changes made by other programs: every trial still reads the row as it stands.
    void useFreshSnapshot()
    {
        const auto now = std::chrono::steady_clock::now();
        const quint64 generation = writeGeneration.load(std::memory_order_relaxed);
        if (m_inSnapshot && generation == m_generation && now - m_snapshotStart < snapshotAge)
            return;
        endSnapshot();
        m_connection.exec("BEGIN");
        m_inSnapshot = true;
        m_generation = generation;
        m_snapshotStart = now;
    }
    void endSnapshot()
    {
        if (!m_inSnapshot)
            return;
        m_byId.reset();
        m_connection.execQuietly("COMMIT");
        m_inSnapshot = false;
    }

    static constexpr std::chrono::milliseconds snapshotAge { 200 };

    Connection m_connection;
    Statement m_byId;
    bool m_inSnapshot = false;
    quint64 m_generation = 0;
    std::chrono::steady_clock::time_point m_snapshotStart;
};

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

    QByteArray names = "FilingRuleList, FilingRuleSequenceNumber, FilingRuleActive";
    QByteArray marks = "?, ?, ?";
    for (const auto& field : fields) {
        names += ", " + field.first;
        marks += ", ?";
    }
    Statement insert(connection, "INSERT INTO FilingRules (" + names + ") VALUES (" + marks + ")");
    insert.bind(1, listKindName(kind));
    insert.bind(2, qint64(newSequenceNumber));
    insert.bind(3, qint64(1));
    int index = 4;
    for (const auto& field : fields)
        insert.bind(index++, field.second);
    insert.step();
    return qint32(connection.lastInsertRowId());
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

std::unique_ptr<RuleSource> RuleDatabase::openForRun()
{
    return std::make_unique<HeldRuleSource>(m_path);
}

} // namespace kx
