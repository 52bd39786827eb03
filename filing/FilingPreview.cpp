/*
 * Builds the dry-run preview of a filing pass and the step-by-step explanation of one message,
 * both as report text. previewFiling makes the same refusals as the File Messages command: the
 * read filters for the Inbox and a list folder that must resolve. It then has the run decide each
 * message through decideOnly, with a callback that records the message's line, target folder and
 * rule title and counts it against its rule's tally. Last, it looks up each distinct target folder
 * once and counts the messages whose target is missing. explainMessage gathers, for one message
 * found by findNamedMessage, the read-filter outcome and each rule's trial, which explanationLines
 * turns into text.
 */
#include "filing/FilingPreview.h"

#include "filing/FilingRun.h"
#include "filing/FolderPaths.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleDatabase.h"

#include <QFileInfo>
#include <QHash>

namespace kx {

// Each message gives three lines, then each tally one line (tallies of rules that took nothing
// show 0), then the total; two messages under one of three rules make 6 + 3 + 1 = 10 lines.
QStringList previewReportLines(const FilingPreview& preview)
{
    QStringList lines;
    for (const FilingPreview::Message& message : preview.messages) {
        lines.append(message.line);
        lines.append(QStringLiteral("    Filed In: ") + message.folderPath);
        lines.append(QStringLiteral("    Rule: ") + message.ruleTitle);
    }
    for (const FilingPreview::Tally& tally : preview.tallies)
        lines.append(formatCount(tally.count) + QStringLiteral("  ") + tally.title);
    lines.append(formatCount(preview.total()) + QStringLiteral(" Messages To Be Filed"));
    return lines;
}

// One text for each missing target folder; a count of 1 takes "message", any other count
// "messages".
QStringList previewFailureTexts(const FilingPreview& preview)
{
    QStringList texts;
    for (const FilingPreview::Missing& missing : preview.missing) {
        texts.append(formatCount(missing.count) + u' ' + displayName(preview.kind)
            + (missing.count == 1 ? QStringLiteral(" message would not be filed in ")
                                  : QStringLiteral(" messages would not be filed in "))
            + missing.folderPath + QStringLiteral(": ") + FolderPaths::targetMissingReason());
    }
    return texts;
}

// error must be non-null and is written only when nothing is returned; a store error while
// resolving is reported the same way as a folder not found.
mail::FolderPtr lookUpListFolder(const ListReading& list, QString* error)
{
    if (list.folderPath.isEmpty()) {
        *error = FolderPaths::locationNotSetMessage(list.kind);
        return nullptr;
    }
    mail::FolderPtr folder;
    try {
        folder = FolderPaths::ResolveFolderPath(*list.newNamespace(), list.folderPath);
    } catch (const mail::MailStoreError&) {
    }
    if (!folder)
        *error = FolderPaths::notFoundMessage(list.kind, list.folderPath);
    return folder;
}

// error must be non-null; cancelled may be null. Nothing is returned when the read filters refuse,
// the folder cannot be found, the run stops early, the namespace cannot be opened or the rule
// database fails.
std::optional<FilingPreview> previewFiling(
    FilingRun& run, const ListReading& list, const FilingChoices& choices, QString* error, bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    const ListKind kind = list.kind;
    // The same refusal as the File Messages command.
    if (kind == ListKind::Inbox && !choices.fileRead && !choices.fileUnread) {
        *error = QStringLiteral("Both File Unread Messages AND File Read Messages are 'UnChecked'.");
        return std::nullopt;
    }

    const mail::FolderPtr folder = lookUpListFolder(list, error);
    if (!folder)
        return std::nullopt;

    FilingPreview preview;
    preview.kind = kind;
    // Maps a rule ID to its index in tallies; when one ID stands on two list lines, insert keeps
    // the later index, so only that tally counts.
    QHash<qint32, int> tallyOf;
    try {
        std::unique_ptr<RuleSource> rules = list.database.openForRun();
        const RulePanel& lines = list.lines;
        for (int i = 0; i < lines.count(); ++i) {
            const qint32 id = lines.itemData(i);
            const std::optional<FilingRule> rule = rules->ruleById(id);
            tallyOf.insert(id, int(preview.tallies.size()));
            // A list line whose rule is missing from the database still gets a tally, with an
            // empty title.
            preview.tallies.append({ id, rule ? rule->FilingRuleTitle.value_or(QString()) : QString(), 0 });
        }

        // A copy, so the caller's choices stay as given while displayed is set to the list's kind.
        FilingChoices asRun = choices;
        asRun.displayed = kind;
        const bool complete
            = run.decideOnly(kind, *folder, asRun, [&](mail::Item& item, const FilingRule& rule) {
                  QString line;
                  try {
                      line = filedMessageLine(kind, item);
                  } catch (const mail::MailStoreError&) {
                      // Filed all the same; only its line stays empty.
                  }
                  preview.messages.append({ line, rule.FilingRuleFilingFolder.value_or(QString()),
                      rule.FilingRuleTitle.value_or(QString()) });
                  // A rule whose ID is on no list line still adds its message, but no tally.
                  const auto at = tallyOf.constFind(rule.FilingRuleID);
                  if (at != tallyOf.constEnd())
                      ++preview.tallies[*at].count;
                  return true;
              });
        if (!complete) {
            // Lets the caller tell a cancelled run from a folder that failed to read; error is set
            // in both cases.
            if (cancelled)
                *cancelled = run.FilingCancelRequested();
            *error = QStringLiteral("The folder could not be read to its end.");
            return std::nullopt;
        }
        // Each target is looked up once, as the run would find it now.
        mail::NamespacePtr ns;
        try {
            ns = list.newNamespace();
        } catch (const mail::MailStoreError& failure) {
            *error = failure.text();
            return std::nullopt;
        }
        // Caches, per target path, whether it resolved. A missing folder enters missing with 0 at
        // its first lookup and is then counted for every message sent to it, that first one
        // included: three messages to one missing folder give a count of 3.
        QHash<QString, bool> found;
        for (const FilingPreview::Message& message : std::as_const(preview.messages)) {
            auto at = found.find(message.folderPath);
            if (at == found.end()) {
                bool exists = true;
                try {
                    FolderPaths::ResolveFolderPath(*ns, message.folderPath);
                } catch (const mail::MailStoreError&) {
                    // Only a thrown store error marks the folder missing.
                    exists = false;
                    preview.missing.append({ message.folderPath, 0 });
                }
                at = found.insert(message.folderPath, exists);
            }
            if (!*at) {
                for (FilingPreview::Missing& missing : preview.missing) {
                    if (missing.folderPath == message.folderPath)
                        ++missing.count;
                }
            }
        }
    } catch (const RuleDatabaseError& failure) {
        *error = failure.text();
        return std::nullopt;
    }
    return preview;
}

// unread and offered are filled only for the Inbox, where the read filters apply. A store or
// database error ends with its text in error and nothing returned.
std::optional<MessageExplanation> explainMessage(const ListReading& list, mail::Item& item,
    const FilingChoices& choices, const QDateTime& now, QString* error)
{
    const ListKind kind = list.kind;
    MessageExplanation result;
    try {
        result.line = filedMessageLine(kind, item);
        if (kind == ListKind::Inbox) {
            result.unread = item.UnRead();
            result.offered = PassesReadFilter(item, choices.fileRead, choices.fileUnread);
        }
        std::unique_ptr<RuleSource> rules = list.database.openForRun();
        result.trials = ExplainRuleChoice(kind, list.lines, *rules, item, now);
    } catch (const mail::MailStoreError& failure) {
        *error = failure.text();
        return std::nullopt;
    } catch (const RuleDatabaseError& failure) {
        *error = failure.text();
        return std::nullopt;
    }
    return result;
}

namespace {

// A Message-ID as it is compared: without its angle brackets and surrounding blanks.
QString bareMessageId(const QString& id)
{
    QString bare = id.trimmed();
    if (bare.startsWith(u'<') && bare.endsWith(u'>'))
        bare = bare.mid(1, bare.size() - 2).trimmed();
    return bare;
}

// Inactive and unknown rules give one line each; a rule that missed or took lists each condition
// with whether it held, indented four spaces deeper than the rule's line, and a taking rule adds a
// closing line.
void addTrials(const QList<RuleTrial>& rules, const QString& indent, QStringList& lines)
{
    for (const RuleTrial& rule : rules) {
        lines.append(indent + rule.line);
        const QString inner = indent + QStringLiteral("    ");
        switch (rule.outcome) {
        case RuleTrial::Outcome::Inactive:
            lines.append(inner + QStringLiteral("inactive: passed over"));
            break;
        case RuleTrial::Outcome::NoRule:
            lines.append(inner + QStringLiteral("no such rule in the rule database: passed over"));
            break;
        case RuleTrial::Outcome::Missed:
        case RuleTrial::Outcome::Took:
            if (rule.conditions.isEmpty())
                lines.append(inner + QStringLiteral("no condition in force: every message meets it"));
            for (const ConditionTrial& condition : rule.conditions) {
                lines.append(inner + condition.condition + u' ' + condition.wanted + QStringLiteral(": ")
                    + condition.compared + QStringLiteral(" - ")
                    + (condition.held ? QStringLiteral("holds") : QStringLiteral("fails")));
            }
            if (rule.outcome == RuleTrial::Outcome::Took)
                lines.append(inner + QStringLiteral("this rule takes the message"));
            break;
        }
    }
}

} // namespace

// message may be a file path, a file name or a Message-ID. Positions run from 1 to ItemCount, and
// the first item whose EntryID names the file, or whose bare Message-ID matches, is returned. A
// store error on one item skips that item; nothing is returned when no item matches.
mail::ItemPtr findNamedMessage(mail::Folder& folder, const QString& message)
{
    const QString fileName = QFileInfo(message).fileName();
    const QString id = bareMessageId(message);
    const int count = folder.ItemCount();
    for (int position = 1; position <= count; ++position) {
        try {
            mail::ItemPtr item = folder.ItemAt(position);
            if (!item)
                continue;
            if (mail::entryIdNamesFile(item->EntryID(), fileName))
                return item;
            if (!id.isEmpty() && bareMessageId(item->InternetMessageID()) == id)
                return item;
        } catch (const mail::MailStoreError&) {
        }
    }
    return nullptr;
}

QStringList explanationLines(ListKind kind, const MessageExplanation& explained)
{
    QStringList lines;
    lines.append(displayName(kind) + QStringLiteral(" message: ") + explained.line);
    // Only an Inbox message can be passed over by the read filters; the rules are still shown as
    // they would try it.
    if (kind == ListKind::Inbox && !explained.offered) {
        lines.append(QStringLiteral("The read/unread choices pass it over: it is ")
            + (explained.unread ? QStringLiteral("unread and File Unread Messages")
                                : QStringLiteral("read and File Read Messages"))
            + QStringLiteral(" is not ticked. The rules would try it as follows."));
    }
    const Explanation& trials = explained.trials;
    // A recipients error replaces the no-recipients note; for Sent Items, an empty list of passes
    // means no recipient was tried.
    if (!trials.recipientsError.isEmpty())
        lines.append(QStringLiteral("Its recipients cannot be read (") + trials.recipientsError
            + QStringLiteral("): no rule takes it."));
    else if (kind == ListKind::SentItems && trials.passes.isEmpty())
        lines.append(QStringLiteral("It has no recipients: no rule takes it."));
    for (const ListPass& pass : trials.passes) {
        QString indent;
        // A pass tied to a recipient gets a header line, and its rule lines are indented beneath
        // it.
        if (pass.recipient) {
            lines.append(QStringLiteral("Recipient ") + pass.recipient->name + QStringLiteral(" [")
                + pass.recipient->address + u']');
            indent = QStringLiteral("    ");
        }
        addTrials(pass.rules, indent, lines);
    }
    // When a rule takes the message but the read filters pass it over, the closing line says it is
    // filed only once they offer it.
    if (trials.rule) {
        lines.append(QStringLiteral("Taken by \"") + trials.rule->FilingRuleTitle.value_or(QString())
            + QStringLiteral("\": filed in ") + trials.rule->FilingRuleFilingFolder.value_or(QString())
            + (explained.offered ? QString() : QStringLiteral(" once the read/unread choices offer it")));
    } else {
        lines.append(QStringLiteral("no rule takes this message"));
    }
    return lines;
}

} // namespace kx
