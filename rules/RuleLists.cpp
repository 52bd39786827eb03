/*
 * Connects the rule database with the two rule panels. load and refresh read a list in sequence
 * order and write one line per rule, with the rule identifier as item data. store writes back the
 * panels' line order, together with each line's active state, which it takes from the line's
 * prefix. The single-step operations change only the panel, and the commands combine them with
 * store. The selected identifiers are public fields that callers set, and database errors are
 * caught and sent to the failure sink.
 */
#include "rules/RuleLists.h"

#include "app/AppInfo.h"
#include "app/Failures.h"
#include "app/NumericText.h"
#include "app/Prompter.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLines.h"
#include "rules/RulePanel.h"

namespace kx {

std::optional<int> moveTimes(const QString& timesText)
{
    if (timesText.isEmpty())
        return 1;
    // "2.5" gives 2.5 here, which toInt16 turns into 2; "abc" gives nothing.
    const std::optional<double> number = numericValue(timesText);
    if (!number)
        return std::nullopt;
    const std::optional<qint16> count = toInt16(*number);
    if (!count)
        return std::nullopt;
    // A zero or negative count passes, so moveRule then moves nothing but still stores.
    return *count;
}

RuleLists::RuleLists(
    RuleDatabase& database, RulePanel& inbox, RulePanel& sentItems, Prompter& prompter, FailureSink& failures)
    : m_database(database)
    , m_inbox(inbox)
    , m_sentItems(sentItems)
    , m_prompter(prompter)
    , m_failures(failures)
{
}

RulePanel& RuleLists::panel(ListKind kind)
{
    return kind == ListKind::Inbox ? m_inbox : m_sentItems;
}

qint32& RuleLists::selectedRuleId(ListKind kind)
{
    // A reference is returned so that deleteRule can clear the selection after a delete.
    return kind == ListKind::Inbox ? SelectedInboxRuleID : SelectedSentItemsRuleID;
}

void RuleLists::report(const QString& what, const QString& reason)
{
    m_failures.tell(FailureKind::RuleDatabase, what + LineBreak + LineBreak + reason);
}

std::optional<QList<FilingRule>> RuleLists::readList(ListKind kind)
{
    try {
        return m_database.listInOrder(kind);
    } catch (const RuleDatabaseError& error) {
        report(
            QStringLiteral("The %1 could not be loaded from the rule database.").arg(menuCaptionBase(kind)),
            error.text());
        // Callers leave the panel untouched when reading fails.
        return std::nullopt;
    }
}

void RuleLists::fillLines(ListKind kind, const QList<FilingRule>& rules)
{
    RulePanel& list = panel(kind);
    // The old lines go first, so a reload never duplicates lines.
    list.clear();
    for (const FilingRule& rule : rules)
        list.addLine(ruleLine(rule, kind), rule.FilingRuleID);
    list.setMenuCaption(menuCaption(kind, int(rules.size())));
}

void RuleLists::load(ListKind kind)
{
    const std::optional<QList<FilingRule>> rules = readList(kind);
    if (!rules)
        return;
    RulePanel& list = panel(kind);
    list.setMode(PanelMode::Rules, kind);
    // The welcome frame is only ever hidden here; an empty list leaves it as it was.
    if (!rules->isEmpty()) {
        list.setWelcomeVisible(false);
        list.repaint();
    }
    fillLines(kind, *rules);
    list.setSelectedIndex(-1);
}

void RuleLists::refresh(ListKind kind)
{
    if (const std::optional<QList<FilingRule>> rules = readList(kind))
        fillLines(kind, *rules);
}

void RuleLists::store(ListKind kind)
{
    RulePanel& list = panel(kind);
    // A panel showing a filing log has lines with the identifier 0: they are never written.
    if (!list.showsRules() || list.count() == 0)
        return;
    QList<RuleDatabase::ListedRule> lines;
    lines.reserve(list.count());
    for (int i = 0; i < list.count(); ++i)
        lines.append({ list.itemData(i), !isInactiveLine(list.text(i)) });
    try {
        m_database.storeListOrder(kind, lines);
    } catch (const RuleDatabaseError& error) {
        report(QStringLiteral("The order of the %1 could not be stored in the rule database.")
                   .arg(menuCaptionBase(kind)),
            error.text());
    }
}

void RuleLists::ActivateDeActivateFilingRule(ListKind kind)
{
    RulePanel& list = panel(kind);
    const int index = list.selectedIndex();
    if (index < 0 || index >= list.count())
        return;
    // The toggle caption decides the direction; the first two characters go whatever they are.
    const bool activate = list.toggleButtonCaption() != DeactivateCaption;
    // mid(2) drops the old prefix, so "Ø-Invoices (F) => X" becomes "Ö-Invoices (F) => X".
    list.setText(index, (activate ? ActivePrefix : InactivePrefix) + list.text(index).mid(2));
    const QString& caption = activate ? DeactivateCaption : ActivateCaption;
    list.setToggleButtonCaption(caption);
    list.setToggleMenuCaption(caption);
}

bool RuleLists::MoveItemInList(ListKind kind, Direction direction)
{
    RulePanel& list = panel(kind);
    const int index = list.selectedIndex();
    if (index < 0 || index >= list.count())
        return false;
    const int target = direction == Direction::Down ? index + 1 : index - 1;
    if (target < 0 || target >= list.count())
        return false;
    // The text and identifier are read before removal, because the index no longer holds them
    // afterward.
    const QString text = list.text(index);
    const qint32 id = list.itemData(index);
    list.removeLine(index);
    // Inserting at target after the removal lands the line one step from where it was, in both
    // directions.
    list.insertLine(target, text, id);
    // removeLine can clear the highlight, so it is set again on the moved line.
    list.setSelectedIndex(target);
    return true;
}

bool RuleLists::DeleteFilingRule(ListKind kind)
{
    try {
        // An identifier that names no row (a filing log line carries 0) deletes nothing.
        m_database.deleteRule(selectedRuleId(kind));
    } catch (const RuleDatabaseError& error) {
        report(QStringLiteral("The selected filing rule could not be deleted from the rule database."),
            error.text());
        return false;
    }
    // The reload leaves no line highlighted.
    load(kind);
    return true;
}

bool RuleLists::requireSelection(ListKind kind)
{
    if (selectedRuleId(kind) != -1)
        return true;
    m_prompter.information(selectionMessage(kind), AppTitle);
    return false;
}

void RuleLists::moveRule(
    ListKind kind, Direction direction, const QString& timesText, const std::function<void()>& focusTimesBox)
{
    const std::optional<int> times = moveTimes(timesText);
    if (!times) {
        m_prompter.information(MustBeNumeric, AppTitle);
        if (focusTimesBox)
            focusTimesBox();
        return;
    }
    // Steps beyond the first or last line change nothing, so the loop ends at the edge.
    for (int i = 0; i < *times && MoveItemInList(kind, direction); ++i) { }
    // Stores even when no step moved the line.
    store(kind);
}

void RuleLists::toggleRule(ListKind kind)
{
    ActivateDeActivateFilingRule(kind);
    store(kind);
}

void RuleLists::deleteRule(ListKind kind, DeleteTrigger trigger)
{
    RulePanel& list = panel(kind);
    // A panel that shows a filing log has no rule to delete: the rule selected before the run is
    // out of sight.
    if (!list.showsRules())
        return;
    qint32& selected = selectedRuleId(kind);
    // Only the Delete key checks for an empty list and a selection here; both triggers then pass
    // the checks below.
    if (trigger == DeleteTrigger::DeleteKey) {
        if (list.count() == 0) {
            m_prompter.information(nothingToDelete(kind), AppTitle);
            return;
        }
        if (!requireSelection(kind))
            return;
    }
    // From here the key goes on as the menu entry does: the Sent Items entry wants a highlighted line.
    if (kind == ListKind::SentItems && list.selectedIndex() < 0)
        return;
    if (!requireSelection(kind))
        return;
    if (!m_prompter.question(deleteConfirmation(kind), AppTitle))
        return;
    if (!DeleteFilingRule(kind))
        return;
    // The selection is cleared only after the database accepted the delete.
    selected = -1;
    // Closes the gap left in the sequence numbers.
    if (list.count() > 0)
        store(kind);
}

} // namespace kx
