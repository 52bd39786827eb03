#pragma once

#include "app/Clock.h"
#include "app/Prompter.h"
#include "filing/FilingView.h"
#include "mailstore/FolderPaths.h"
#include "rules/FilingRule.h"
#include "rules/RulePanel.h"

#include <QString>
#include <QTime>

namespace kx {

class RuleDatabase;

// A time as the status lines show it: hours and minutes on the 12-hour clock with AM or PM,
// such as "03:45 PM", whatever the locale.
QString formatMediumTime(const QTime& time);
// A counter with thousands separators and at least one digit, such as "12,345", whatever the locale.
QString formatCount(qint64 count);

// One filing run of the main window over the Inbox folder, the Sent Items folder or both. Each
// folder is a pass of two phases: the first walks the folder and logs every message a rule takes
// in LastFilingLog.Txt, the second reads the log back and moves each logged message.
class FilingRun
{
public:
    FilingRun(FilingView& view, FolderPaths& folders, RuleDatabase& database, RulePanel& inboxRules,
        RulePanel& sentItemsRules, Prompter& prompter, const Clock& clock, QString appFolder);

    // Runs the Inbox pass when the Inbox panel is chosen, or on an interval run with "Check Inbox"
    // ticked; then the Sent Items pass likewise. Does nothing when a run is already in progress.
    // The interval timer is stopped for the run and always restarted when it ends.
    void PerformFilingProcessNow();

    // The cancel menu item: the run stops at its next test (in a first phase or at its end).
    void requestCancel() { m_cancelRequested = true; }
    bool FilingCancelRequested() const { return m_cancelRequested; }

    // True while PerformFilingProcessNow is in progress.
    bool running() const { return m_running; }

    // How many runs have ended normally (not cancelled, not stopped by a rule database failure).
    int completedRuns() const { return m_completedRuns; }

    // The counters of the last pass.
    int CheckedCount() const { return m_checked; }
    int QualifiedCount() const { return m_qualified; }
    int FiledCount() const { return m_filed; }

private:
    enum class PassEnd { Done, Cancelled };
    PassEnd runPass(ListKind kind, RuleSource& rules);
    QString timeText() const;

    FilingView& m_view;
    FolderPaths& m_folders;
    RuleDatabase& m_database;
    RulePanel& m_inboxRules;
    RulePanel& m_sentItemsRules;
    Prompter& m_prompter;
    const Clock& m_clock;
    QString m_appFolder;

    bool m_running = false;
    bool m_cancelRequested = false;
    int m_completedRuns = 0;
    int m_checked = 0;
    int m_qualified = 0;
    int m_filed = 0;
};

} // namespace kx
