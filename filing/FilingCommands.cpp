#include "filing/FilingCommands.h"

#include "app/AppInfo.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "rules/RuleLists.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace kx {

namespace {

QString locationKey(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("InboxFolder") : QStringLiteral("SentItemsFolder");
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
    const QString name = kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
    return QStringLiteral("There are no %1 filing rules to apply.  ").arg(name)
        + QStringLiteral("Would you like to create your first %1 filing rule?").arg(name);
}

const QString RulesTitle = QStringLiteral("Filing Rules Required!");

} // namespace

std::optional<qint16> parseIntervalMinutes(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double whole = std::nearbyint(value); // halves to even
    if (whole < std::numeric_limits<qint16>::min() || whole > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return static_cast<qint16>(whole);
}

FilingCommands::FilingCommands(FilingWindow& window, FilingRun& run, FolderPaths& folders, RuleLists& lists,
    Prompter& prompter, QString appFolder)
    : m_window(window)
    , m_run(run)
    , m_folders(folders)
    , m_lists(lists)
    , m_prompter(prompter)
    , m_appFolder(std::move(appFolder))
{
}

ListKind FilingCommands::chosenKind() const
{
    return m_window.messageFolder() == 1 ? ListKind::SentItems : ListKind::Inbox;
}

QString FilingCommands::setting(const QString& key) const
{
    return ReadSetting(m_appFolder, SettingsName, MainSection, key, QString());
}

void FilingCommands::writeSetting(const QString& key, const QString& value) const
{
    WriteSetting(m_appFolder, SettingsName, MainSection, key, value);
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
    if (setting(locationKey(kind)).isEmpty()) {
        if (!m_prompter.question(locationQuestion(kind), locationTitle(kind)))
            return false;
        locateFolder(kind);
    }
    if (kind == ListKind::Inbox) {
        m_folders.EstablishInbox();
        return !m_folders.InboxNotFound();
    }
    m_folders.EstablishSentItems();
    return !m_folders.SentItemsNotFound();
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
    if (!m_window.fileUnreadMessages() && !m_window.fileReadMessages()) {
        m_prompter.information(
            QStringLiteral("Both File Unread Messages AND File Read Messages are 'UnChecked'."), AppTitle);
        return;
    }

    const ListKind kind = chosenKind();
    if (!folderReady(kind))
        return;
    if (kind == ListKind::Inbox)
        rulesReady(kind);

    const QString intervalText = m_window.intervalMinutesText();
    writeSetting(QStringLiteral("Interval"), intervalText);
    writeSetting(QStringLiteral("IntervalOption"), QStringLiteral("9"));

    int option = -1;
    for (int index = 0; index < 4 && option < 0; ++index) {
        if (m_window.intervalOption(index))
            option = index;
    }
    if (intervalText.isEmpty()) {
        if (option < 0) {
            m_prompter.information(QStringLiteral("An Interval must be Chosen."), AppTitle);
            m_window.focusIntervalMinutes();
            return;
        }
        writeSetting(QStringLiteral("IntervalOption"), QString::number(option));
    }

    if (!m_window.filingInterval()) {
        m_run.PerformFilingProcessNow();
        return;
    }

    // Interval filing starts: one run at once, later ones from the interval timer.
    m_window.setElapsedTicks(0);
    static constexpr qint16 OptionMinutes[] = { 15, 30, 60, 120 };
    if (option >= 0)
        m_window.setIntervalMinutes(OptionMinutes[option]);
    if (!intervalText.isEmpty())
        m_window.setIntervalMinutes(parseIntervalMinutes(intervalText).value_or(15));

    m_window.setIntervalButtonCaption(StopIntervalCaption);
    m_window.setIntervalButtonColour(StopIntervalColour);

    struct OnInterval
    {
        FilingView& view;
        explicit OnInterval(FilingView& v)
            : view(v)
        {
            view.setFilingOnInterval(true);
        }
        ~OnInterval() { view.setFilingOnInterval(false); }
    } onInterval(m_window);
    m_run.PerformFilingProcessNow();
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
    const QString chosen = m_window.runLocationDialog(kind, setting(locationKey(kind)));
    if (chosen.isEmpty())
        return;
    writeSetting(locationKey(kind), chosen);
    // The path just chosen takes effect at once, even when another folder is in hand.
    if (kind == ListKind::Inbox) {
        m_folders.forgetInbox();
        m_folders.EstablishInbox();
    } else {
        m_folders.forgetSentItems();
        m_folders.EstablishSentItems();
    }
}

} // namespace kx
