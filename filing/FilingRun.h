#pragma once

#include "app/AppFolder.h"
#include "app/Clock.h"
#include "app/Failures.h"
#include "filing/FilingView.h"
#include "filing/FolderPaths.h"
#include "rules/FilingRule.h"
#include "rules/RulePanel.h"

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>

namespace kx {

class RuleDatabase;
class RuleSource;
class FilingLogWriter;

// A time as the status lines show it: hours and minutes on the 12-hour clock with AM or PM,
// such as "03:45 PM", whatever the locale.
QString formatMediumTime(const QTime& time);
// The line of a filed message: "sender ~ subject" for the Inbox, "first recipient ~ subject" for
// Sent Items. May throw mail::MailStoreError.
QString filedMessageLine(ListKind kind, mail::Item& item);

// A counter with thousands separators and at least one digit, such as "12,345", whatever the locale.
QString formatCount(qint64 count);

// One filing run of the main window over the Inbox folder, the Sent Items folder or both. Each
// folder is a pass of two phases: the first walks the folder and logs every message a rule takes
// in LastFilingLog.Txt, the second reads the log back and moves each logged message.
class FilingRun
{
public:
    struct Options
    {
        // Makes the device the filing log is written to (not yet open); a QFile on the path when
        // unset. Tests hand in a file that fails part of the way.
        std::function<std::unique_ptr<QFileDevice>(const QString& path)> openLog;
    };

    FilingRun(FilingOutput& output, FolderPaths& folders, RuleDatabase& database, RulePanel& inboxRules,
        RulePanel& sentItemsRules, FailureSink& failures, const Clock& clock, const AppFolder& appFolder,
        Options options = {});

    // Runs the Inbox pass when the Inbox panel is on display, or on an interval run with "Check
    // Inbox" ticked; then the Sent Items pass likewise. Does nothing when a run is already in
    // progress. The interval timer is stopped for the run and always restarted when it ends.
    void PerformFilingProcessNow(const FilingChoices& choices, bool onInterval);

    // The cancel menu item: the run stops at its next test (in a first phase, before the next
    // move of a second phase, or at its end).
    void requestCancel() { m_cancelRequested = true; }
    bool FilingCancelRequested() const { return m_cancelRequested; }

    // True while PerformFilingProcessNow is in progress.
    bool running() const { return m_running; }

    // How many runs have ended normally (not cancelled, not stopped by a failure).
    int completedRuns() const { return m_completedRuns; }

    // Receives each message a rule takes in the first phase, with that rule; false stops the
    // phase (the message could not be recorded).
    using TakenSink = std::function<bool(mail::Item& item, const FilingRule& rule)>;

    // The first phase of a pass over the folder given, exactly as a run decides it (the same rule
    // list, read/unread choices and order), each message a rule takes handed to taken instead of
    // the filing log. Moves nothing and writes no file. False when the phase did not reach the
    // end of the folder (or a run was in progress, or the phase was cancelled). While it decides,
    // running() is true. Throws RuleDatabaseError when the rule database cannot be opened.
    bool decideOnly(
        ListKind kind, mail::Folder& folder, const FilingChoices& choices, const TakenSink& taken);

    // The counters of the last pass.
    int CheckedCount() const { return m_checked; }
    int QualifiedCount() const { return m_qualified; }
    int FiledCount() const { return m_filed; }

private:
    enum class PassEnd { Done, Cancelled, Failed };
    PassEnd runPass(ListKind kind, RuleSource& rules, const FilingChoices& choices);
    // Phase 1: offers every message of the folder to the rules and logs the ones a rule takes.
    PassEnd decide(ListKind kind, mail::Folder& folder, int count, RuleSource& rules,
        const FilingChoices& choices, const TakenSink& taken);
    // Phase 2: moves each logged message to its rule's folder.
    PassEnd move(ListKind kind, const FilingChoices& choices);
    // A pass that a failure ended ends its status line: "Inbox Processing Stopped @ " T.
    void passStopped(ListKind kind);
    // Reports that the filing log could not be written; nothing of the pass is moved.
    void reportLogFailure(ListKind kind, const QString& reason);
    // Lets events run; true when the user asked the run to stop.
    [[nodiscard]] bool cancelledAfterEvents();
    QString timeText() const;

    FilingOutput& m_output;
    FolderPaths& m_folders;
    RuleDatabase& m_database;
    RulePanel& m_inboxRules;
    RulePanel& m_sentItemsRules;
    FailureSink& m_failures;
    const Clock& m_clock;
    QString m_logPath;
    QString m_journalPath;
    Options m_options;

    bool m_running = false;
    bool m_cancelRequested = false;
    int m_completedRuns = 0;
    int m_checked = 0;
    int m_qualified = 0;
    int m_filed = 0;
    QStringList m_unreadable; // the reasons of the messages the last first phase could not read
};

} // namespace kx
