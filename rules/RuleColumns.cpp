/*
 * Keeps one fixed column layout for the FilingRules table and uses it both to build the SQL and to
 * map rows to FilingRule values and back. The Column enum gives each column's position, and
 * buildColumns lists the same columns with their types in that same order. columnList turns that
 * list into the CREATE TABLE and SELECT text, so readRule's fixed indices match every
 * selectRulesSql statement. checkRuleTable must run on a connection before rows are read or
 * written: it creates a missing table, refuses a table that lacks a column, and switches the file
 * to WAL. contentFields gives writers name/value pairs for one list kind, and readRule parses
 * stored date text back into RuleDateTime.
 */
#include "rules/RuleColumns.h"

#include "rules/RuleDatabase.h"

#include <QDir>
#include <QStringList>
#include <sqlite3.h>

namespace kx {

using sqlite::Connection;
using sqlite::Statement;
using sqlite::Value;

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
    // Each text condition takes four columns, so with FromCondition at 6 the positions are To 10,
    // CCBCC 14, Subject 18, Body 22 and Received 26. Sent is 33, FlagStatus is 40,
    // AttachmentsValueIndex is 45 and ColumnCount is 46.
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

// Paired by index with TextTypes: the three flag columns are INTEGER and the matched text is TEXT.
const char* const TextSuffixes[] = { "Condition", "StartsWith", "Contains", "Value" };
const char* const TextTypes[] = { "INTEGER", "INTEGER", "INTEGER", "TEXT" };
const char* const DateSuffixes[] = { "Condition", "WithinDays", "WithinDaysValue", "BeforeDate",
    "BeforeDateValue", "AfterDate", "AfterDateValue" };
// The day count has no type: the column keeps any text or number as it was stored.
const char* const DateTypes[] = { "INTEGER", "INTEGER", "", "INTEGER", "TEXT", "INTEGER", "TEXT" };

// An empty type makes columnList write the bare name, which gives an untyped column in CREATE
// TABLE.
struct ColumnDef
{
    QByteArray name;
    QByteArray type;
};

// The order pushed here must follow the Column enum exactly. Q_ASSERT only compares the count, and
// only in debug builds, so a swapped pair of names would pass unnoticed.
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
    // Stems must stay in enum order: From, To, CCBCC, Subject, Body.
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

// The function-local static is built on first use and shared by every later call.
const std::vector<ColumnDef>& columns()
{
    static const std::vector<ColumnDef> all = buildColumns();
    return all;
}

// Every column of the table in order, separated by ", ", each with its type when asked.
QByteArray columnList(bool withTypes)
{
    QByteArray list;
    // For example, with types the list starts "FilingRuleID INTEGER PRIMARY KEY AUTOINCREMENT,
    // FilingRuleList TEXT". Without types it starts "FilingRuleID, FilingRuleList".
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
    // IF NOT EXISTS leaves an existing table and its rows alone.
    return "CREATE TABLE IF NOT EXISTS FilingRules (" + columnList(true) + ')';
}

// "YYYY-MM-DD HH:MM:SS" (or with a "T"; seconds and the time may be left out), taken as the date
// and clock time it names, in no time zone.
std::optional<RuleDateTime> parseDateTime(const char* data, int size)
{
    int pos = 0;
    // Reads exactly count digits and advances pos only when all of them are digits, so a failed
    // read leaves the position unchanged.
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
    // QDate rejects impossible dates such as month 13 or day 31 of a 30-day month. Such text gives
    // no value at all.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    // Date-only text stops here with time left at midnight. Anything after the day must start a
    // time part.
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
        // Seconds are optional, so "HH:MM" gives second 0.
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
        // Any trailing text, such as a zone suffix, rejects the whole value instead of ignoring
        // it.
        if (pos != size)
            return std::nullopt;
        // QTime rejects an hour of 24 or higher and a minute or second of 60 or higher.
        time = QTime(*hour, *minute, second);
        if (!time.isValid())
            return std::nullopt;
    }
    return RuleDateTime(date, time);
}

