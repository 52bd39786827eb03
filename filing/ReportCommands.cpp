/*
 * Runs the three commands that report on filing without filing: a preview of what a run would
 * file, the undo of the last filing pass, and a check of one rule list. Each returns at once while
 * a run is in progress, sets the status lines, tells what stops it to the failure sink and hands
 * its lines to the window as a CommandReport. reading builds the ListReading that the preview and
 * the check consume; its namespace source goes through FolderPaths::renewNamespace, so each
 * look-up also replaces the namespace FolderPaths keeps.
 */
#include "filing/ReportCommands.h"

#include "app/AppInfo.h"
#include "filing/FilingPreview.h"
#include "filing/FilingSession.h"
#include "filing/FilingUndo.h"
#include "filing/RuleCheck.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLines.h"
#include "rules/RuleLists.h"

#include <optional>

namespace kx {

ReportCommands::ReportCommands(FilingWindow& window, FilingRun& run, FolderPaths& folders,
    RuleDatabase& database, RuleLists& lists, Prompter& prompter, FailureSink& failures, const Clock& clock,
    const AppFolder& appFolder)
    : m_window(window)
    , m_run(run)
    , m_folders(folders)
    , m_database(database)
    , m_lists(lists)
    , m_prompter(prompter)
    , m_failures(failures)
    , m_clock(clock)
    , m_appFolder(appFolder)
    , m_settings(appFolder)
{
}

// The lambda captures this, so a ListReading must not outlive these commands. folderPath is the
// stored setting, not the folder FolderPaths has established.
ListReading ReportCommands::reading(ListKind kind)
{
    return { kind, m_lists.panel(kind), m_database,
        m_settings.value(kind == ListKind::Inbox ? keys::InboxFolder : keys::SentItemsFolder),
        [this] { return m_folders.renewNamespace(); } };
}

void ReportCommands::PreviewFiling()
{
    if (m_run.running())
        return;
    const ListKind kind = m_window.choices().displayed;
    const QString name = displayName(kind);
    m_window.SetGeneralStatus(QString());
    // The preview reads the list as a run reads it: as stored, from a panel that shows rules.
    m_lists.store(kind);
    m_lists.load(kind);
    // An empty list is refused before any namespace is opened or the status line announces a
    // preview.
    if (m_lists.panel(kind).count() == 0) {
        m_failures.tell(
            FailureKind::NotSetUp, QStringLiteral("There are no %1 filing rules to preview.").arg(name));
        return;
    }

    m_window.SetGeneralStatus(QStringLiteral("Previewing ") + name + QStringLiteral(" @ ")
        + formatMediumTime(m_clock.now().time()));
    QString error;
    std::optional<FilingPreview> preview;
    bool cancelled = false;
    {
        // The cancel entry stops a long preview as it stops a run; it is left as the preview
        // found it.
        const bool cancelShown = m_window.cancelShown();
        m_window.setCancelVisible(true);
        // busy lives in this block only, so the window is usable again before the report or any
        // failure is shown.
        const BusyWindow busy(m_window);
        // Only a cancel of this preview counts: the run's flag may still hold one of an earlier run.
        preview = previewFiling(m_run, reading(kind), m_window.choices(), &error, &cancelled);
        m_window.setCancelVisible(cancelShown);
    }
    // previewFiling gives nothing both for a cancel and for a failure; cancelled tells them apart,
    // and error holds the failure's text.
    if (!preview) {
        m_window.SetGeneralStatus(cancelled
                ? name + QStringLiteral(" Preview Canceled @ ") + formatMediumTime(m_clock.now().time())
                : QString());
        m_window.setFilingStatus(QString());
        // A cancel, or a close asked for meanwhile, stopped the preview: nothing more to say.
        if (!cancelled && !m_window.closeRequested())
            m_failures.tell(FailureKind::NotSetUp, error);
        return;
    }
    m_window.showReport({ CommandReport::Kind::Preview, kind, panelCaption(PanelMode::Preview, kind),
        previewReportLines(*preview) });
    m_window.SetGeneralStatus(
        name + QStringLiteral(" Preview Completed @ ") + formatMediumTime(m_clock.now().time()));
    m_window.setFilingStatus(formatCount(preview->total()) + QStringLiteral(" Messages To Be Filed"));
    // What a run would fail to file is told as the run would tell it, once for each target folder.
    for (const QString& text : previewFailureTexts(*preview))
        m_failures.tell(FailureKind::FolderNotFound, text);
}

void ReportCommands::UndoLastFilingRun()
{
    if (m_run.running())
        return;
    // busy is emplaced only inside the confirmation callback once the answer is yes, so the wait
    // cursor covers the putting back but not the question, and a declined or empty undo never
    // shows it.
    std::optional<BusyWindow> busy;
    const UndoOutcome outcome = undoLastPass(
        m_appFolder.filingJournalFile(), [this] { return m_folders.renewNamespace(); }, m_clock.now(),
        [this, &busy](const FilingJournal& journal) {
            const bool yes
                = m_prompter.question(QStringLiteral("Are you sure you want to undo the last filing run?")
                        + LineBreak + LineBreak + filingPassName(journal)
                        + QStringLiteral(" filed %1 messages; each one still where it "
                                         "was filed goes back to the %2 folder.")
                              .arg(journal.moves.size())
                              .arg(displayName(journal.kind)),
                    AppTitle);
            if (yes)
                busy.emplace(m_window);
            return yes;
        });
    // Released before any refusal or report is shown.
    busy.reset();

    // NothingToUndo and AlreadyUndone are refused through the sink; Declined was the user's own
    // answer, so nothing is said; Done and Incomplete both go on to a report.
    switch (outcome.state) {
    case UndoOutcome::State::NothingToUndo:
    case UndoOutcome::State::AlreadyUndone:
        m_failures.tell(FailureKind::NotSetUp, undoRefusal(outcome));
        return;
    case UndoOutcome::State::Declined:
        return;
    case UndoOutcome::State::Done:
    case UndoOutcome::State::Incomplete:
        break;
    }
    const ListKind kind = outcome.journal.kind;
    // The report goes to the panel of the list the journal names, which need not be the one
    // displayed.
    m_window.chooseAndShowPanel(kind);
    m_window.showReport({ CommandReport::Kind::Undo, kind, panelCaption(PanelMode::PutBack, kind),
        undoReportLines(outcome) });
    const QString time = formatMediumTime(m_clock.now().time());
    m_window.SetGeneralStatus(outcome.state == UndoOutcome::State::Done
            ? QStringLiteral("Last Filing Run Undone @ ") + time
            : QStringLiteral("Undo Incomplete @ ") + time);
    // Example: 40 put back and 2 left give "40 Messages Were Put Back, 2 Left", the counts as
    // formatCount writes them; with none left the second part is dropped.
    QString counts = formatCount(outcome.putBack.size()) + QStringLiteral(" Messages Were Put Back");
    if (!outcome.left.isEmpty())
        counts += QStringLiteral(", ") + formatCount(outcome.left.size()) + QStringLiteral(" Left");
    m_window.setFilingStatus(counts);
}

void ReportCommands::CheckFilingRules(ListKind kind)
{
    if (m_run.running())
        return;
    m_window.SetGeneralStatus(QString());
    // The check reads the rules the panel lists: a panel showing a report shows its rules again.
    if (!m_lists.panel(kind).showsRules())
        m_lists.load(kind);
    QStringList findings;
    try {
        const BusyWindow busy(m_window);
        // Unlike the preview, the check takes the read/unread choices saved in the settings, not
        // the window's current ones.
        findings = ruleFindingLines(
            checkRuleList(reading(kind), restoredChoices(m_settings), m_clock.now()), kind);
    } catch (const RuleDatabaseError& error) {
        m_failures.tell(FailureKind::RuleDatabase, error.text());
        return;
    }
    m_window.showReport({ CommandReport::Kind::Check, kind, ruleCheckCaption(kind), findings });
}

} // namespace kx
