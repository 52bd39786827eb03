/*
 * Turns the saved settings into the filing choices the window starts with, and builds one filing
 * session whose lists, folders, run, commands and reports all share the same failure sink, rule
 * database and folder paths. The timer tick and the file-now command both hand the window's
 * current choices to the run, and both do nothing while a run is in progress.
 */
#include "filing/FilingSession.h"

namespace kx {

FilingChoices restoredChoices(const MainSettings& settings)
{
    FilingChoices choices;
    choices.sentItemsFiling = settings.check(keys::SentItemsFilingChoice);
    choices.filingInterval = settings.check(keys::FilingIntervalChoice);
    choices.fileUnread = settings.check(keys::FileUnreadMessages);
    choices.fileRead = settings.check(keys::FileReadMessages);
    choices.setChecks(ListKind::Inbox, settings.check(keys::CheckInboxInterval));
    choices.setChecks(ListKind::SentItems, settings.check(keys::CheckSentItemsInterval));
    choices.intervalText = settings.intervalText();
    choices.intervalOption = 0;
    const IntervalChoice stored = settings.intervalChoice();
    // A stored option other than None or Custom wins over any saved minutes text. With None, the
    // option stays 0 and the text is kept.
    if (stored != IntervalChoice::None && stored != IntervalChoice::Custom) {
        choices.intervalOption = int(stored);
        choices.intervalText.clear();
    }
    // Text in the custom minutes box deselects every option.
    if (!choices.intervalText.isEmpty())
        choices.intervalOption = -1;
    return choices;
}

// m_failures is built from tellFailure or, when that is empty, from a message-box teller on the
// prompter. The later members are all handed that sink.
FilingSession::FilingSession(const AppFolder& appFolder, mail::MailStore& store, FilingWindow& window,
    RulePanel& inboxPanel, RulePanel& sentItemsPanel, Prompter& prompter, const Clock& clock,
    FilingRun::Options runOptions, FailureSink::Teller tellFailure)
    : m_failures(tellFailure ? std::move(tellFailure) : messageBoxTeller(prompter))
    , m_appFolder(appFolder)
    , m_settings(m_appFolder)
    , m_window(window)
    , m_database(m_appFolder)
    , m_lists(m_database, inboxPanel, sentItemsPanel, prompter, m_failures)
    , m_folders(store, m_appFolder, m_failures)
    , m_run(window, m_folders, m_database, inboxPanel, sentItemsPanel, m_failures, clock, m_appFolder,
          std::move(runOptions))
    , m_commands(window, m_run, m_folders, m_lists, m_intervals, prompter, m_failures, m_appFolder)
    , m_reports(window, m_run, m_folders, m_database, m_lists, prompter, m_failures, clock, m_appFolder)
{
}

void FilingSession::loadRuleLists()
{
    m_lists.load(ListKind::Inbox);
    m_lists.load(ListKind::SentItems);
}

void FilingSession::timerTick()
{
    // Returning before m_intervals.tick means a tick that arrives during a run does not count
    // toward the interval.
    if (m_run.running())
        return;
    const FilingChoices choices = m_window.choices();
    if (!m_intervals.tick(choices.filingInterval))
        return;
    // onInterval lives until the run returns, so it covers the whole run.
    const IntervalFiling::OnInterval onInterval(m_intervals);
    m_run.PerformFilingProcessNow(choices, true);
}

void FilingSession::fileNow()
{
    if (m_run.running())
        return;
    m_run.PerformFilingProcessNow(m_window.choices(), true);
}

} // namespace kx
