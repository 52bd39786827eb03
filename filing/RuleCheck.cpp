/*
 * Finds what is wrong with a rule list in two passes. The first walks the listed rules in order,
 * judging each alone: shared titles, a target that cannot be found or cannot hold mail, inactive
 * lines, conditions out of force, rules that can never match and rules behind one that takes every
 * message. The second offers each message now in the list's folder to the list as a run would, and
 * to each active rule on its own, to find rules some message meets that earlier rules always beat.
 */
#include "filing/RuleCheck.h"

#include "app/AppInfo.h"
#include "filing/FolderPaths.h"
#include "filing/RuleMatching.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLines.h"
#include "rules/RulePanel.h"

#include <QHash>
#include <QSet>

namespace kx {

namespace {

// One listed rule with its row; active is false for a line the panel marks inactive.
struct ListedRule
{
    FilingRule rule;
    bool active = true;
};

// For each active rule, whether some message of the folder meets it on its own, and how many
// messages it takes when the rules are tried in order.
struct Takings
{
    QSet<qint32> metAlone;
    QHash<qint32, int> taken;
};

Takings takings(const ListReading& list, mail::Folder& folder, const QList<ListedRule>& rules,
    RuleSource& source, const FilingChoices& choices, const QDateTime& now)
{
    const ListKind kind = list.kind;
    const RulePanel& lines = list.lines;
    Takings out;
    const int count = folder.ItemCount();
    // Positions run from 1 to ItemCount. In the Inbox a message the read/unread choices exclude is
    // skipped entirely, neither counted as taken nor tried alone; Sent Items messages are all
    // offered.
    for (int position = 1; position <= count; ++position) {
        try {
            const mail::ItemPtr item = folder.ItemAt(position);
            if (!item)
                continue;
            RuleChoice choice;
            if (kind == ListKind::SentItems)
                choice = SelectSentItemsRule(lines, source, *item, now, {});
            else if (PassesReadFilter(*item, choices.fileRead, choices.fileUnread))
                choice = SelectInboxRule(lines, source, *item, now, {});
            else
                continue;
            if (choice.rule)
                ++out.taken[choice.rule->FilingRuleID];
            const QList<mail::Recipient> recipients
                = kind == ListKind::SentItems ? item->Recipients() : QList<mail::Recipient>();
            for (const ListedRule& listed : rules) {
                // A rule already met needs no further trial, so each message only tries the rules
                // not yet seen to match.
                if (!listed.active || out.metAlone.contains(listed.rule.FilingRuleID))
                    continue;
                bool meets = false;
                if (kind == ListKind::Inbox) {
                    meets = InboxRuleMatches(listed.rule, *item, now);
                } else {
                    // A Sent Items rule is met when it holds for any one recipient; once one has,
                    // the rest are not tried.
                    for (const mail::Recipient& recipient : recipients)
                        meets = meets || SentItemsRuleMatches(listed.rule, *item, recipient, now);
                }
                if (meets)
                    out.metAlone.insert(listed.rule.FilingRuleID);
            }
        } catch (const mail::MailStoreError&) {
            // A message that cannot be read is passed over, as a run passes it over.
        }
    }
    return out;
}

void checkList(const ListReading& list, RuleSource& source, const FilingChoices& choices,
    const QDateTime& now, QList<RuleFinding>& findings)
{
    const ListKind kind = list.kind;
    const auto add = [&](RuleFinding::Kind what, const QString& title, const QString& text) {
        findings.append({ kind, what, title, text });
    };

    const RulePanel& lines = list.lines;
    QList<ListedRule> rules;
    // A line whose id has no row in the database is left out of the check entirely.
    for (int i = 0; i < lines.count(); ++i) {
        if (std::optional<FilingRule> rule = source.ruleById(lines.itemData(i)))
            rules.append({ std::move(*rule), !isInactiveLine(lines.text(i)) });
    }

    QHash<QString, int> titles;
    QString wildcard;
    QSet<qint32> unreachable;
    mail::NamespacePtr ns = list.newNamespace();
    for (const ListedRule& listed : rules) {
        const FilingRule& rule = listed.rule;
        const QString title = rule.FilingRuleTitle.value_or(QString());
        // A finding is added only when a title's count reaches 2, so three rules sharing a title
        // give one finding.
        if (++titles[title] == 2)
            add(RuleFinding::Kind::DuplicateTitle, title,
                QStringLiteral("more than one rule has this title"));

        // Inactive rules are checked for their target too. A rule with no target folder yields an
        // empty path, which ResolveFolderPath always refuses, so it is reported as not found.
        const QString target = rule.FilingRuleFilingFolder.value_or(QString());
        try {
            if (!FolderPaths::ResolveFolderPath(*ns, target)->canHoldMail())
                add(RuleFinding::Kind::TargetNotFound, title,
                    QStringLiteral(
                        "the target folder \"%1\" only holds other folders and cannot hold messages")
                        .arg(target));
        } catch (const mail::MailStoreError&) {
            add(RuleFinding::Kind::TargetNotFound, title,
                QStringLiteral("the target folder \"%1\" cannot be found").arg(target));
        }

        // An inactive rule stops here, so it can neither be unreachable nor become the rule that
        // takes everything.
        if (!listed.active) {
            add(RuleFinding::Kind::Inactive, title, QStringLiteral("the rule is inactive"));
            continue;
        }
        const RuleShape shape = ruleShape(rule, kind);
        for (const QString& condition : shape.emptyConditions) {
            add(RuleFinding::Kind::EmptyCondition, title,
                QStringLiteral("the %1 condition is ticked with an empty value and is not in force")
                    .arg(condition));
        }
        if (!shape.neverReason.isEmpty())
            add(RuleFinding::Kind::NeverMatches, title,
                QStringLiteral("the rule can never match: ") + shape.neverReason);
        // Example: A with no condition in force, then B and C: B and C are both reported as never
        // reached behind "A"; a later rule taking everything is reported too and does not replace
        // A.
        if (!wildcard.isEmpty()) {
            unreachable.insert(rule.FilingRuleID);
            add(RuleFinding::Kind::Unreachable, title,
                QStringLiteral("the rule is never reached: \"%1\" before it takes every message")
                    .arg(wildcard));
        } else if (shape.takesEverything) {
            wildcard = title;
        }
    }

    QString error;
    const mail::FolderPtr folder = lookUpListFolder(list, &error);
    if (!folder) {
        // The look-up message may span lines; joining them keeps the finding to one report line.
        // Without the folder there are no messages to count, so the check ends here.
        add(RuleFinding::Kind::ListFolderNotFound, QString(), error.replace(LineBreak, QStringLiteral(" ")));
        return;
    }
    const Takings taken = takings(list, *folder, rules, source, choices, now);
    for (const ListedRule& listed : rules) {
        const qint32 id = listed.rule.FilingRuleID;
        // Unreachable rules are skipped so they are not also reported as taking nothing;
        // taken.value gives 0 for a rule no message went to.
        if (listed.active && !unreachable.contains(id) && taken.metAlone.contains(id)
            && !taken.taken.value(id))
            add(RuleFinding::Kind::TakesNothing, listed.rule.FilingRuleTitle.value_or(QString()),
                QStringLiteral(
                    "the rule takes no message now in the folder: earlier rules take them all first"));
    }
}

} // namespace

QList<RuleFinding> checkRuleLists(const ListReading& inbox, const ListReading& sentItems,
    const FilingChoices& choices, const QDateTime& now)
{
    QList<RuleFinding> findings;
    // One RuleSource, opened from the Inbox reading's database, serves both lists.
    std::unique_ptr<RuleSource> source = inbox.database.openForRun();
    for (const ListReading* list : { &inbox, &sentItems })
        checkList(*list, *source, choices, now, findings);
    return findings;
}

QList<RuleFinding> checkRuleList(const ListReading& list, const FilingChoices& choices, const QDateTime& now)
{
    QList<RuleFinding> findings;
    std::unique_ptr<RuleSource> source = list.database.openForRun();
    checkList(list, *source, choices, now, findings);
    return findings;
}

QString ruleCheckCaption(ListKind kind)
{
    return QStringLiteral("Check ") + menuCaptionBase(kind);
}

QStringList ruleFindingLines(const QList<RuleFinding>& findings, ListKind kind)
{
    QStringList lines;
    for (const RuleFinding& finding : findings) {
        if (finding.list != kind)
            continue;
        // A null title, as the list-folder finding and an untitled rule have, gives the text
        // alone; any other title is quoted in front of it.
        lines.append(finding.title.isNull()
                ? finding.text
                : QuoteChar + finding.title + QuoteChar + QStringLiteral(": ") + finding.text);
    }
    return lines;
}

} // namespace kx
