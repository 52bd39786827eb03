#include "rules/RuleDatabase.h"

#include "app/NumericText.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <utility>
#include <variant>
#include <vector>

namespace kx {

RuleDatabaseError::RuleDatabaseError(const QString& text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

QString ruleDatabasePath(const QString& appFolder)
{
    return appFolder + QStringLiteral("/Database/Kestrix.mdb");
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

// Every column of the table, in the order the reading statements select them.
enum Column : int {
    FilingRuleID,
    FilingRuleList,
    FilingRuleSequenceNumber,
    FilingRuleActive,
    FilingRuleTitle,
    FilingRuleFilingFolder,
    FromCondition, // From and To: Condition, StartsWith, Contains, Value
    ToCondition = FromCondition + 4,
    CCBCCCondition = ToCondition + 4,
    SubjectCondition = CCBCCCondition + 4,
    BodyCondition = SubjectCondition + 4,
    ReceivedCondition = BodyCondition + 4, // Received and Sent: the seven date fields
    SentCondition = ReceivedCondition + 7,
    FlagStatus = SentCondition + 7,
    FlagValueIndex,
    ImportanceStatus,
    ImportanceValueIndex,
    AttachmentsStatus,
    AttachmentsValueIndex,
    ColumnCount
};

const char* const TextSuffixes[] = { "Condition", "StartsWith", "Contains", "Value" };
const char* const TextTypes[] = { "INTEGER", "INTEGER", "INTEGER", "TEXT" };
const char* const DateSuffixes[] = { "Condition", "WithinDays", "WithinDaysValue", "BeforeDate",
    "BeforeDateValue", "AfterDate", "AfterDateValue" };
// The day count has no type: the column keeps any text or number as it was stored.
const char* const DateTypes[] = { "INTEGER", "INTEGER", "", "INTEGER", "TEXT", "INTEGER", "TEXT" };

struct ColumnDef
{
    QByteArray name;
    QByteArray type;
};

std::vector<ColumnDef> buildColumns()
{
    std::vector<ColumnDef> columns = {
        { "FilingRuleID", "INTEGER PRIMARY KEY AUTOINCREMENT" },
        { "FilingRuleList", "TEXT" },
        { "FilingRuleSequenceNumber", "INTEGER" },
        { "FilingRuleActive", "INTEGER" },
        { "FilingRuleTitle", "TEXT" },
        { "FilingRuleFilingFolder", "TEXT" },
    };
    for (const char* stem : { "From", "To", "CCBCC", "Subject", "Body" }) {
        for (int i = 0; i < 4; ++i)
            columns.push_back({ QByteArray(stem) + TextSuffixes[i], TextTypes[i] });
    }
    for (const char* stem : { "Received", "Sent" }) {
        for (int i = 0; i < 7; ++i)
            columns.push_back({ QByteArray(stem) + DateSuffixes[i], DateTypes[i] });
    }
    for (const char* name : { "FlagStatus", "FlagValueIndex", "ImportanceStatus", "ImportanceValueIndex",
             "AttachmentsStatus", "AttachmentsValueIndex" })
        columns.push_back({ name, "INTEGER" });
    Q_ASSERT(int(columns.size()) == ColumnCount);
    return columns;
}

const std::vector<ColumnDef>& columns()
{
    static const std::vector<ColumnDef> all = buildColumns();
    return all;
}

// Every column of the table in order, separated by ", ", each with its type when asked.
QByteArray columnList(bool withTypes)
{
    QByteArray list;
    for (const ColumnDef& column : columns()) {
        if (!list.isEmpty())
            list += ", ";
        list += column.name;
        if (withTypes && !column.type.isEmpty())
            list += ' ' + column.type;
    }
    return list;
}

QByteArray createTableSql()
{
    return "CREATE TABLE IF NOT EXISTS FilingRules (" + columnList(true) + ')';
}

// "SELECT <every column> FROM FilingRules" followed by the given tail.
QByteArray selectSql(const char* tail)
{
    return "SELECT " + columnList(false) + " FROM FilingRules" + tail;
}

// A value bound to a statement parameter.
using Value = std::variant<std::monostate, qint64, QString>;

struct DbCloser
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

QString sqliteMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

class Statement
{
public:
    Statement(sqlite3* db, const QByteArray& sql, const QString& path, bool persistent = false)
        : m_db(db)
        , m_path(path)
    {
        const int rc = sqlite3_prepare_v3(db, sql.constData(), int(sql.size()),
            persistent ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const Value& value)
    {
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<qint64>(&value)) {
            rc = sqlite3_bind_int64(m_stmt, index, *number);
        } else if (const auto* text = std::get_if<QString>(&value)) {
            const QByteArray utf8 = text->toUtf8();
            rc = sqlite3_bind_text64(
                m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(m_stmt, index);
        }
        if (rc != SQLITE_OK)
            fail(rc);
    }

    // True while a row is current; false when the statement has run to its end.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(rc);
    }

    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

    std::optional<QString> text(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }

    // A number however it was stored: an integer, a real or a text holding a number.
    std::optional<double> number(int column) const
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return double(sqlite3_column_int64(m_stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(m_stmt, column);
        case SQLITE_TEXT:
            return numericValue(*text(column));
        default:
            return std::nullopt;
        }
    }

    std::optional<int> integer(int column) const
    {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER) {
            const qint64 value = sqlite3_column_int64(m_stmt, column);
            return int(
                std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        }
        const std::optional<double> value = number(column);
        if (!value)
            return std::nullopt;
        return int(std::clamp<double>(
            std::round(*value), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    // Any non-zero value reads as True.
    std::optional<bool> boolean(int column) const
    {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER)
            return sqlite3_column_int64(m_stmt, column) != 0;
        const std::optional<double> value = number(column);
        if (!value)
            return std::nullopt;
        return *value != 0.0;
    }

    // "YYYY-MM-DD HH:MM:SS" (or with a "T"; seconds and the time may be left out), taken as the
    // date and clock time it names, in no time zone.
    std::optional<RuleDateTime> dateTime(int column) const
    {
        const std::optional<QByteArray> bytes = textBytes(column);
        if (!bytes)
            return std::nullopt;
        return parseDateTime(bytes->constData(), int(bytes->size()));
    }

    // The bytes of a text value, not copied: valid until the statement steps or resets.
    std::optional<QByteArray> textBytes(int column) const
    {
        if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
            return std::nullopt;
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QByteArray::fromRawData(data, sqlite3_column_bytes(m_stmt, column));
    }

    int changes() const { return sqlite3_changes(m_db); }

    [[noreturn]] void fail(int rc) const
    {
        Q_UNUSED(rc);
        throw RuleDatabaseError(QStringLiteral("The rule database %1 could not be used: %2")
                                    .arg(QDir::toNativeSeparators(m_path), sqliteMessage(m_db)));
    }

    static std::optional<RuleDateTime> parseDateTime(const char* data, int size)
    {
        int pos = 0;
        auto digits = [&](int count) -> std::optional<int> {
            if (pos + count > size)
                return std::nullopt;
            int value = 0;
            for (int i = 0; i < count; ++i) {
                const char c = data[pos + i];
                if (c < '0' || c > '9')
                    return std::nullopt;
                value = value * 10 + (c - '0');
            }
            pos += count;
            return value;
        };
        auto expect = [&](char c) {
            if (pos < size && data[pos] == c) {
                ++pos;
                return true;
            }
            return false;
        };
        const auto year = digits(4);
        if (!year || !expect('-'))
            return std::nullopt;
        const auto month = digits(2);
        if (!month || !expect('-'))
            return std::nullopt;
        const auto day = digits(2);
        if (!day)
            return std::nullopt;
        const QDate date(*year, *month, *day);
        if (!date.isValid())
            return std::nullopt;
        QTime time(0, 0);
        if (pos < size) {
            if (!expect(' ') && !expect('T'))
                return std::nullopt;
            const auto hour = digits(2);
            if (!hour || !expect(':'))
                return std::nullopt;
            const auto minute = digits(2);
            if (!minute)
                return std::nullopt;
            int second = 0;
            if (expect(':')) {
                const auto parsed = digits(2);
                if (!parsed)
                    return std::nullopt;
                second = *parsed;
                if (expect('.')) { // fractions of a second are dropped
                    while (pos < size && data[pos] >= '0' && data[pos] <= '9')
                        ++pos;
                }
            }
            if (pos != size)
                return std::nullopt;
            time = QTime(*hour, *minute, second);
            if (!time.isValid())
                return std::nullopt;
        }
        return RuleDateTime(date, time);
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_path;
};

// Reads the current row. The address and date conditions come from the columns of the given kind,
// else of the row's own kind.
FilingRule readRule(const Statement& row, std::optional<ListKind> kind = std::nullopt)
{
    FilingRule rule;
    rule.FilingRuleID = row.integer(FilingRuleID).value_or(0);
    rule.FilingRuleList = row.text(FilingRuleList);
    rule.FilingRuleSequenceNumber = row.integer(FilingRuleSequenceNumber);
    rule.FilingRuleActive = row.boolean(FilingRuleActive);
    rule.FilingRuleTitle = row.text(FilingRuleTitle);
    rule.FilingRuleFilingFolder = row.text(FilingRuleFilingFolder);

    const ListKind rowKind = kind.value_or(
        rule.FilingRuleList == listKindName(ListKind::SentItems) ? ListKind::SentItems : ListKind::Inbox);
    auto readText = [&row](TextCondition& condition, int first) {
        condition.Condition = row.integer(first);
        condition.StartsWith = row.boolean(first + 1);
        condition.Contains = row.boolean(first + 2);
        condition.Value = row.text(first + 3);
    };
    readText(rule.Address, rowKind == ListKind::Inbox ? FromCondition : ToCondition);
    readText(rule.CCBCC, CCBCCCondition);
    readText(rule.Subject, SubjectCondition);
    readText(rule.Body, BodyCondition);

    const int date = rowKind == ListKind::Inbox ? ReceivedCondition : SentCondition;
    rule.Date.Condition = row.integer(date);
    rule.Date.WithinDays = row.boolean(date + 1);
    rule.Date.WithinDaysValue = row.text(date + 2);
    rule.Date.BeforeDate = row.boolean(date + 3);
    rule.Date.BeforeDateValue = row.dateTime(date + 4);
    rule.Date.AfterDate = row.boolean(date + 5);
    rule.Date.AfterDateValue = row.dateTime(date + 6);

    rule.FlagStatus = row.boolean(FlagStatus);
    rule.FlagValueIndex = row.integer(FlagValueIndex);
    rule.ImportanceStatus = row.boolean(ImportanceStatus);
    rule.ImportanceValueIndex = row.integer(ImportanceValueIndex);
    rule.AttachmentsStatus = row.boolean(AttachmentsStatus);
    rule.AttachmentsValueIndex = row.integer(AttachmentsValueIndex);
    return rule;
}

Value toValue(const std::optional<int>& value)
{
    return value ? Value(qint64(*value)) : Value();
}
Value toValue(const std::optional<bool>& value)
{
    return value ? Value(qint64(*value ? 1 : 0)) : Value();
}
Value toValue(const std::optional<QString>& value)
{
    return value ? Value(*value) : Value();
}
Value toValue(const std::optional<RuleDateTime>& value)
{
    if (!value || !value->isValid())
        return Value();
    const QTime time = value->time.isValid() ? value->time : QTime(0, 0);
    return Value(value->date.toString(QStringLiteral("yyyy-MM-dd")) + u' '
        + time.toString(QStringLiteral("HH:mm:ss")));
}
// The day count through "###0"; a whole number is stored as a number, any other text as text.
Value dayCountValue(const std::optional<QString>& value)
{
    if (!value)
        return Value();
    const QString formatted = formatDayCount(*value);
    bool ok = false;
    const qint64 number = formatted.toLongLong(&ok);
    if (ok && QString::number(number) == formatted)
        return Value(number);
    return Value(formatted);
}

// The content fields of a rule of the given kind: every field the rule dialog writes.
std::vector<std::pair<QByteArray, Value>> contentFields(ListKind kind, const FilingRule& rule)
{
    std::vector<std::pair<QByteArray, Value>> fields;
    fields.emplace_back("FilingRuleTitle", toValue(rule.FilingRuleTitle));
    fields.emplace_back("FilingRuleFilingFolder", toValue(rule.FilingRuleFilingFolder));
    auto addText = [&fields](const char* stem, const TextCondition& condition) {
        fields.emplace_back(QByteArray(stem) + "Condition", toValue(condition.Condition));
        fields.emplace_back(QByteArray(stem) + "StartsWith", toValue(condition.StartsWith));
        fields.emplace_back(QByteArray(stem) + "Contains", toValue(condition.Contains));
        fields.emplace_back(QByteArray(stem) + "Value", toValue(condition.Value));
    };
    addText(kind == ListKind::Inbox ? "From" : "To", rule.Address);
    addText("CCBCC", rule.CCBCC);
    addText("Subject", rule.Subject);
    addText("Body", rule.Body);
    const QByteArray date = kind == ListKind::Inbox ? "Received" : "Sent";
    fields.emplace_back(date + "Condition", toValue(rule.Date.Condition));
    fields.emplace_back(date + "WithinDays", toValue(rule.Date.WithinDays));
    fields.emplace_back(date + "WithinDaysValue", dayCountValue(rule.Date.WithinDaysValue));
    fields.emplace_back(date + "BeforeDate", toValue(rule.Date.BeforeDate));
    fields.emplace_back(date + "BeforeDateValue", toValue(rule.Date.BeforeDateValue));
    fields.emplace_back(date + "AfterDate", toValue(rule.Date.AfterDate));
    fields.emplace_back(date + "AfterDateValue", toValue(rule.Date.AfterDateValue));
    fields.emplace_back("FlagStatus", toValue(rule.FlagStatus));
    fields.emplace_back("FlagValueIndex", toValue(rule.FlagValueIndex));
    fields.emplace_back("ImportanceStatus", toValue(rule.ImportanceStatus));
    fields.emplace_back("ImportanceValueIndex", toValue(rule.ImportanceValueIndex));
    fields.emplace_back("AttachmentsStatus", toValue(rule.AttachmentsStatus));
    fields.emplace_back("AttachmentsValueIndex", toValue(rule.AttachmentsValueIndex));
    return fields;
}

// One open connection to the rule database, checked and closed when it goes.
class Connection
{
public:
    explicit Connection(const QString& path)
        : m_path(path)
    {
        const QFileInfo file(path);
        const bool existed = file.exists();
        if (!existed && !QDir().mkpath(file.absolutePath()))
            throw RuleDatabaseError(
                QStringLiteral("The folder %1 for the rule database could not be created.")
                    .arg(QDir::toNativeSeparators(file.absolutePath())));

        sqlite3* raw = nullptr;
        // Each connection is used by one thread only, so SQLite need not guard it with a mutex.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (existed ? 0 : SQLITE_OPEN_CREATE);
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
        m_db.reset(raw);
        if (rc != SQLITE_OK) {
            const QString reason = raw ? sqliteMessage(raw) : QString::fromUtf8(sqlite3_errstr(rc));
            throw RuleDatabaseError(QStringLiteral("The rule database %1 could not be opened: %2")
                                        .arg(QDir::toNativeSeparators(path), reason));
        }
        sqlite3_extended_result_codes(raw, 1);
        // A writer that finds the file locked by another connection waits up to five seconds.
        sqlite3_busy_timeout(raw, 5000);
        checkTable();
    }

    sqlite3* db() const { return m_db.get(); }
    const QString& path() const { return m_path; }

    void exec(const char* sql)
    {
        Statement statement(db(), sql, m_path);
        while (statement.step()) { }
    }

private:
    // Reads the table's columns before anything is written: a file that is not a database, or a
    // table that lacks a column, is refused untouched. A missing table is created.
    void checkTable()
    {
        QStringList present;
        try {
            Statement info(db(), "SELECT name FROM pragma_table_info('FilingRules')", m_path);
            while (info.step())
                present.append(info.text(0).value_or(QString()));
        } catch (const RuleDatabaseError&) {
            const int code = sqlite3_errcode(db()) & 0xff;
            if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
                throw RuleDatabaseError(QStringLiteral("The file %1 is not a rule database (%2).")
                                            .arg(QDir::toNativeSeparators(m_path), sqliteMessage(db())));
            throw;
        }

        if (present.isEmpty()) {
            useWriteAheadLog();
            exec(createTableSql().constData());
            return;
        }
        QStringList missing;
        for (const ColumnDef& column : columns()) {
            const QString name = QString::fromLatin1(column.name);
            if (!present.contains(name, Qt::CaseInsensitive))
                missing.append(name);
        }
        if (!missing.isEmpty()) {
            throw RuleDatabaseError(
                QStringLiteral("The table FilingRules in the rule database %1 lacks the %2 %3.")
                    .arg(QDir::toNativeSeparators(m_path),
                        missing.size() == 1 ? QStringLiteral("column") : QStringLiteral("columns"),
                        missing.join(QStringLiteral(", "))));
        }
        useWriteAheadLog();
    }

    // Readers and one writer then work side by side; the mode stays with the file once set.
    void useWriteAheadLog() { exec("PRAGMA journal_mode=WAL"); }

    QString m_path;
    DbHandle m_db;
};

// Rolls back a transaction that did not reach its commit.
class Transaction
{
public:
    explicit Transaction(Connection& connection)
        : m_connection(connection)
    {
        m_connection.exec("BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (!m_committed)
            sqlite3_exec(m_connection.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        m_connection.exec("COMMIT");
        m_committed = true;
    }

private:
    Connection& m_connection;
    bool m_committed = false;
};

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
        : m_connection(path)
        , m_byId(m_connection.db(), selectSql(" WHERE FilingRuleID = ?"), path, true)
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
        sqlite3_exec(m_connection.db(), "COMMIT", nullptr, nullptr, nullptr);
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

RuleDatabase::RuleDatabase(const QString& appFolder)
    : m_path(ruleDatabasePath(appFolder))
{
}

void RuleDatabase::check()
{
    Connection connection(m_path);
}

std::optional<FilingRule> RuleDatabase::ruleById(qint32 id)
{
    Connection connection(m_path);
    Statement statement(connection.db(), selectSql(" WHERE FilingRuleID = ?"), m_path);
    statement.bind(1, qint64(id));
    if (!statement.step())
        return std::nullopt;
    return readRule(statement);
}

QList<FilingRule> RuleDatabase::allRules()
{
    Connection connection(m_path);
    Statement statement(connection.db(), selectSql(""), m_path);
    return readAll(statement, std::nullopt);
}

QList<FilingRule> RuleDatabase::list(ListKind kind)
{
    Connection connection(m_path);
    Statement statement(connection.db(), selectSql(" WHERE FilingRuleList = ?"), m_path);
    statement.bind(1, listKindName(kind));
    return readAll(statement, kind);
}

QList<FilingRule> RuleDatabase::listInOrder(ListKind kind)
{
    Connection connection(m_path);
    Statement statement(connection.db(),
        selectSql(" WHERE FilingRuleList = ? ORDER BY FilingRuleSequenceNumber, FilingRuleID"), m_path);
    statement.bind(1, listKindName(kind));
    return readAll(statement, kind);
}

qint32 RuleDatabase::saveRule(ListKind kind, const FilingRule& rule, int newSequenceNumber)
{
    const WriteNote note;
    Connection connection(m_path);
    const auto fields = contentFields(kind, rule);

    if (rule.FilingRuleID >= 1) {
        QByteArray sql = "UPDATE FilingRules SET ";
        for (std::size_t i = 0; i < fields.size(); ++i)
            sql += (i ? ", " : "") + fields[i].first + " = ?";
        sql += " WHERE FilingRuleID = ?";
        Statement update(connection.db(), sql, m_path);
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
    Statement insert(
        connection.db(), "INSERT INTO FilingRules (" + names + ") VALUES (" + marks + ")", m_path);
    insert.bind(1, listKindName(kind));
    insert.bind(2, qint64(newSequenceNumber));
    insert.bind(3, qint64(1));
    int index = 4;
    for (const auto& field : fields)
        insert.bind(index++, field.second);
    insert.step();
    return qint32(sqlite3_last_insert_rowid(connection.db()));
}

void RuleDatabase::storeListOrder(ListKind kind, const QList<ListedRule>& lines)
{
    const WriteNote note;
    Connection connection(m_path);
    Transaction transaction(connection);

    Statement count(connection.db(), "SELECT COUNT(*) FROM FilingRules WHERE FilingRuleList = ?", m_path);
    count.bind(1, listKindName(kind));
    count.step();
    const qint64 rows = count.integer(0).value_or(0);
    if (rows == 0)
        return;

    Statement unlisted(connection.db(),
        "UPDATE FilingRules SET FilingRuleSequenceNumber = ? WHERE FilingRuleList = ?", m_path);
    unlisted.bind(1, rows + 300);
    unlisted.bind(2, listKindName(kind));
    unlisted.step();

    Statement listed(connection.db(),
        "UPDATE FilingRules SET FilingRuleActive = ?, FilingRuleSequenceNumber = ? "
        "WHERE FilingRuleID = ?",
        m_path);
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
    Connection connection(m_path);
    Statement remove(connection.db(), "DELETE FROM FilingRules WHERE FilingRuleID = ?", m_path);
    remove.bind(1, qint64(id));
    remove.step();
    return remove.changes() > 0;
}

std::unique_ptr<RuleSource> RuleDatabase::openForRun()
{
    return std::make_unique<HeldRuleSource>(m_path);
}

} // namespace kx
