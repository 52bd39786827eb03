/*
 * Wraps the SQLite C API in three RAII types. Connection owns the sqlite3 handle and closes it
 * with sqlite3_close_v2. Statement prepares, binds, steps and reads one statement on a Connection
 * it only refers to, so the connection must outlive it. Transaction issues BEGIN IMMEDIATE and
 * rolls back in its destructor unless commit ran. Failures in the constructor or in
 * Statement::fail throw RuleDatabaseError with the path and SQLite's message. Column readers turn
 * stored integers, reals and numeric text into the optional types callers ask for.
 */
#include "rules/Sqlite.h"

#include "app/AppFiles.h"
#include "app/NumericText.h"
#include "rules/RuleDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace kx::sqlite {

void Connection::Closer::operator()(sqlite3* db) const
{
    // close_v2 defers the close until the connection's statements are finalized. A null handle is
    // a no-op.
    sqlite3_close_v2(db);
}

namespace {

// The database file as it stands at path, no link followed: nullopt when there is none; a link or
// anything but a regular file is refused, as for every file of the application folder.
std::optional<struct stat> databaseFileAt(const QString& path)
{
    struct stat st
    {
    };
    // lstat describes a link itself rather than its target. Any failure, not only a missing file,
    // is read as no file.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // A link is reported with the text for ELOOP, and any other non-regular file with the text for
    // ENXIO.
    if (!S_ISREG(st.st_mode))
        throw RuleDatabaseError(
            QStringLiteral("The rule database %1 could not be opened: %2.")
                .arg(QDir::toNativeSeparators(path), appFileErrorText(S_ISLNK(st.st_mode) ? ELOOP : ENXIO)));
    return st;
}

} // namespace

Connection::Connection(const QString& path)
    : m_path(path)
{
    // SQLite's own refusal of links (SQLITE_OPEN_NOFOLLOW) refuses a link anywhere in the path,
    // a home folder reached through one included: only the file's own name is checked, before the
    // open and again after it.
    const std::optional<struct stat> before = databaseFileAt(path);
    const QFileInfo file(path);
    // Whether the file existed decides both whether the folder is made and whether SQLite may
    // create the file, so a file that vanishes before the open is not recreated.
    const bool existed = before.has_value();
    if (!existed && !QDir().mkpath(file.absolutePath()))
        throw RuleDatabaseError(QStringLiteral("The folder %1 for the rule database could not be created.")
                                    .arg(QDir::toNativeSeparators(file.absolutePath())));

    sqlite3* raw = nullptr;
    // Each connection is used by one thread only, so SQLite need not guard it with a mutex.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (existed ? 0 : SQLITE_OPEN_CREATE);
    // SQLite takes the file name as UTF-8. A handle can come back even when the open fails, so it
    // is stored at once and Closer releases it.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
    m_db.reset(raw);
    if (rc != SQLITE_OK) {
        // When there is a handle, its own message is more specific; without one, only the generic
        // text for the code is available.
        const QString reason = raw ? errorMessage() : QString::fromUtf8(sqlite3_errstr(rc));
        throw RuleDatabaseError(QStringLiteral("The rule database %1 could not be opened: %2")
                                    .arg(QDir::toNativeSeparators(path), reason));
    }
    const std::optional<struct stat> after = databaseFileAt(path);
    // The file must exist after the open. If it existed before, it must also be on the same device
    // with the same inode. A newly created file only has to be a regular file.
    if (!after || (before && (before->st_dev != after->st_dev || before->st_ino != after->st_ino)))
        throw RuleDatabaseError(QStringLiteral("The rule database %1 could not be opened: it was replaced "
                                               "while it was being opened.")
                                    .arg(QDir::toNativeSeparators(path)));
    // Extended result codes are turned on here; errorCode masks them back to primary codes.
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
}

QString Connection::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(db()));
}

int Connection::errorCode() const
{
    // The low 8 bits give the primary code; for example, SQLITE_IOERR_READ (266) becomes
    // SQLITE_IOERR (10).
    return sqlite3_errcode(db()) & 0xff;
}

