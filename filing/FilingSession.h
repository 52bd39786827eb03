#pragma once

#include "app/AppFolder.h"
#include "app/Clock.h"
#include "app/Failures.h"
#include "app/Prompter.h"
#include "app/SettingsKeys.h"
#include "filing/FilingCommands.h"
#include "filing/FilingRun.h"
#include "filing/FilingWindow.h"
#include "filing/FolderPaths.h"
#include "filing/IntervalFiling.h"
#include "filing/ListReading.h"
#include "filing/ReportCommands.h"
#include "mailstore/MailStore.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLists.h"
#include "rules/RulePanel.h"

namespace kx {

// The controls' state as start-up restores it from the settings file: the read/unread boxes, the
// interval facility and its choices, the hidden Sent Items box. "15 Minutes" is the option selected
// when nothing else is; a stored option other than the custom minutes selects that option and
// empties the custom minutes.
FilingChoices restoredChoices(const MainSettings& settings);

// Everything a filing session works with, built once and wired together: the rule database, the
// two rule lists over the caller's panels, the folder paths, the interval state, the filing run
// and the filing commands, and the one failure sink they all tell their failures to. The main
// window and the headless command each make one, with their own views and their own way of telling
// a failure; neither wires the parts by itself.
class FilingSession
{
public:
    FilingSession(const AppFolder& appFolder, mail::MailStore& store, FilingWindow& window,
        RulePanel& inboxPanel, RulePanel& sentItemsPanel, Prompter& prompter, const Clock& clock,
        FilingRun::Options runOptions = {}, FailureSink::Teller tellFailure = {});
    FilingSession(const FilingSession&) = delete;
    FilingSession& operator=(const FilingSession&) = delete;

    const AppFolder& appFolder() const { return m_appFolder; }
    MainSettings& settings() { return m_settings; }
    // Every failure of the session is told here; its count decides a command's exit status. The
    // teller given at construction shows each one; without one, a failure is shown as a message
    // with the information icon and AppTitle through the prompter, as the window shows it.
    FailureSink& failures() { return m_failures; }
    RuleDatabase& database() { return m_database; }
    RuleLists& lists() { return m_lists; }
    FolderPaths& folders() { return m_folders; }
    IntervalFiling& intervals() { return m_intervals; }
    FilingRun& run() { return m_run; }
    FilingCommands& commands() { return m_commands; }
    ReportCommands& reports() { return m_reports; }

    // What a preview, an explanation and a rule check read of the list as the session holds it.
    ListReading reading(ListKind kind) { return m_reports.reading(kind); }

    // Loads both rule lists from the rule database, the Inbox list first.
    void loadRuleLists();

    // One tick of the interval timer SecTimer: counts it while the facility box is ticked and runs
    // interval filing when the count reaches the interval. A tick during a run starts nothing.
    void timerTick();

    // "File Messages Now" of the notification area: one run of the lists the interval facility
    // checks (and the list on display), as an interval run makes it, at once; the ticks counted
    // and the interval button stay as they are. Nothing during a run.
    void fileNow();

    // The cancel menu item mActionsCancel: the run in progress stops at its next test.
    void cancelRun() { m_run.requestCancel(); }

private:
    FailureSink m_failures;
    AppFolder m_appFolder;
    MainSettings m_settings;
    FilingWindow& m_window;
    RuleDatabase m_database;
    RuleLists m_lists;
    FolderPaths m_folders;
    IntervalFiling m_intervals;
    FilingRun m_run;
    FilingCommands m_commands;
    ReportCommands m_reports;
};

} // namespace kx
