#pragma once

#include "rules/FilingRule.h"
#include "rules/Sqlite.h"

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

// The table FilingRules: its columns and how a row maps onto a FilingRule.
namespace kx {

// "SELECT <every column> FROM FilingRules" followed by the given tail; readRule reads its rows.
QByteArray selectRulesSql(const char* tail);

// Reads the table's columns before anything is written: a file that is not a database, or a
// table that lacks a column, is refused untouched. A missing table is created.
void checkRuleTable(sqlite::Connection& connection);

// Reads the current row of a selectRulesSql statement. The address and date conditions come from
// the columns of the given kind, else of the row's own kind.
FilingRule readRule(const sqlite::Statement& row, std::optional<ListKind> kind = std::nullopt);

// The columns and values of every field the rule dialog writes for a rule of the given kind: the
// other kind's columns are not among them. The day count goes through formatDayCount.
std::vector<std::pair<QByteArray, sqlite::Value>> contentFields(ListKind kind, const FilingRule& rule);

} // namespace kx
