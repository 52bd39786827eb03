#pragma once

#include "app/Failures.h"
#include "app/Prompter.h"
#include "app/SettingsKeys.h"
#include "filing/FilingRun.h"
#include "filing/FilingWindow.h"
#include "filing/FolderPaths.h"
#include "filing/IntervalFiling.h"
#include "rules/FilingRule.h"

#include <QString>

namespace kx {

class RuleLists;

// The commands that start filing: the two File Messages buttons (and their File menu items), the
// file/interval button cmdInboxFiling(12), FileEmailMessages, and the two location commands of the
// File menu. Each checks what a run needs first and reports what is missing. While a run is in
// progress every one of them does nothing.
class FilingCommands
{
public:
    FilingCommands(FilingWindow& window, FilingRun& run, FolderPaths& folders, RuleLists& lists,
        IntervalFiling& intervals, Prompter& prompter, FailureSink& failures, const AppFolder& appFolder);

    // cmdFileInboxMessages / mActionsActiveKX: shows the Inbox panel with its rules reloaded, then
    // runs the file/interval command.
    void FileInboxMessages();
    // cmdFileSentItemsMessages / mActionsActiveKXSI: the same for the Sent Items panel.
    void FileSentItemsMessages();

    // cmdInboxFiling(12): empties the status lines, checks the chosen folder's location, stops
    // interval filing on "Stop Filing On Interval", stores the chosen rule list, then
    // FileEmailMessages.
    void FileOrIntervalCommand();

    // Checks the read filter boxes, the chosen folder and the interval choice, writes the interval
    // settings, then files once or starts interval filing.
    void FileEmailMessages();

    // mActionsInbox / mActionsSentItems: the location dialog; a chosen path is stored and then
    // established at once.
    void LocateInboxFolder();
    void LocateSentItemsFolder();

    // The File Messages command of either panel.
    void fileMessages(ListKind kind);
    // The location command of either folder.
    void locateFolder(ListKind kind);

private:
    // Asks for a missing location and establishes the folder; false when the command must stop.
    bool folderReady(ListKind kind);
    // Stores the list when it holds a line, else asks for a first rule. True when it held a line.
    bool rulesReady(ListKind kind);
    ListKind chosenKind() const;

    FilingWindow& m_window;
    FilingRun& m_run;
    FolderPaths& m_folders;
    RuleLists& m_lists;
    IntervalFiling& m_intervals;
    Prompter& m_prompter;
    FailureSink& m_failures;
    MainSettings m_settings;
};

} // namespace kx
