/*
 * Builds the rule a new dialog starts from. Every field is set except FilingRuleID, which stays
 * -1, and FilingRuleSequenceNumber and FilingRuleActive, which stay empty.
 */
#include "rules/FilingRule.h"

namespace kx {

FilingRule defaultRule(ListKind kind, const RuleDateTime& now)
{
    FilingRule rule;
    rule.FilingRuleList = listKindName(kind);
    rule.FilingRuleTitle = QString();
    rule.FilingRuleFilingFolder = QString();
    for (TextCondition* condition : { &rule.Address, &rule.CCBCC, &rule.Subject, &rule.Body })
        *condition = { 0, false, true, QString() };
    // "Within days" is chosen with the text "2". Both dates are set to now, but neither is in
    // force.
    rule.Date = { 0, true, QStringLiteral("2"), false, now, false, now };
    rule.FlagStatus = false;
    rule.FlagValueIndex = 0;
    rule.ImportanceStatus = false;
    rule.ImportanceValueIndex = 0;
    rule.AttachmentsStatus = false;
    rule.AttachmentsValueIndex = 0;
    return rule;
}

} // namespace kx
