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

inline const QString MustBeNumeric = QStringLiteral("Must be numeric!");

// A line is inactive exactly when its first two characters are the inactive prefix.
bool isInactiveLine(const QString& line);

// "(F,S)": the codes of the conditions the rule uses, in their fixed order; "(WC)" for none.
// Sent Items rules use T for To and S for both Subject and Sent.
QString conditionSummary(const FilingRule& rule, ListKind kind);

// "Ö-Invoices (F,S) => Mailbox/Accounts": state prefix, title, summary, target folder.
QString ruleLine(const FilingRule& rule, ListKind kind);

// What a rule panel lists under its caption.
enum class PanelMode {
    Empty, // nothing yet: the panel was never loaded
    Rules, // the list's filing rules
    Filed, // the messages the last run filed
    Preview, // the messages a run would file now (nothing is moved)
    PutBack, // the messages an undo put back, and those it left
};

// The panel caption set on every load; it contains "When".
QString rulesCaption(ListKind kind);
// The caption of a panel in that mode: the rules caption, " Inbox Messages Filed ",
// " Inbox Messages To Be Filed (Preview: Nothing Is Moved) ", " Inbox Messages Put Back " (Sent Items
// alike); empty for a panel never loaded.
QString panelCaption(PanelMode mode, ListKind kind);

// "Inbox Filing Rules" and "Sent Items Filing Rules", and with the count: "Inbox Filing Rules (12)".
QString menuCaptionBase(ListKind kind);
QString menuCaption(ListKind kind, int count);

// Message texts of the list commands.
QString selectionMessage(ListKind kind);
QString deleteConfirmation(ListKind kind);
QString nothingToDelete(ListKind kind);

} // namespace kx
