#include "filing/FilingCommands.h"

#include "app/AppInfo.h"
#include "app/SettingsKeys.h"
#include "rules/RuleLists.h"

namespace kx {

namespace {

SettingKey locationKey(ListKind kind)
{
    return kind == ListKind::Inbox ? keys::InboxFolder : keys::SentItemsFolder;
}

QString locationQuestion(ListKind kind)
{
    const QString sentence = kind == ListKind::Inbox
        ? QStringLiteral("You must specify the location of your Inbox ... ")
        : QStringLiteral("You must specify the location of your Sent Items Folder ... ");
    return sentence + QStringLiteral("by using the appropriate option under the File Menu.") + LineBreak
        + LineBreak + QStringLiteral("Do you wish to do that at this time?");
}

QString locationTitle(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("Inbox Location Required!")
                                   : QStringLiteral("Sent Items Folder Location Required!");
}

QString rulesQuestion(ListKind kind)
{
    const QString name = displayName(kind);
    return QStringLiteral("There are no %1 filing rules to apply.  ").arg(name)
        + QStringLiteral("Would you like to create your first %1 filing rule?").arg(name);
}

const QString RulesTitle = QStringLiteral("Filing Rules Required!");

} // namespace

FilingCommands::FilingCommands(FilingWindow& window, FilingRun& run, FolderPaths& folders, RuleLists& lists,
    IntervalFiling& intervals, Prompter& prompter, FailureSink& failures, const AppFolder& appFolder)
    : m_window(window)
    , m_run(run)
    , m_folders(folders)
    , m_lists(lists)
    , m_intervals(intervals)
    , m_prompter(prompter)
    , m_failures(failures)
    , m_settings(appFolder)
{
}

ListKind FilingCommands::chosenKind() const
{
    return m_window.choices().displayed;
}

void FilingCommands::FileInboxMessages()
{
    fileMessages(ListKind::Inbox);
}

void FilingCommands::FileSentItemsMessages()
{
    fileMessages(ListKind::SentItems);
}

void FilingCommands::fileMessages(ListKind kind)
{
    if (m_run.running())
        return;
    m_window.chooseAndShowPanel(kind);
    m_lists.load(kind);
    FileOrIntervalCommand();
    m_window.setDisplayRulesButtons(DisplayRulesCaption);
    // Only the Inbox button lets pending events run once more at its end.
    if (kind == ListKind::Inbox)
        m_window.letEventsRun();
}

bool FilingCommands::folderReady(ListKind kind)
{
    if (m_settings.value(locationKey(kind)).isEmpty()) {
        if (!m_prompter.question(locationQuestion(kind), locationTitle(kind)))
            return false;
        locateFolder(kind);
    }
    m_folders.establish(kind);
    return !m_folders.notFound(kind);
}

bool FilingCommands::rulesReady(ListKind kind)
{
    if (m_lists.panel(kind).count() > 0) {
        m_lists.store(kind);
        return true;
    }
    if (m_prompter.question(rulesQuestion(kind), RulesTitle))
        m_window.runNewRuleDialog(kind);
    return false;
}

void FilingCommands::FileOrIntervalCommand()
{
    if (m_run.running())
        return;
    m_window.SetGeneralStatus(QString());

    const ListKind kind = chosenKind();
    if (!folderReady(kind))
        return;

    if (m_window.intervalButtonCaption() == StopIntervalCaption) {
        m_window.setIntervalButtonCaption(StartIntervalCaption);
        m_window.setIntervalButtonColour(StartIntervalColour);
        return;
    }

    const bool rulesPresent = rulesReady(kind);
    if (m_window.intervalButtonCaption().contains(QStringLiteral("On Interval")) || rulesPresent)
        FileEmailMessages();
}

void FilingCommands::FileEmailMessages()
{
    if (m_run.running())
        return;
    const FilingChoices first = m_window.choices();
    if (!first.fileUnread && !first.fileRead) {
        m_failures.tell(FailureKind::NotSetUp,
            QStringLiteral("Both File Unread Messages AND File Read Messages are 'UnChecked'."));
        return;
    }

    const ListKind kind = first.displayed;
    if (!folderReady(kind))
        return;
    if (kind == ListKind::Inbox)
        rulesReady(kind);

    // The questions above may have changed the controls: the run takes them as they are now.
    const FilingChoices choices = m_window.choices();
    // With the facility on, minutes that are no whole number from 1 to 32767 are refused before
    // anything is stored, so that the interval after a restart is the one that ran before it.
    // With it off the text is kept as typed: no interval is started from it.
    if (choices.filingInterval && !choices.intervalText.trimmed().isEmpty()
        && !parseIntervalMinutes(choices.intervalText)) {
        m_prompter.information(IntervalMinutesRefused, AppTitle);
        m_window.focusIntervalMinutes();
        return;
    }
    // A choice that cannot be kept is told once; filing goes on with the choices on screen.
    bool told = false;
    const auto store = [this, &told](SettingKey key, const QString& value) {
        if (!m_settings.setValue(key, value) && !told) {
            told = true;
            m_failures.tell(FailureKind::NotWritten, m_settings.writeFailure());
        }
    };
    store(keys::Interval, choices.intervalText);
    // "9" (the custom minutes) stays stored when minutes are typed or no option is chosen; else
    // the option chosen. Written once, so that a command whose choices are those stored already
    // leaves the file alone.
    const bool chosenOption = choices.intervalText.isEmpty() && choices.intervalOption >= 0;
    store(keys::IntervalOption, chosenOption ? QString::number(choices.intervalOption) : QStringLiteral("9"));
    if (choices.intervalText.isEmpty() && !chosenOption) {
        m_failures.tell(FailureKind::NotSetUp, QStringLiteral("An Interval must be Chosen."));
        m_window.focusIntervalMinutes();
        return;
    }

    if (!choices.filingInterval) {
        m_run.PerformFilingProcessNow(choices, false);
        return;
    }

    // Interval filing starts: one run at once, later ones from the interval timer.
    m_intervals.start(IntervalFiling::minutesWhenStarted(choices.intervalOption, choices.intervalText));
    m_window.setIntervalButtonCaption(StopIntervalCaption);
    m_window.setIntervalButtonColour(StopIntervalColour);

    const IntervalFiling::OnInterval onInterval(m_intervals);
    m_run.PerformFilingProcessNow(choices, true);
}

void FilingCommands::LocateInboxFolder()
{
    locateFolder(ListKind::Inbox);
}

void FilingCommands::LocateSentItemsFolder()
{
    locateFolder(ListKind::SentItems);
}

void FilingCommands::locateFolder(ListKind kind)
{
    // A new location in the middle of a run would change the folder the run has in hand.
    if (m_run.running())
        return;
    const QString chosen = m_window.runLocationDialog(kind, m_settings.value(locationKey(kind)));
    if (chosen.isEmpty())
        return;
    // A location that cannot be kept is not used: the folder in hand stays.
    if (!m_settings.setValue(locationKey(kind), chosen)) {
        m_failures.tell(FailureKind::NotWritten, m_settings.writeFailure());
        return;
    }
    // The path just chosen takes effect at once, even when another folder is in hand.
    m_folders.forget(kind);
    m_folders.establish(kind);
}

} // namespace kx
