#include "filing/FilingRun.h"

#include "app/AppInfo.h"
#include "filing/FilingJournal.h"
#include "filing/FilingLog.h"
#include "filing/RuleMatching.h"
#include "rules/RuleDatabase.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <memory>
#include <optional>

namespace kx {

namespace {

// Failures alike counted for one message each: the place and the reason they share.
struct CountedFailure
{
    QString place;
    QString reason;
    int count = 0;
};

void countFailure(QList<CountedFailure>& failures, const QString& place, const QString& reason)
{
    const auto same = std::find_if(failures.begin(), failures.end(),
        [&](const CountedFailure& f) { return f.place == place && f.reason == reason; });
    if (same != failures.end())
        ++same->count;
    else
        failures.append(CountedFailure { place, reason, 1 });
}

// "3 Inbox messages could not be filed in Store/Invoices." (done: "filed in"), the reason, and
// that they stayed.
QString countedFailureText(ListKind kind, const CountedFailure& f, const QString& done)
{
    return formatCount(f.count) + u' ' + displayName(kind)
        + (f.count == 1 ? QStringLiteral(" message could not be ")
                        : QStringLiteral(" messages could not be "))
        + done + u' ' + f.place + u'.' + LineBreak + LineBreak + f.reason + LineBreak + LineBreak
        + (f.count == 1 ? QStringLiteral("It was left where it was.")
                        : QStringLiteral("They were left where they were."));
}

QString firstRecipientName(mail::Item& item)
{
    const QList<mail::Recipient> recipients = item.Recipients();
    return recipients.isEmpty() ? QString() : recipients.first().name;
}

} // namespace

QString filedMessageLine(ListKind kind, mail::Item& item)
{
    const QString who = kind == ListKind::Inbox ? item.SenderName() : firstRecipientName(item);
    return who + QStringLiteral(" ~ ") + item.Subject();
}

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

FilingRun::FilingRun(FilingOutput& output, FolderPaths& folders, RuleDatabase& database,
    RulePanel& inboxRules, RulePanel& sentItemsRules, FailureSink& failures, const Clock& clock,
    const AppFolder& appFolder, Options options)
    : m_output(output)
    , m_folders(folders)
    , m_database(database)
    , m_inboxRules(inboxRules)
    , m_sentItemsRules(sentItemsRules)
    , m_failures(failures)
    , m_clock(clock)
    , m_logPath(appFolder.filingLogFile())
    , m_journalPath(appFolder.filingJournalFile())
    , m_options(std::move(options))
{
}

QString FilingRun::timeText() const
{
    return formatMediumTime(m_clock.now().time());
}

bool FilingRun::cancelledAfterEvents()
{
    m_output.letEventsRun();
    return m_cancelRequested;
}

void FilingRun::PerformFilingProcessNow(const FilingChoices& choices, bool onInterval)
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
            run.m_output.startTimer();
            run.m_running = false;
        }
    };
    m_running = true;
    RunGuard guard { *this };

    m_output.stopTimer();
    m_output.setTrayBusy(true);
    m_output.setCancelVisible(true);
    m_cancelRequested = false;

    const auto endNormally = [this] {
        m_output.setTrayBusy(false);
        m_output.setCancelVisible(false);
        m_cancelRequested = false;
    };
    const auto endCancelled = [this] {
        m_output.SetGeneralStatus(QStringLiteral("Processing Canceled @ ") + timeText());
        // A cancelled run is over as well: the tray leaves the busy picture and the cancel item
        // goes, since nothing is left to cancel. The request itself stays until the next run
        // starts.
        m_output.setTrayBusy(false);
        m_output.setCancelVisible(false);
    };

    std::optional<ListKind> passInHand;
    try {
        std::unique_ptr<RuleSource> rules = m_database.openForRun();

        QFile::remove(m_logPath);

        for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
            if (choices.displayed != kind && !(onInterval && choices.checks(kind)))
                continue;
            passInHand = kind;
            switch (runPass(kind, *rules, choices)) {
            case PassEnd::Done:
                break;
            case PassEnd::Cancelled:
                return endCancelled();
            case PassEnd::Failed:
                return endNormally();
            }
        }
    } catch (const RuleDatabaseError& error) {
        m_failures.tell(FailureKind::RuleDatabase, error.text());
        if (passInHand)
            passStopped(*passInHand);
        return endNormally();
    }

    if (cancelledAfterEvents())
        return endCancelled();
    endNormally();
    ++m_completedRuns;
}

