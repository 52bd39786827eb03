#include "filing/FilingPreview.h"

#include "app/SettingsKeys.h"
#include "filing/FilingSession.h"

#include <QHash>

namespace kx {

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

QStringList previewFailureTexts(const FilingPreview& preview)
{
    QStringList texts;
    const QString name
        = preview.kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
    for (const FilingPreview::Missing& missing : preview.missing) {
        texts.append(formatCount(missing.count) + u' ' + name
            + (missing.count == 1 ? QStringLiteral(" message would not be filed in ")
                                  : QStringLiteral(" messages would not be filed in "))
            + missing.folderPath + QStringLiteral(": ") + FolderPaths::targetMissingReason());
    }
    return texts;
}

mail::FolderPtr lookUpListFolder(FilingSession& session, ListKind kind, QString* error)
{
    const QString path
        = session.settings().value(kind == ListKind::Inbox ? keys::InboxFolder : keys::SentItemsFolder);
    if (path.isEmpty()) {
        *error = FolderPaths::locationNotSetMessage(kind);
        return nullptr;
    }
    mail::FolderPtr folder;
    try {
        folder = FolderPaths::ResolveFolderPath(*session.folders().renewNamespace(), path);
    } catch (const mail::MailStoreError&) {
    }
    if (!folder)
        *error = FolderPaths::notFoundMessage(kind, path);
    return folder;
}

std::optional<FilingPreview> previewFiling(
    FilingSession& session, ListKind kind, const FilingChoices& choices, QString* error)
{
    // The same refusal as the File Messages command.
    if (kind == ListKind::Inbox && !choices.fileRead && !choices.fileUnread) {
        *error = QStringLiteral("Both File Unread Messages AND File Read Messages are 'UnChecked'.");
        return std::nullopt;
    }

    const mail::FolderPtr folder = lookUpListFolder(session, kind, error);
    if (!folder)
        return std::nullopt;

    FilingPreview preview;
    preview.kind = kind;
    QHash<qint32, int> tallyOf;
    try {
        std::unique_ptr<RuleSource> rules = session.database().openForRun();
        const RulePanel& lines = session.lists().panel(kind);
        for (int i = 0; i < lines.count(); ++i) {
            const qint32 id = lines.itemData(i);
            const std::optional<FilingRule> rule = rules->ruleById(id);
            tallyOf.insert(id, int(preview.tallies.size()));
            preview.tallies.append({ id, rule ? rule->FilingRuleTitle.value_or(QString()) : QString(), 0 });
        }

        FilingChoices asRun = choices;
        asRun.displayed = kind;
        const bool complete
            = session.run().decideOnly(kind, *folder, asRun, [&](mail::Item& item, const FilingRule& rule) {
                  QString line;
                  try {
                      line = filedMessageLine(kind, item);
                  } catch (const mail::MailStoreError&) {
                      // Filed all the same; only its line stays empty.
                  }
                  preview.messages.append({ line, rule.FilingRuleFilingFolder.value_or(QString()),
                      rule.FilingRuleTitle.value_or(QString()) });
                  const auto at = tallyOf.constFind(rule.FilingRuleID);
                  if (at != tallyOf.constEnd())
                      ++preview.tallies[*at].count;
                  return true;
              });
        if (!complete) {
            *error = QStringLiteral("The folder could not be read to its end.");
            return std::nullopt;
        }
        // Each target is looked up once, as the run would find it now.
        mail::NamespacePtr ns;
        try {
            ns = session.folders().renewNamespace();
        } catch (const mail::MailStoreError& failure) {
            *error = failure.text();
            return std::nullopt;
        }
        QHash<QString, bool> found;
        for (const FilingPreview::Message& message : std::as_const(preview.messages)) {
            auto at = found.find(message.folderPath);
            if (at == found.end()) {
                bool exists = true;
                try {
                    FolderPaths::ResolveFolderPath(*ns, message.folderPath);
                } catch (const mail::MailStoreError&) {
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

std::optional<MessageExplanation> explainMessage(FilingSession& session, ListKind kind, mail::Item& item,
    const FilingChoices& choices, const QDateTime& now, QString* error)
{
    MessageExplanation result;
    try {
        result.line = filedMessageLine(kind, item);
        if (kind == ListKind::Inbox) {
            result.unread = item.UnRead();
            result.offered = PassesReadFilter(item, choices.fileRead, choices.fileUnread);
        }
        std::unique_ptr<RuleSource> rules = session.database().openForRun();
        result.trials = ExplainRuleChoice(kind, session.lists().panel(kind), *rules, item, now);
    } catch (const mail::MailStoreError& failure) {
        *error = failure.text();
        return std::nullopt;
    } catch (const RuleDatabaseError& failure) {
        *error = failure.text();
        return std::nullopt;
    }
    return result;
}

} // namespace kx
