#pragma once

#include "app/AppFolder.h"
#include "app/Clock.h"
#include "app/Prompter.h"
#include "app/SettingsKeys.h"
#include "filing/FilingRun.h"
#include "filing/FilingWindow.h"
#include "filing/FolderPaths.h"
#include "filing/ListReading.h"
#include "rules/FilingRule.h"

namespace kx {

class RuleDatabase;
class RuleLists;

// The commands that look at filing without filing: "Preview Filing" and "Undo Last Filing Run" of
// the File menu and each rule menu's "Check Filing Rules". Each tells what stops it to the
// session's failure sink, sets the status lines and hands what it found to the window as a report. While a
// run is in progress every one of them does nothing; the preview is itself a run in progress while it
// decides.
class ReportCommands
{
public:
    ReportCommands(FilingWindow& window, FilingRun& run, FolderPaths& folders, RuleDatabase& database,
        RuleLists& lists, Prompter& prompter, FailureSink& failures, const Clock& clock,
        const AppFolder& appFolder);

    // mActionsPreview: what a run of the displayed list would file now, with the window's
    // read/unread choices, shown in its panel as a run shows its filed messages; nothing moves.
    void PreviewFiling();
    // mActionsUndo: asks, puts the last pass's messages back and shows what it did in the panel of
    // the pass's list.
    void UndoLastFilingRun();
    // A rule menu's "Check Filing Rules": the list's check report.
    void CheckFilingRules(ListKind kind);

    // What the preview, an explanation and the check read of the list as the session holds it.
    ListReading reading(ListKind kind);

private:
    FilingWindow& m_window;
    FilingRun& m_run;
    FolderPaths& m_folders;
    RuleDatabase& m_database;
    RuleLists& m_lists;
    Prompter& m_prompter;
    FailureSink& m_failures;
    const Clock& m_clock;
    AppFolder m_appFolder;
    MainSettings m_settings;
};

} // namespace kx