FilingRun::PassEnd FilingRun::runPass(ListKind kind, RuleSource& rules, const FilingChoices& choices)
{
    const QString name = displayName(kind);

    m_checked = 0;
    m_qualified = 0;
    m_output.SetGeneralStatus(QStringLiteral("Processing ") + name + QStringLiteral(" @ ") + timeText());

    m_folders.establish(kind);
    for (const QString& notice : m_folders.takeStoreNotices())
        m_failures.tell(FailureKind::NotMoved, notice);
    m_output.letEventsRun();

    // The pass walks the folder in hand, taken again so that it sees its items as they are now.
    // A folder that cannot be established has been reported and the pass is left out; a failure
    // still on record from an earlier look-up does not keep a folder that is back in hand from
    // being filed.
    const mail::FolderPtr folder = m_folders.refreshed(kind);
    if (!folder) {
        passStopped(kind);
        return PassEnd::Done;
    }

    int count = 0;
    QString storeId;
    try {
        // A folder of many messages takes a while to list: the window stays live meanwhile.
        count = folder->countItems([this] { m_output.letEventsRun(); });
        if (count > 0)
            storeId = folder->StoreID();
    } catch (const mail::MailStoreError& error) {
        // Nothing of the folder can be filed; the run goes on with the next pass.
        m_failures.tell(FailureKind::NotListed,
            QStringLiteral("The ") + name + QStringLiteral(" folder ") + m_folders.establishedPath(kind)
                + QStringLiteral(" could not be listed: no ") + name
                + QStringLiteral(" message was filed by this pass.") + LineBreak + LineBreak + error.text());
        passStopped(kind);
        return PassEnd::Done;
    }

    if (count == 0) {
        m_output.SetGeneralStatus(
            QStringLiteral("There were no ") + name + QStringLiteral(" Messages Found!"));
        m_output.setFilingStatus(
            QStringLiteral("You may wish to check your ") + name + QStringLiteral(" location."));
        return PassEnd::Done;
    }

    FilingLogWriter log(
        m_options.openLog ? m_options.openLog(m_logPath) : std::make_unique<QFile>(m_logPath));
    if (!log.open()) {
        reportLogFailure(kind, log.errorString());
        passStopped(kind);
        return PassEnd::Failed;
    }
    const TakenSink logged = [&](mail::Item& item, const FilingRule& rule) {
        if (log.append({ storeId, item.EntryID(), rule.FilingRuleFilingFolder.value_or(QString()) }))
            return true;
        reportLogFailure(kind, log.errorString());
        return false;
    };
    const PassEnd decided = decide(kind, *folder, count, rules, choices, logged);
    // Messages the phase could not read are told however it ended: they were not filed.
    QList<CountedFailure> unread;
    for (const QString& reason : std::as_const(m_unreadable))
        countFailure(unread, m_folders.establishedPath(kind), reason);
    for (const CountedFailure& f : std::as_const(unread))
        m_failures.tell(FailureKind::NotRead, countedFailureText(kind, f, QStringLiteral("read in")));
    if (decided == PassEnd::Failed)
        passStopped(kind);
    if (decided != PassEnd::Done)
        return decided;
    // A log that did not reach the disk whole is never acted on: the messages stay where they are.
    if (!log.close()) {
        reportLogFailure(kind, log.errorString());
        passStopped(kind);
        return PassEnd::Failed;
    }

    m_output.SetGeneralStatus(name + QStringLiteral(" Processing Completed @ ") + timeText());
    m_output.setFilingStatus(formatCount(m_qualified) + QStringLiteral(" Messages To Be Filed"));

    const PassEnd moved = move(kind, choices);
    if (moved != PassEnd::Done)
        return moved;

    if (kind == ListKind::SentItems && choices.sentItemsFiling) {
        m_output.SetGeneralStatus(QStringLiteral("Processing Sent Items @ ") + timeText());
        m_output.SetGeneralStatus(QStringLiteral("Sent Items Processing Completed @ ") + timeText());
    }
    return PassEnd::Done;
}

