#pragma once

#include "rules/FilingRule.h"

#include <QString>

namespace kx {

// The state prefix of a rule line: the marker of an active or inactive rule, then "-".
inline const QString ActivePrefix = QStringLiteral("\u00D6-");
inline const QString InactivePrefix = QStringLiteral("\u00D8-");

// The toggle captions of a rule panel's button and menu entry.
inline const QString DeactivateCaption = QStringLiteral("Deactivate Filing Rule");
inline const QString ActivateCaption = QStringLiteral("Activate Filing Rule");

// A panel shows rules (not a filing log) while its caption contains this word.
inline const QString RulesCaptionWord = QStringLiteral("When");

inline const QString MustBeNumeric = QStringLiteral("Must be numeric!");

// A line is inactive exactly when its first two characters are the inactive prefix.
bool isInactiveLine(const QString& line);

// "(F,S)": the codes of the conditions the rule uses, in their fixed order; "(WC)" for none.
// Sent Items rules use T for To and S for both Subject and Sent.
QString conditionSummary(const FilingRule& rule, ListKind kind);

// "Ö-Invoices (F,S) => Mailbox/Accounts": state prefix, title, summary, target folder.
QString ruleLine(const FilingRule& rule, ListKind kind);

// The panel caption set on every load; it contains "When".
QString rulesCaption(ListKind kind);
// True while a panel with this caption shows rules.
bool showsRules(const QString& caption);

// "Inbox Filing Rules" and "Sent Items Filing Rules", and with the count: "Inbox Filing Rules (12)".
QString menuCaptionBase(ListKind kind);
QString menuCaption(ListKind kind, int count);

// Message texts of the list commands.
QString selectionMessage(ListKind kind);
QString deleteConfirmation(ListKind kind);
QString nothingToDelete(ListKind kind);

} // namespace kx