std::optional<RuleDateTime> dateTime(const Statement& row, int column)
{
    const std::optional<QByteArray> bytes = row.textBytes(column);
    if (!bytes)
        return std::nullopt;
    // The bytes are parsed in place. Text that does not fit the pattern reads as no date.
    return parseDateTime(bytes->constData(), int(bytes->size()));
}

Value toValue(const std::optional<int>& value)
{
    // An empty optional becomes the default Value, which is the Null the header promises for unset
    // fields.
    return value ? Value(qint64(*value)) : Value();
}
Value toValue(const std::optional<bool>& value)
{
    // Booleans are stored as the integers 1 and 0.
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
    // An invalid time falls back to midnight, so the stored text always has the full "yyyy-MM-dd
    // HH:mm:ss" form that parseDateTime reads back.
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
    // The round trip keeps a number only when its text is exactly the plain decimal form. For
    // example, "13" is stored as the integer 13, while text that toLongLong accepts but writes
    // differently stays text.
    if (ok && QString::number(number) == formatted)
        return Value(number);
    return Value(formatted);
}

} // namespace

// "SELECT <every column> FROM FilingRules" followed by the given tail.
QByteArray selectRulesSql(const char* tail)
{
    // The tail is appended directly, so it must start with a space, as in " WHERE FilingRuleID =
    // ?".
    return "SELECT " + columnList(false) + " FROM FilingRules" + tail;
}

// Readers and one writer then work side by side; the mode stays with the file once set.
void useWriteAheadLog(Connection& connection)
{
    // journal_mode is a query that returns a row. exec is only trusted here to run it.
    connection.exec("PRAGMA journal_mode=WAL");
}

void checkRuleTable(Connection& connection)
{
    const QString path = QDir::toNativeSeparators(connection.path());
    QStringList present;
    try {
        Statement info(connection, "SELECT name FROM pragma_table_info('FilingRules')");
        while (info.step())
            present.append(info.text(0).value_or(QString()));
    } catch (const RuleDatabaseError&) {
        // Not-a-database and corrupt files are reported with the file path. Any other failure is
        // rethrown unchanged.
        const int code = connection.errorCode();
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw RuleDatabaseError(QStringLiteral("The file %1 is not a rule database (%2).")
                                        .arg(path, connection.errorMessage()));
        throw;
    }

    if (present.isEmpty()) {
        // WAL is set before the table is created, so a new file starts in WAL mode.
        useWriteAheadLog(connection);
        connection.exec(createTableSql().constData());
        return;
    }
    QStringList missing;
    // Matching ignores case because SQLite column names are case-insensitive. Extra columns in the
    // table are accepted.
    for (const ColumnDef& column : columns()) {
        const QString name = QString::fromLatin1(column.name);
        if (!present.contains(name, Qt::CaseInsensitive))
            missing.append(name);
    }
    if (!missing.isEmpty()) {
        throw RuleDatabaseError(
            QStringLiteral("The table FilingRules in the rule database %1 lacks the %2 %3.")
                .arg(path, missing.size() == 1 ? QStringLiteral("column") : QStringLiteral("columns"),
                    missing.join(QStringLiteral(", "))));
    }
    // WAL is set only after the column check passes, so a refused file is left untouched.
    useWriteAheadLog(connection);
}

