#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// A small wrapper over SQLite for the rule database: one connection, its statements and its
// transactions. Every failure throws RuleDatabaseError with the database's path and SQLite's text.
namespace kx::sqlite {

// A value bound to a statement parameter: Null, a whole number or a text.
using Value = std::variant<std::monostate, qint64, QString>;

// One open connection: the folder of the file is made and the file created when missing. A writer
// that finds the file locked by another connection waits up to five seconds.
class Connection
{
public:
    explicit Connection(const QString& path);

    [[nodiscard]] sqlite3* db() const { return m_db.get(); }
    [[nodiscard]] const QString& path() const { return m_path; }
    // The file's full path as SQLite names it, links resolved: its -wal and -journal are named
    // after it.
    [[nodiscard]] QByteArray fileName() const;
    // SQLite's text for the last failure on this connection.
    [[nodiscard]] QString errorMessage() const;
    // The primary result code of the last failure (SQLITE_NOTADB, SQLITE_CORRUPT ...).
    [[nodiscard]] int errorCode() const;

    // The identifier of the row the last insert made.
    [[nodiscard]] qint64 lastInsertRowId() const;

    // Runs a statement to its end.
    void exec(const char* sql);
    // Runs a statement and ignores a failure: for ending transactions in destructors.
    void execQuietly(const char* sql) noexcept;

private:
    struct Closer
    {
        void operator()(sqlite3* db) const;
    };
    QString m_path;
    std::unique_ptr<sqlite3, Closer> m_db;
};

class Statement
{
public:
    // A persistent statement is one that is kept and run many times.
    Statement(const Connection& connection, const QByteArray& sql, bool persistent = false);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1.
    void bind(int index, const Value& value);
    // True while a row is current; false when the statement has run to its end.
    bool step();
    // Back to before the first step, with the bindings cleared.
    void reset();
    // Rows changed by the connection's last write.
    [[nodiscard]] int changes() const;

    // Columns of the current row, counted from 0.
    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] std::optional<QString> text(int column) const;
    // A number however it was stored: an integer, a real or a text holding a number.
    [[nodiscard]] std::optional<double> number(int column) const;
    // A number rounded to the nearest int, and kept within its range.
    [[nodiscard]] std::optional<int> integer(int column) const;
    // Any non-zero number reads as True.
    [[nodiscard]] std::optional<bool> boolean(int column) const;
    // The bytes of a text value, not copied: valid until the statement steps or resets.
    [[nodiscard]] std::optional<QByteArray> textBytes(int column) const;

private:
    [[noreturn]] void fail() const;

    const Connection& m_connection;
    sqlite3_stmt* m_stmt = nullptr;
};

// An immediate transaction, rolled back unless it reached its commit.
class Transaction
{
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    bool m_committed = false;
};

} // namespace kx::sqlite