bool FilingRun::decideOnly(
    ListKind kind, mail::Folder& folder, const FilingChoices& choices, const TakenSink& taken)
{
    if (m_running)
        return false;
    // A window lets its events run while the phase decides: every filing command and timer tick
    // that arrives meanwhile sees a run in progress and starts nothing, and a close waits for the
    // phase to end.
    struct Deciding
    {
        bool& running;
        ~Deciding() { running = false; }
    };
    m_running = true;
    const Deciding deciding { m_running };
    std::unique_ptr<RuleSource> rules = m_database.openForRun();
    m_checked = 0;
    m_qualified = 0;
    m_cancelRequested = false;
    int count = 0;
    try {
        count = folder.ItemCount();
    } catch (const mail::MailStoreError&) {
        return false;
    }
    return decide(kind, folder, count, *rules, choices, taken) == PassEnd::Done;
}

FilingRun::PassEnd FilingRun::decide(ListKind kind, mail::Folder& folder, int count, RuleSource& rules,
    const FilingChoices& choices, const TakenSink& taken)
{
    // Nothing is moved in this phase, so the positions stay valid.
    const RulePanel& lines = kind == ListKind::Inbox ? m_inboxRules : m_sentItemsRules;
    const AfterMiss afterMiss = [this] { return !cancelledAfterEvents(); };
    m_unreadable.clear();

    // The messages are asked for in turn, so the store may read them ahead; the reading stops
    // with the phase, however it ends.
    struct ReadingAhead
    {
        mail::Folder& folder;
        explicit ReadingAhead(mail::Folder& f)
            : folder(f)
        {
            try {
                folder.readItemsAhead(true);
            } catch (const mail::MailStoreError&) {
                // The folder's messages are read as each is asked for.
            }
        }
        ~ReadingAhead() { folder.readItemsAhead(false); }
    } readingAhead(folder);

    for (int position = 1; position <= count; ++position) {
        ++m_checked;
        try {
            const mail::ItemPtr item = folder.ItemAt(position);
            if (item) {
                RuleChoice choice;
                if (kind == ListKind::SentItems)
                    choice = SelectSentItemsRule(lines, rules, *item, m_clock.now(), afterMiss);
                else if (PassesReadFilter(*item, choices.fileRead, choices.fileUnread))
                    choice = SelectInboxRule(lines, rules, *item, m_clock.now(), afterMiss);
                if (choice.stopped)
                    return PassEnd::Cancelled;
                if (choice.unreadable)
                    m_unreadable.append(choice.unreadable->reason());
                if (choice.rule) {
                    if (!taken(*item, *choice.rule))
                        return PassEnd::Failed;
                    ++m_qualified;
                    if (cancelledAfterEvents())
                        return PassEnd::Cancelled;
                }
            }
        } catch (const mail::MailStoreError& error) {
            // A message that cannot be read is counted as checked and passed over, and told once
            // the phase ends (as one no rule took because its file could not be read). One that
            // is gone (another program moved or deleted it since the folder was listed) is no
            // failure.
            if (error.kind() != mail::MailStoreError::Kind::Gone)
                m_unreadable.append(error.reason());
        }
        m_output.setFilingStatus(formatCount(m_checked) + QStringLiteral(" Checked, ")
            + formatCount(m_qualified) + QStringLiteral(" Qualified"));
        if (cancelledAfterEvents())
            return PassEnd::Cancelled;
    }
    return PassEnd::Done;
}

