#pragma once

#include "app/AppFolder.h"
#include "rules/FilingRule.h"
#include "rules/RuleTransfer.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kx {

// A failure of the rule database (file missing and not creatable, not a database, a table that
// lacks a column, a locked or damaged file), with a text that can be shown to the user as it is.
class RuleDatabaseError : public std::runtime_error
{
public:
    explicit RuleDatabaseError(const QString& text);
    [[nodiscard]] QString text() const { return m_text; }

private:
    QString m_text;
};

// The day count as the rule dialog stores it, through the number format "###0": a number becomes a
// whole number without separators (halves rounded away from zero), the empty text becomes "0", and
// any other text stays as it is.
QString formatDayCount(const QString& daysText);

// The rule database: the SQLite file Database/Kestrix.mdb in the application folder with its table
// FilingRules, whose columns carry the record's field names. The file, its folder and the table are
// created when missing. Every call opens the file, works and closes it again; openForRun() keeps one
// connection for a whole filing run. The file uses the WAL journal and a busy timeout, so a save or a
// list store made while a run holds its connection neither fails nor waits for the run.
// Every call throws RuleDatabaseError when the database cannot be used; nothing is then written.
// Every method that writes the table holds the write note of RuleDatabase.cpp for the whole of its
// work: a held run connection reads the rows again after any such write, and a write of the table
// made without the note is refused.
class RuleDatabase
{
public:
    explicit RuleDatabase(const AppFolder& folder);

    [[nodiscard]] QString path() const { return m_path; }

    // Opens the database once, creating it when missing, and checks its table.
    void check();

    // One rule by its FilingRuleID, or nothing when no row has that identifier. The address and date
    // conditions are read from the columns of the row's own kind (To/Sent for "SentItems", else
    // From/Received).
    std::optional<FilingRule> ruleById(qint32 id);

    // Every row of the table, in the table's order.
    QList<FilingRule> allRules();

    // The rules of one list (no particular order).
    QList<FilingRule> list(ListKind kind);

    // The rules of one list in ascending FilingRuleSequenceNumber (equal numbers by FilingRuleID).
    QList<FilingRule> listInOrder(ListKind kind);

    // Saves a rule as the rule dialog does. An identifier below 1, or one that names no row, creates
    // a row with FilingRuleList, FilingRuleSequenceNumber = newSequenceNumber, FilingRuleActive = True
    // and every content field of the kind; otherwise the row's content fields are rewritten and its
    // ID, kind, sequence number and active state stay. The other kind's columns are never written.
    // The day count is stored through formatDayCount (whole numbers as numbers); a Null stays Null.
    // Returns the row's FilingRuleID: a new identifier exactly when a row was created.
    qint32 saveRule(ListKind kind, const FilingRule& rule, int newSequenceNumber);

    // One line of a rule list as the store writes it.
    struct ListedRule
    {
        qint32 id = 0;
        bool active = true;
    };
    // Stores the order and active states of a list: when the list kind has N rows, every one of them
    // first gets N + 300, then the row of each listed identifier gets its 0-based position and its
    // active state. Nothing is written when the kind has no row; an identifier that names no row
    // writes nothing. One transaction: all of it or nothing.
    void storeListOrder(ListKind kind, const QList<ListedRule>& lines);

    // Deletes the row with that identifier. False when no row had it (nothing deleted).
    bool deleteRule(qint32 id);

    // Adds the rules of each list given, in one transaction: after the rules the list holds (which
    // keep their order and are numbered 0, 1, 2 ... in it), or with replace in place of every rule
    // of that list. Each new row takes its list, its place, its active state (Null stays Null) and
    // every content field of its kind. A list not given is left as it is.
    void importRules(const QList<RuleListRules>& lists, bool replace);

    // A connection held for a whole filing run. The look-ups of one message see the table as it
    // stands when the first of them reads: every row is read then and kept, and handed out again
    // until another connection or this process writes; a commit of another program is seen from
    // the first message after it has become visible. While a watch on the database's files tells
    // of no write, a message does not go to SQLite at all.
    std::unique_ptr<RuleSource> openForRun();

private:
    QString m_path;
};

} // namespace kx