QByteArray Connection::fileName() const
{
    return QByteArray(sqlite3_db_filename(db(), "main"));
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(db());
}

void Connection::exec(const char* sql)
{
    Statement statement(*this, sql);
    // Any rows are discarded, and a failure throws from step.
    while (statement.step()) { }
}

void Connection::execQuietly(const char* sql) noexcept
{
    // No failure is reported and nothing is thrown, so Transaction's destructor can call it.
    sqlite3_exec(db(), sql, nullptr, nullptr, nullptr);
}

Statement::Statement(const Connection& connection, const QByteArray& sql, bool persistent)
    : m_connection(connection)
{
    // The byte length is passed, so sql need not be terminated. Only the first statement in sql is
    // prepared, and any text after it is ignored.
    const int rc = sqlite3_prepare_v3(connection.db(), sql.constData(), int(sql.size()),
        persistent ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail();
}

Statement::~Statement()
{
    // Finalizing a null statement is a no-op.
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const Value& value)
{
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<qint64>(&value)) {
        rc = sqlite3_bind_int64(m_stmt, index, *number);
    } else if (const auto* text = std::get_if<QString>(&value)) {
        const QByteArray utf8 = text->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed at the end of
        // this branch.
        rc = sqlite3_bind_text64(
            m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        // The monostate alternative binds SQL NULL.
        rc = sqlite3_bind_null(m_stmt, index);
    }
    if (rc != SQLITE_OK)
        fail();
}

bool Statement::step()
{
    // Any result other than a row or done throws, including SQLITE_BUSY once the busy timeout has
    // run out.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail();
}

void Statement::reset()
{
    // reset alone keeps the bound values. Clearing them afterwards makes every parameter NULL
    // until it is bound again.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::changes() const
{
    // Counts the connection's last insert, update or delete, whichever statement made it.
    return sqlite3_changes(m_connection.db());
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::optional<QString> Statement::text(int column) const
{
    if (isNull(column))
        return std::nullopt;
    // The text is fetched before its byte count, so the count is that of the UTF-8 form.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<double> Statement::number(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_TEXT:
        // Blobs and NULL fall to the default case and give no value.
        return numericValue(*text(column));
    default:
        return std::nullopt;
    }
}

std::optional<int> Statement::integer(int column) const
{
    // Integers are clamped without going through double; for example, 5000000000 reads as
    // 2147483647.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER) {
        const qint64 value = sqlite3_column_int64(m_stmt, column);
        return int(
            std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    const std::optional<double> value = number(column);
    if (!value)
        return std::nullopt;
    // Reals and numeric text are rounded half away from zero before clamping; for example, 2.5
    // gives 3 and -2.5 gives -3.
    return int(std::clamp<double>(
        std::round(*value), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<bool> Statement::boolean(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER)
        return sqlite3_column_int64(m_stmt, column) != 0;
    const std::optional<double> value = number(column);
    if (!value)
        return std::nullopt;
    // For example, 0.4 reads as true, while 0 and 0.0 read as false.
    return *value != 0.0;
}

std::optional<QByteArray> Statement::textBytes(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QByteArray::fromRawData(data, sqlite3_column_bytes(m_stmt, column));
}

void Statement::fail() const
{
    // The message is the connection's most recent failure, so fail must run before anything else
    // on the connection.
    throw RuleDatabaseError(
        QStringLiteral("The rule database %1 could not be used: %2")
            .arg(QDir::toNativeSeparators(m_connection.path()), m_connection.errorMessage()));
}

Transaction::Transaction(Connection& connection)
    : m_connection(connection)
{
    // IMMEDIATE takes the write lock at the start, so a second writer waits here under the busy
    // timeout instead of failing at its first write.
    m_connection.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // A commit that threw leaves m_committed false, so the destructor still rolls back.
    if (!m_committed)
        m_connection.execQuietly("ROLLBACK");
}

void Transaction::commit()
{
    m_connection.exec("COMMIT");
    // Set only after COMMIT has succeeded.
    m_committed = true;
}

} // namespace kx::sqlite
