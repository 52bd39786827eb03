#include "filing/FilingRun.h"

#include "app/AppInfo.h"
#include "filing/FilingLog.h"
#include "filing/RuleMatching.h"
#include "rules/RuleDatabase.h"

#include <QFile>
#include <QLocale>
#include <memory>

namespace kx {

namespace {

QString folderName(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
}

QString firstRecipientName(mail::Item& item)
{
    const QList<mail::Recipient> recipients = item.Recipients();
    return recipients.isEmpty() ? QString() : recipients.first().name;
}

} // namespace

QString formatMediumTime(const QTime& time)
{
    return QLocale::c().toString(time, QStringLiteral("hh:mm AP"));
}

QString formatCount(qint64 count)
{
    QString digits = QString::number(count < 0 ? -count : count);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return count < 0 ? u'-' + digits : digits;
}

FilingRun::FilingRun(FilingView& view, FolderPaths& folders, RuleDatabase& database, RulePanel& inboxRules,
    RulePanel& sentItemsRules, Prompter& prompter, const Clock& clock, QString appFolder)
    : m_view(view)
    , m_folders(folders)
    , m_database(database)
    , m_inboxRules(inboxRules)
    , m_sentItemsRules(sentItemsRules)
    , m_prompter(prompter)
    , m_clock(clock)
    , m_appFolder(std::move(appFolder))
{
}

QString FilingRun::timeText() const
{
    return formatMediumTime(m_clock.now().time());
}

void FilingRun::PerformFilingProcessNow()
{
    // A filing command or a tick handled while a run lets events run starts no second run.
    if (m_running)
        return;

    // Whatever way the run ends, the interval timer runs again afterwards.
    struct RunGuard
    {
        FilingRun& run;
        ~RunGuard()
        {
            run.m_view.startTimer();
            run.m_running = false;
        }
    };
    m_running = true;
    RunGuard guard { *this };

    m_view.stopTimer();
    m_view.setTrayBusy(true);
    m_view.setCancelVisible(true);
    m_cancelRequested = false;

    const auto endNormally = [this] {
        m_view.setTrayBusy(false);
        m_view.setCancelVisible(false);
        m_cancelRequested = false;
    };
    const auto endCancelled = [this] {
        // The busy picture and the cancel item stay until a later run ends normally.
        m_view.SetGeneralStatus(QStringLiteral("Processing Canceled @ ") + timeText());
    };

    try {
        std::unique_ptr<RuleSource> rules = m_database.openForRun();

        QFile::remove(filingLogPath(m_appFolder));

        if (m_view.messageFolder() == 0 || (m_view.filingOnInterval() && m_view.intervalChoice(0))) {
            if (runPass(ListKind::Inbox, *rules) == PassEnd::Cancelled)
                return endCancelled();
        }
        if (m_view.messageFolder() == 1 || (m_view.filingOnInterval() && m_view.intervalChoice(1))) {
            if (runPass(ListKind::SentItems, *rules) == PassEnd::Cancelled)
                return endCancelled();
        }
    } catch (const RuleDatabaseError& error) {
        m_prompter.information(error.text(), AppTitle);
        return endNormally();
    }

    m_view.letEventsRun();
    if (m_cancelRequested)
        return endCancelled();
    endNormally();
    ++m_completedRuns;
}

FilingRun::PassEnd FilingRun::runPass(ListKind kind, RuleSource& rules)
{
    const bool inbox = kind == ListKind::Inbox;
    const QString name = folderName(kind);

    m_checked = 0;
    m_qualified = 0;
    m_view.SetGeneralStatus(QStringLiteral("Processing ") + name + QStringLiteral(" @ ") + timeText());

    if (inbox)
        m_folders.EstablishInbox();
    else
        m_folders.EstablishSentItems();
    m_view.letEventsRun();

    // The pass walks the folder in hand, taken again so that it sees its items as they are now.
    // A folder that cannot be established has been reported and the pass is left out; a failure
    // still on record from an earlier look-up does not keep a folder that is back in hand from
    // being filed.
    const mail::FolderPtr folder
        = inbox ? m_folders.refreshedInboxFolder() : m_folders.refreshedSentItemsFolder();
    if (!folder)
        return PassEnd::Done;

    int count = 0;
    QString storeId;
    try {
        count = folder->ItemCount();
        if (count > 0)
            storeId = folder->StoreID();
    } catch (const mail::MailStoreError&) {
        return PassEnd::Done;
    }

    if (count == 0) {
        m_view.SetGeneralStatus(QStringLiteral("There were no ") + name + QStringLiteral(" Messages Found!"));
        m_view.setFilingStatus(
            QStringLiteral("You may wish to check your ") + name + QStringLiteral(" location."));
        return PassEnd::Done;
    }

    // Phase 1: decide for every message, move nothing, so the positions stay valid.
    const QString logPath = filingLogPath(m_appFolder);
    FilingLogWriter log(logPath);
    const bool logged = log.open();
    if (!logged)
        m_prompter.information(
            QStringLiteral("The filing log ") + logPath + QStringLiteral(" could not be written."), AppTitle);

    const RulePanel& lines = inbox ? m_inboxRules : m_sentItemsRules;
    const AfterMiss afterMiss = [this] {
        m_view.letEventsRun();
        return !m_cancelRequested;
    };

    for (int position = 1; position <= count; ++position) {
        ++m_checked;
        try {
            const mail::ItemPtr item = folder->ItemAt(position);
            if (item) {
                RuleChoice choice;
                if (!inbox)
                    choice = SelectSentItemsRule(lines, rules, *item, m_clock.now(), afterMiss);
                else if (PassesReadFilter(*item, m_view.fileReadMessages(), m_view.fileUnreadMessages()))
                    choice = SelectInboxRule(lines, rules, *item, m_clock.now(), afterMiss);
                if (choice.stopped)
                    return PassEnd::Cancelled;
                if (choice.rule) {
                    log.append({ storeId, item->EntryID(),
                        choice.rule->FilingRuleFilingFolder.value_or(QString()) });
                    ++m_qualified;
                    m_view.letEventsRun();
                    if (m_cancelRequested)
                        return PassEnd::Cancelled;
                }
            }
        } catch (const mail::MailStoreError&) {
            // A message that cannot be read is counted as checked and passed over.
        }
        m_view.setFilingStatus(formatCount(m_checked) + QStringLiteral(" Checked, ")
            + formatCount(m_qualified) + QStringLiteral(" Qualified"));
        m_view.letEventsRun();
        if (m_cancelRequested)
            return PassEnd::Cancelled;
    }

    m_view.SetGeneralStatus(name + QStringLiteral(" Processing Completed @ ") + timeText());
    m_view.setFilingStatus(formatCount(m_qualified) + QStringLiteral(" Messages To Be Filed"));
    m_filed = 0;
    log.close();

    // Phase 2: move each logged message; every record stands alone.
    FilingLogReader reader(logPath);
    if (logged && reader.open()) {
        const bool listFiled = !m_view.filingInterval();
        RulePanel& shown = m_view.messageFolder() == 0 ? m_inboxRules : m_sentItemsRules;
        if (listFiled) {
            shown.clear();
            shown.setCaption(inbox ? QStringLiteral(" Inbox Messages Filed ")
                                   : QStringLiteral(" Sent Items Messages Filed "));
        }
        while (const std::optional<FilingLogRecord> record = reader.next()) {
            try {
                mail::NamespacePtr ns = m_folders.OutlookNamespace();
                if (!ns)
                    ns = m_folders.renewNamespace();
                const mail::ItemPtr item = ns->GetItemFromID(record->entryId, record->storeId);
                if (!item)
                    continue;
                if (listFiled) {
                    const QString who = inbox ? item->SenderName() : firstRecipientName(*item);
                    shown.addLine(who + QStringLiteral(" ~ ") + item->Subject(), 0);
                    shown.addLine(QStringLiteral("    Filed In: ") + record->folderPath, 0);
                }
                m_folders.EstablishFilingFolder(record->folderPath);
                const mail::FolderPtr target = m_folders.CurrentFilingFolder();
                if (m_folders.TargetFolderNotFound() || !target)
                    continue;
                const mail::ItemPtr moved = item->Move(*target);
                if (moved)
                    moved->Save();
                ++m_filed;
            } catch (const mail::MailStoreError&) {
                // This record's message stays where it is; the next record is read.
            }
        }
        reader.close();
    }

    m_view.setFilingStatus(formatCount(m_filed) + QStringLiteral(" Messages Were Filed"));
    m_view.letEventsRun();

    if (!inbox && m_view.sentItemsFiling()) {
        m_view.SetGeneralStatus(QStringLiteral("Processing Sent Items @ ") + timeText());
        m_view.SetGeneralStatus(QStringLiteral("Sent Items Processing Completed @ ") + timeText());
    }
    return PassEnd::Done;
}

} // namespace kx