FilingRun::PassEnd FilingRun::move(ListKind kind, const FilingChoices& choices)
{
    // Every record stands alone: one whose message cannot be fetched or moved is passed over.
    // A move the store refuses is told once the phase ends (or is cancelled), once for each
    // target folder and reason, with the count of messages it kept where they were.
    // A target folder that cannot be found is told likewise, once for each folder.
    m_filed = 0;
    QList<CountedFailure> missing;
    QList<CountedFailure> refused;
    const auto tellRefused = [&] {
        for (const CountedFailure& m : std::as_const(missing))
            m_failures.tell(
                FailureKind::FolderNotFound, countedFailureText(kind, m, QStringLiteral("filed in")));
        for (const CountedFailure& r : std::as_const(refused))
            m_failures.tell(FailureKind::NotMoved, countedFailureText(kind, r, QStringLiteral("filed in")));
    };
    FilingLogReader reader(m_logPath);
    if (reader.open()) {
        const bool listFiled = !choices.filingInterval;
        RulePanel& shown = choices.displayed == ListKind::Inbox ? m_inboxRules : m_sentItemsRules;
        if (listFiled) {
            shown.clear();
            shown.setMode(PanelMode::Filed, kind);
        }
        FilingJournalWriter journal(
            m_journalPath, [this](const QString& text) { m_failures.tell(FailureKind::NotWritten, text); });
        journal.begin(kind, m_clock.now());
        while (const std::optional<FilingLogRecord> record = reader.next()) {
            // The window stays live between moves; a cancel stops before the next move, and the
            // messages not yet moved stay where they are.
            if (cancelledAfterEvents()) {
                tellRefused();
                return PassEnd::Cancelled;
            }
            try {
                mail::NamespacePtr ns = m_folders.mailNamespace();
                if (!ns)
                    ns = m_folders.renewNamespace();
                const mail::ItemPtr item = ns->GetItemFromID(record->entryId, record->storeId);
                if (!item)
                    continue;
                // The message's line names it in the journal when the pass has it in hand.
                QString line;
                if (listFiled && shown.showsFiledLines()) {
                    line = filedMessageLine(kind, *item);
                    shown.addLine(line, 0);
                    shown.addLine(QStringLiteral("    Filed In: ") + record->folderPath, 0);
                }
                m_folders.EstablishFilingFolder(record->folderPath, FolderPaths::TargetNeed::Exists, true);
                const mail::FolderPtr target = m_folders.CurrentFilingFolder();
                if (m_folders.TargetFolderNotFound() || !target) {
                    countFailure(missing, record->folderPath, FolderPaths::targetMissingReason());
                    continue;
                }
                mail::ItemPtr moved;
                try {
                    moved = item->Move(*target);
                } catch (const mail::MailStoreError& error) {
                    countFailure(refused, record->folderPath, error.text());
                    continue;
                }
                if (moved)
                    moved->Save();
                ++m_filed;
                if (moved)
                    journal.record({ m_folders.currentPath(kind), record->folderPath, record->entryId,
                        moved->EntryID(), line });
            } catch (const mail::MailStoreError&) {
                // This record's message stays where it is; the next record is read.
            }
        }
        reader.close();
    }

    m_output.setFilingStatus(formatCount(m_filed) + QStringLiteral(" Messages Were Filed"));
    tellRefused();
    m_output.letEventsRun();
    return PassEnd::Done;
}

void FilingRun::passStopped(ListKind kind)
{
    m_output.SetGeneralStatus(displayName(kind) + QStringLiteral(" Processing Stopped @ ") + timeText());
}

void FilingRun::reportLogFailure(ListKind kind, const QString& reason)
{
    m_failures.tell(FailureKind::NotWritten,
        QStringLiteral("The filing log ") + m_logPath + QStringLiteral(" could not be written.") + LineBreak
            + LineBreak + reason + LineBreak + LineBreak + QStringLiteral("No ") + displayName(kind)
            + QStringLiteral(" message was moved by this pass."));
}

} // namespace kx
