#pragma once

#include "rules/FilingRule.h"
#include "rules/RuleDatabase.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <sqlite3.h>
#include <stdexcept>

namespace kx::test {

// A rule as the rule dialog saves one with its defaults (dates on 15 January 2024, 09:30), with
// a title and a target folder. Tests switch on the conditions they need.
inline FilingRule makeRule(const QString& title, const QString& folder)
{
    FilingRule rule = defaultRule(ListKind::Inbox, RuleDateTime(QDate(2024, 1, 15), QTime(9, 30)));
    rule.FilingRuleTitle = title;
    rule.FilingRuleFilingFolder = folder;
    return rule;
}

// A rule that takes every message whose subject contains the word.
inline FilingRule subjectRule(const QString& title, const QString& folder, const QString& word)
{
    FilingRule rule = makeRule(title, folder);
    rule.Subject.Condition = 1;
    rule.Subject.Contains = true;
    rule.Subject.Value = word;
    return rule;
}

// A rule list with one rule for each kind of fault the rule check finds, for a folder holding
// "Invoice 1" and "Invoice 2" and nothing the other rules' words meet: the rules in list order
// (the one titled "Sleeping" is stored inactive by the caller, see deactivate) and what the check
// says of them, in its order. invoices is the folder the invoices go to, other a folder that
// exists, gone one that does not.
struct FaultyRules
{
    QList<FilingRule> rules;
    QStringList findings;
};

inline FaultyRules faultyRules(const QString& invoices, const QString& other, const QString& gone)
{
    FilingRule days = subjectRule(QStringLiteral("Old"), other, QStringLiteral("Old"));
    days.Date.Condition = 1;
    days.Date.WithinDays = true;
    days.Date.WithinDaysValue = QStringLiteral("ten");
    return {
        {
            subjectRule(QStringLiteral("Invoices"), invoices, QStringLiteral("Invoice")),
            // Meets both invoices, which the rule above takes first.
            subjectRule(QStringLiteral("Shadowed"), other, QStringLiteral("Invoice ")),
            subjectRule(QStringLiteral("Lost folder"), gone, QStringLiteral("Lost")),
            days,
            subjectRule(QStringLiteral("Old"), other, QStringLiteral("Older")),
            subjectRule(QStringLiteral("Sleeping"), other, QStringLiteral("Zz")),
            // Ticked with nothing to compare: out of force, and the rule takes every message.
            subjectRule(QStringLiteral("Empty"), other, QString()),
            subjectRule(QStringLiteral("After all"), other, QStringLiteral("Report")),
        },
        {
            QStringLiteral("\"Lost folder\": the target folder \"%1\" cannot be found").arg(gone),
            QStringLiteral("\"Old\": the rule can never match: the day count \"ten\" is not a number"),
            QStringLiteral("\"Old\": more than one rule has this title"),
            QStringLiteral("\"Sleeping\": the rule is inactive"),
            QStringLiteral(
                "\"Empty\": the Subject condition is ticked with an empty value and is not in force"),
            QStringLiteral(
                "\"After all\": the rule is never reached: \"Empty\" before it takes every message"),
            QStringLiteral("\"Shadowed\": the rule takes no message now in the folder: earlier rules take "
                           "them all first"),
        },
    };
}

// Saves a new rule into the database of the application folder; returns its FilingRuleID.
inline qint32 addRule(RuleDatabase& database, ListKind kind, const FilingRule& rule, int sequenceNumber)
{
    FilingRule fresh = rule;
    fresh.FilingRuleID = -1;
    return database.saveRule(kind, fresh, sequenceNumber);
}

// Direct access to the database file, as another program (or the sqlite3 shell) has it.
class RawDatabase
{
public:
    explicit RawDatabase(const QString& path)
    {
        if (sqlite3_open_v2(
                path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDatabase() { sqlite3_close_v2(m_db); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    [[nodiscard]] sqlite3* db() const { return m_db; }

    void exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "sqlite3_exec failed";
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
    }

    // The first column of the first row: an integer, a real, a text or an invalid QVariant for Null.
    QVariant value(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        QVariant result;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            switch (sqlite3_column_type(statement, 0)) {
            case SQLITE_INTEGER:
                result = QVariant::fromValue(qint64(sqlite3_column_int64(statement, 0)));
                break;
            case SQLITE_FLOAT:
                result = sqlite3_column_double(statement, 0);
                break;
            case SQLITE_NULL:
                break;
            default:
                result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        sqlite3_finalize(statement);
        return result;
    }

    // Marks every rule of that title inactive, as another program may.
    void deactivate(const QString& title)
    {
        QString quoted = title;
        quoted.replace(u'\'', QStringLiteral("''"));
        exec(QStringLiteral("UPDATE FilingRules SET FilingRuleActive = 0 WHERE FilingRuleTitle = '%1'")
                 .arg(quoted));
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace kx::test