// Reads the current row. The address and date conditions come from the columns of the given kind,
// else of the row's own kind.
FilingRule readRule(const Statement& row, std::optional<ListKind> kind)
{
    FilingRule rule;
    // A Null ID reads as 0.
    rule.FilingRuleID = row.integer(FilingRuleID).value_or(0);
    rule.FilingRuleList = row.text(FilingRuleList);
    rule.FilingRuleSequenceNumber = row.integer(FilingRuleSequenceNumber);
    rule.FilingRuleActive = row.boolean(FilingRuleActive);
    rule.FilingRuleTitle = row.text(FilingRuleTitle);
    rule.FilingRuleFilingFolder = row.text(FilingRuleFilingFolder);

    // A given kind wins. Otherwise only a FilingRuleList equal to the SentItems name selects
    // To/Sent, and anything else, including Null or unknown text, selects From/Received.
    const ListKind rowKind = kind.value_or(
        rule.FilingRuleList == listKindName(ListKind::SentItems) ? ListKind::SentItems : ListKind::Inbox);
    // Reads four consecutive columns starting at first, in the TextSuffixes order.
    auto readText = [&row](TextCondition& condition, int first) {
        condition.Condition = row.integer(first);
        condition.StartsWith = row.boolean(first + 1);
        condition.Contains = row.boolean(first + 2);
        condition.Value = row.text(first + 3);
    };
    // Inbox reads From at columns 6 to 9, and any other kind reads To at 10 to 13.
    readText(rule.Address, rowKind == ListKind::Inbox ? FromCondition : ToCondition);
    readText(rule.CCBCC, CCBCCCondition);
    readText(rule.Subject, SubjectCondition);
    readText(rule.Body, BodyCondition);

    // Inbox uses columns 26 to 32 and any other kind uses 33 to 39. The day count at date + 2 is
    // read as text whatever type it was stored with.
    const int date = rowKind == ListKind::Inbox ? ReceivedCondition : SentCondition;
    rule.Date.Condition = row.integer(date);
    rule.Date.WithinDays = row.boolean(date + 1);
    rule.Date.WithinDaysValue = row.text(date + 2);
    rule.Date.BeforeDate = row.boolean(date + 3);
    // Stored date text that does not parse reads as no date, the same as Null.
    rule.Date.BeforeDateValue = dateTime(row, date + 4);
    rule.Date.AfterDate = row.boolean(date + 5);
    rule.Date.AfterDateValue = dateTime(row, date + 6);

    rule.FlagStatus = row.boolean(FlagStatus);
    rule.FlagValueIndex = row.integer(FlagValueIndex);
    rule.ImportanceStatus = row.boolean(ImportanceStatus);
    rule.ImportanceValueIndex = row.integer(ImportanceValueIndex);
    rule.AttachmentsStatus = row.boolean(AttachmentsStatus);
    rule.AttachmentsValueIndex = row.integer(AttachmentsValueIndex);
    return rule;
}

// The content fields of a rule of the given kind: every field the rule dialog writes.
std::vector<std::pair<QByteArray, Value>> contentFields(ListKind kind, const FilingRule& rule)
{
    // The ID, list, sequence number and active state are left out, so an UPDATE built from these
    // pairs keeps them. Every name produced here must be one of the columns in buildColumns.
    std::vector<std::pair<QByteArray, Value>> fields;
    fields.emplace_back("FilingRuleTitle", toValue(rule.FilingRuleTitle));
    fields.emplace_back("FilingRuleFilingFolder", toValue(rule.FilingRuleFilingFolder));
    auto addText = [&fields](const char* stem, const TextCondition& condition) {
        fields.emplace_back(QByteArray(stem) + "Condition", toValue(condition.Condition));
        fields.emplace_back(QByteArray(stem) + "StartsWith", toValue(condition.StartsWith));
        fields.emplace_back(QByteArray(stem) + "Contains", toValue(condition.Contains));
        fields.emplace_back(QByteArray(stem) + "Value", toValue(condition.Value));
    };
    // Only the kind's own address columns are written, so the other kind's columns keep whatever
    // they held.
    addText(kind == ListKind::Inbox ? "From" : "To", rule.Address);
    addText("CCBCC", rule.CCBCC);
    addText("Subject", rule.Subject);
    addText("Body", rule.Body);
    const QByteArray date = kind == ListKind::Inbox ? "Received" : "Sent";
    fields.emplace_back(date + "Condition", toValue(rule.Date.Condition));
    fields.emplace_back(date + "WithinDays", toValue(rule.Date.WithinDays));
    // Unlike the other fields, the day count is normalised through formatDayCount before it is
    // stored.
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

} // namespace kx
