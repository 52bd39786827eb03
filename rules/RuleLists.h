#pragma once

#include "rules/FilingRule.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kx {

class FailureSink;
class Prompter;
class RuleDatabase;
class RulePanel;

// The move command's times box text as a count: empty is 1, a fraction rounds to the nearest
// whole number (halves to the even one). Nothing when the text is not a number or the count lies
// beyond the 16-bit range; the command then shows "Must be numeric!".
std::optional<int> moveTimes(const QString& timesText);

// The two rule lists of the main window: load, store, activate or deactivate, move and delete,
// and the commands built on them. Works on the two rule panels and the prompter, never on widgets.
// A failure of the rule database is told to the failure sink and changes nothing.
class RuleLists
{
public:
    enum class Direction { Up, Down };
    // Where the delete command was started: the list's menu entry or the Delete key in the list.
    enum class DeleteTrigger { MenuEntry, DeleteKey };

    RuleLists(RuleDatabase& database, RulePanel& inbox, RulePanel& sentItems, Prompter& prompter,
        FailureSink& failures);

    RulePanel& panel(ListKind kind);

    // The selected rule of each list, -1 when none. Clicking a line sets it; reloads keep it.
    qint32 SelectedInboxRuleID = -1;
    qint32 SelectedSentItemsRuleID = -1;
    qint32& selectedRuleId(ListKind kind);

    // Fills the panel from the database in sequence order: rules caption, lines with their
    // identifiers, welcome frame hidden once a rule is found, menu caption with the count, no
    // line highlighted. The selection variables are not touched.
    void load(ListKind kind);
    // Fills the panel's lines and menu caption as load does, leaving the rules caption and the
    // welcome frame alone: the rule dialog's refresh while it stays open.
    void refresh(ListKind kind);
    // Writes the order and active state of every line. Does nothing while the panel shows no rules
    // (a filing log, a preview, an undo) or holds no line.
    void store(ListKind kind);

    void LoadInboxFilingRules() { load(ListKind::Inbox); }
    void LoadSentItemsFilingRules() { load(ListKind::SentItems); }
    void StoreInboxFilingRulesInDatabase() { store(ListKind::Inbox); }
    void StoreSentItemsFilingRulesInDatabase() { store(ListKind::SentItems); }

    // Switches the highlighted line of the list between active and inactive by the toggle button's
    // caption, and flips both toggle captions. Nothing is written to the database.
    void ActivateDeActivateFilingRule(ListKind kind);
    // Moves the highlighted line of the list one step. Nothing is written. False at an edge or
    // without a highlighted line.
    bool MoveItemInList(ListKind kind, Direction direction);
    // Deletes the selected rule of the list from the database and reloads the list. False when the
    // database refused.
    bool DeleteFilingRule(ListKind kind);

    // Shows the list's selection message and returns false when no rule of the list is selected.
    bool requireSelection(ListKind kind);

    // The move command (after the caller's selection check): moves the highlighted rule the number
    // of times the times box holds, then stores the list. A text that is no number shows
    // "Must be numeric!", calls focusTimesBox and changes nothing.
    void moveRule(ListKind kind, Direction direction, const QString& timesText,
        const std::function<void()>& focusTimesBox);
    // The activate-or-deactivate command (after the caller's selection check): switch, then store.
    void toggleRule(ListKind kind);
    // The delete command: checks, asks for confirmation, deletes, clears the selection and stores
    // the remaining rules. Does nothing while the panel shows no rules (a filing log).
    void deleteRule(ListKind kind, DeleteTrigger trigger);

private:
    std::optional<QList<FilingRule>> readList(ListKind kind);
    void fillLines(ListKind kind, const QList<FilingRule>& rules);
    void report(const QString& what, const QString& reason);

    RuleDatabase& m_database;
    RulePanel& m_inbox;
    RulePanel& m_sentItems;
    Prompter& m_prompter;
    FailureSink& m_failures;
};

} // namespace kx
