/*
 * Builds the texts a rule panel shows. ruleLine joins a state prefix, the title, a summary of
 * condition codes and the target folder. The other functions pick panel captions, menu captions
 * and command messages by list kind and panel mode. isInactiveLine reads back the prefix that
 * ruleLine writes, so a line's active state can later be taken from its text alone.
 */
#include "rules/RuleLines.h"

#include <QStringList>

namespace kx {

bool isInactiveLine(const QString& line)
{
    return line.startsWith(InactivePrefix);
}

QString conditionSummary(const FilingRule& rule, ListKind kind)
{
    const bool inbox = kind == ListKind::Inbox;
    // The five condition fields hold a check box value and count when they equal 1; the three
    // status fields count when they are true. A Null counts as neither.
    const struct
    {
        bool used;
        const char* code;
    } conditions[] = {
        { rule.Address.Condition == 1, inbox ? "F" : "T" },
        { rule.CCBCC.Condition == 1, "C" },
        { rule.Subject.Condition == 1, "S" },
        { rule.Body.Condition == 1, "B" },
        { rule.Date.Condition == 1, inbox ? "R" : "S" },
        { rule.FlagStatus.value_or(false), "Fg" },
        { rule.ImportanceStatus.value_or(false), "I" },
        { rule.AttachmentsStatus.value_or(false), "A" },
    };
    QStringList codes;
    // Codes are appended in the table's fixed order, whatever order the conditions were ticked in.
    for (const auto& condition : conditions) {
        if (condition.used)
            codes.append(QString::fromLatin1(condition.code));
    }
    // With no condition counted, the rule shows as a wildcard.
    if (codes.isEmpty())
        return QStringLiteral("(WC)");
    // Address and subject in force give "(F,S)".
    return u'(' + codes.join(u',') + u')';
}

QString ruleLine(const FilingRule& rule, ListKind kind)
{
    // A Null active state shows the rule as inactive.
    const QString& prefix = rule.FilingRuleActive.value_or(false) ? ActivePrefix : InactivePrefix;
    // A Null title and folder become empty, giving for example "Ø- (WC) => ".
    return prefix + rule.FilingRuleTitle.value_or(QString()) + u' ' + conditionSummary(rule, kind)
        + QStringLiteral(" => ") + rule.FilingRuleFilingFolder.value_or(QString());
}

QString rulesCaption(ListKind kind)
{
    return kind == ListKind::Inbox
        ? QStringLiteral(" Inbox ... When a message meets  'All'  the Conditions for a listed Filing Rule, "
                         "file it in the Target Folder.")
        : QStringLiteral(" Sent Items ... When a message meets  'All'  the Conditions for a listed Filing "
                         "Rule, file it in the Target Folder.");
}

QString panelCaption(PanelMode mode, ListKind kind)
{
    // Empty, and any value outside the listed cases, fall through to the empty caption.
    switch (mode) {
    case PanelMode::Empty:
        break;
    case PanelMode::Rules:
        return rulesCaption(kind);
    case PanelMode::Filed:
        return QStringLiteral(" %1 Messages Filed ").arg(displayName(kind));
    case PanelMode::Preview:
        return QStringLiteral(" %1 Messages To Be Filed (Preview: Nothing Is Moved) ").arg(displayName(kind));
    case PanelMode::PutBack:
        return QStringLiteral(" %1 Messages Put Back ").arg(displayName(kind));
    }
    return QString();
}

QString menuCaptionBase(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("Inbox Filing Rules")
                                   : QStringLiteral("Sent Items Filing Rules");
}

QString menuCaption(ListKind kind, int count)
{
    return menuCaptionBase(kind) + QStringLiteral(" (%1)").arg(count);
}

QString selectionMessage(ListKind kind)
{
    return kind == ListKind::Inbox
        ? QStringLiteral("You must first select one of the existing Inbox filing rules.")
        : QStringLiteral("You must first select one of the existing Sent Items filing rules.");
}

QString deleteConfirmation(ListKind kind)
{
    return kind == ListKind::Inbox
        ? QStringLiteral("Are you sure you want to delete the selected Inbox filing rule?")
        : QStringLiteral("Are you sure you want to delete the selected SentItems filing rule?");
}

QString nothingToDelete(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("There are no Inbox filing rules to delete.")
                                   : QStringLiteral("There are no Sent Items filing rules to delete.");
}

} // namespace kx
