/*
 * Drives the filing commands through FilingHarness, which supplies a recording view, a scripted
 * prompter, a rule database, interval state and a set of test folders. Each test sets view state
 * and dialog callbacks, calls one command, and then inspects four things: the prompts shown, the
 * settings written, the status lines and the message count of each folder. A filing run is
 * recognised by its "Processing " status. The constructor's eventsLetRun hook records whether
 * interval filing was flagged while a run let events through. The last two tests call
 * parseIntervalMinutes and IntervalFiling directly, without the harness.
 */
#include "filing/FilingCommands.h"

#include "FilingTestHarness.h"
#include "app/AppInfo.h"
#include "filing/FilingWindow.h"
#include "rules/RuleLists.h"
#include "support/ReadOnlyFolder.h"

#include <QRegularExpression>

using namespace kx;
using kx::test::makeRule;
using kx::test::ScriptedPrompter;

namespace {

class FilingCommandsTest : public kx::test::FilingHarness
{
protected:
    FilingCommandsTest()
    {
        // Runs whenever a filing lets events through, so sawOnInterval shows whether
        // FilingOnInterval was set during some run. A test that assigns eventsLetRun replaces this
        // hook.
        view.eventsLetRun = [this] {
            if (intervals.FilingOnInterval())
                sawOnInterval = true;
        };
    }

    // Rules live in the database; the commands load the panels from it.
    void saveRule(ListKind kind, const FilingRule& rule) { kx::test::addRule(database, kind, rule, 0); }
    void file(ListKind kind)
    {
        // Runs the file command for the given list.
        kind == ListKind::Inbox ? commands.FileInboxMessages() : commands.FileSentItemsMessages();
    }
    static QString folderOf(ListKind kind)
    {
        // The locations the harness has stored for the two lists; tests add messages here and
        // count what remains.
        return kind == ListKind::Inbox ? QStringLiteral("Store/INBOX") : QStringLiteral("Store/Sent");
    }
    static SettingKey keyOf(ListKind kind)
    {
        return kind == ListKind::Inbox ? keys::InboxFolder : keys::SentItemsFolder;
    }
    bool ranAFiling() const
    {
        // A run announces itself with a "Processing " status. Without one, the command stopped
        // before filing.
        for (const Status& status : statuses) {
            if (status.second.startsWith(QStringLiteral("Processing ")))
                return true;
        }
        return false;
    }

    // ElapsedTicks counted up to n, with an interval that none of them reaches.
    void countTicks(int n)
    {
        // restore(1000) sets a 1000-minute interval, so each tick only counts; a tick returning
        // true would mean a run fell due. ASSERT_FALSE here returns from this helper only, not
        // from the calling test.
        intervals.restore(1000);
        for (int i = 0; i < n; ++i)
            ASSERT_FALSE(intervals.tick(true));
    }

    bool sawOnInterval = false;
};

const auto Info = ScriptedPrompter::Kind::Information;
const auto Question = ScriptedPrompter::Kind::Question;
// Prompt texts break lines with CR LF.
const QString LB = QStringLiteral("\r\n");
const ListKind Kinds[] = { ListKind::Inbox, ListKind::SentItems };

QString locationQuestion(ListKind kind)
{
    // The location prompt uses the same closing for both lists, with a blank line before the
    // question.
    return (kind == ListKind::Inbox ? QStringLiteral("You must specify the location of your Inbox ... ")
                                    : QStringLiteral("You must specify the location of your Sent "
                                                     "Items Folder ... "))
        + QStringLiteral("by using the appropriate option under the File Menu.") + LB + LB
        + QStringLiteral("Do you wish to do that at this time?");
}
QString locationTitle(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("Inbox Location Required!")
                                   : QStringLiteral("Sent Items Folder Location Required!");
}
QString rulesQuestion(ListKind kind)
{
    return kind == ListKind::Inbox
        ? QStringLiteral("There are no Inbox filing rules to apply.  Would you like "
                         "to create your first Inbox filing rule?")
        : QStringLiteral("There are no Sent Items filing rules to apply.  "
                         "Would you like to create your first Sent Items "
                         "filing rule?");
}
const QString RulesTitle = QStringLiteral("Filing Rules Required!");

} // namespace

TEST_F(FilingCommandsTest, FileMessagesShowsThePanelWithItsRulesAndFiles)
{
    for (ListKind kind : Kinds) {
        SCOPED_TRACE(listKindName(kind).toStdString());
        saveRule(kind, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
        addMessage(folderOf(kind), QStringLiteral("One"));
        // The caption is cleared so the later check shows that the command set it.
        view.setDisplayRulesButtons(QString());

        file(kind);

        // The command shows the panel for its own list.
        EXPECT_EQ(view.panelOnShow, kind);
        EXPECT_EQ(view.state.displayed, kind);
        EXPECT_EQ(messagesIn(folderOf(kind)), 0);
        EXPECT_EQ(panel(kind).count(), 2); // the list of filed messages
        EXPECT_EQ(view.displayRulesCaption, QStringLiteral("Display Filing Rules"));
        // With the fixture's interval choices, a one-time filing stores option "0" and an empty
        // custom interval.
        EXPECT_EQ(setting(keys::IntervalOption), QStringLiteral("0"));
        EXPECT_EQ(setting(keys::Interval), QString());
        EXPECT_TRUE(prompter.shown.isEmpty());
    }
    // Each pass filed its one message into the same folder, so that folder ends with two.
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 2);
}

TEST_F(FilingCommandsTest, BothReadBoxesClearStopsForEitherPanel)
{
    // With both boxes unchecked, the command shows only the information message and leaves the
    // rule and the message alone.
    view.state.fileRead = false;
    view.state.fileUnread = false;
    for (ListKind kind : Kinds) {
        SCOPED_TRACE(listKindName(kind).toStdString());
        prompter.shown.clear();
        saveRule(kind, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
        addMessage(folderOf(kind), QStringLiteral("One"));

        file(kind);

        expectShown({ { Info,
            QStringLiteral("Both File Unread Messages AND File Read "
                           "Messages are 'UnChecked'."),
            AppTitle } });
        EXPECT_EQ(messagesIn(folderOf(kind)), 1);
        EXPECT_FALSE(ranAFiling());
        // Interval reads "<missing>": the command stopped before writing its interval settings.
        EXPECT_EQ(setting(keys::Interval), QStringLiteral("<missing>"));
    }
}

TEST_F(FilingCommandsTest, MissingLocationAnsweredNoDoesNothing)
{
    for (ListKind kind : Kinds) {
        SCOPED_TRACE(listKindName(kind).toStdString());
        prompter.shown.clear();
        // An empty stored location raises the question. Answering No leaves the setting empty and
        // opens no dialog.
        setSetting(keyOf(kind), QString());
        saveRule(kind, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
        prompter.answers = { false };

        file(kind);

        expectShown({ { Question, locationQuestion(kind), locationTitle(kind) } });
        EXPECT_EQ(view.locationDialogsOpened, 0);
        EXPECT_FALSE(ranAFiling());
        EXPECT_EQ(setting(keyOf(kind)), QString());
        EXPECT_EQ(setting(keys::Interval), QStringLiteral("<missing>"));
    }
}

TEST_F(FilingCommandsTest, MissingLocationAnsweredYesOpensTheLocationDialog)
{
    setSetting(keys::InboxFolder, QString());
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));

    // The dialog left without a folder: the Inbox message with an empty path, and
    // no run.
    prompter.answers = { true };
    commands.FileInboxMessages();
    expectShown({ { Question, locationQuestion(ListKind::Inbox), locationTitle(ListKind::Inbox) },
        { Info, FolderPaths::inboxNotFoundMessage(QString()), AppTitle } });
    EXPECT_EQ(view.locationDialogsOpened, 1);
    EXPECT_FALSE(ranAFiling());

    // A folder chosen: it is stored, established, and the command goes on.
    prompter.shown.clear();
    prompter.answers = { true };
    QString offered = QStringLiteral("<none>");
    view.locationDialog = [&](ListKind kind, const QString& stored) {
        EXPECT_EQ(kind, ListKind::Inbox);
        offered = stored;
        return QStringLiteral("Store/INBOX");
    };
    commands.FileInboxMessages();
    expectShown({ { Question, locationQuestion(ListKind::Inbox), locationTitle(ListKind::Inbox) } });
    // The dialog is offered the stored value, which is empty here.
    EXPECT_EQ(offered, QString());
    EXPECT_EQ(setting(keys::InboxFolder), QStringLiteral("Store/INBOX"));
    // Once a folder is chosen, the command carries on to filing without asking again.
    EXPECT_TRUE(ranAFiling());
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 1);
}

TEST_F(FilingCommandsTest, NewLocationIsEstablishedAtOnce)
{
    folders.EstablishInbox();
    ASSERT_EQ(folders.CurrentInboxFolder()->Name(), QStringLiteral("INBOX"));
    // The dialog is offered the stored location and picks a different folder.
    view.locationDialog = [](ListKind, const QString& stored) {
        EXPECT_EQ(stored, QStringLiteral("Store/INBOX"));
        return QStringLiteral("Store/Friends");
    };
    commands.LocateInboxFolder();
    EXPECT_EQ(setting(keys::InboxFolder), QStringLiteral("Store/Friends"));
    ASSERT_TRUE(folders.CurrentInboxFolder());
    // The current folder switches to the chosen one without a separate EstablishInbox call.
    EXPECT_EQ(folders.CurrentInboxFolder()->Name(), QStringLiteral("Friends"));

    // Cancelled: nothing stored, the folder in hand stays.
    view.locationDialog = nullptr;
    commands.LocateInboxFolder();
    EXPECT_EQ(setting(keys::InboxFolder), QStringLiteral("Store/Friends"));
    EXPECT_EQ(folders.CurrentInboxFolder()->Name(), QStringLiteral("Friends"));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FilingCommandsTest, EmptyRuleListAsksOnceAndFilesNothing)
{
    for (ListKind kind : Kinds) {
        SCOPED_TRACE(listKindName(kind).toStdString());
        prompter.shown.clear();
        view.newRuleDialogsOpened = 0;
        addMessage(folderOf(kind), QStringLiteral("One"));
        // Starts as the other kind, so the check below proves the dialog opened for this list.
        ListKind opened = kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox;
        view.newRuleDialog = [&](ListKind k) { opened = k; };
        // Yes opens the new-rule dialog, and the command still files nothing.
        prompter.answers = { true };

        file(kind);

        expectShown({ { Question, rulesQuestion(kind), RulesTitle } });
        EXPECT_EQ(view.newRuleDialogsOpened, 1);
        EXPECT_EQ(opened, kind);
        EXPECT_FALSE(ranAFiling());
        EXPECT_EQ(messagesIn(folderOf(kind)), 1);
    }
}

TEST_F(FilingCommandsTest, EmptyRuleListWithIntervalFacilityAsksTwiceAndRuns)
{
    // With interval filing on and the Start caption showing, this command starts interval filing
    // instead of a single run.
    view.state.filingInterval = true;
    view.intervalCaption = StartIntervalCaption;
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));

    commands.FileOrIntervalCommand();

    // No answers are scripted, and no new-rule dialog opens. The rules question is shown twice,
    // yet a run still happens.
    expectShown({ { Question, rulesQuestion(ListKind::Inbox), RulesTitle },
        { Question, rulesQuestion(ListKind::Inbox), RulesTitle } });
    EXPECT_EQ(view.newRuleDialogsOpened, 0);
    EXPECT_TRUE(ranAFiling());
    // The run saw FilingOnInterval set, and the flag is clear again after the command returns.
    EXPECT_TRUE(sawOnInterval);
    EXPECT_FALSE(intervals.FilingOnInterval());
    // The caption now offers Stop, so interval filing stays started.
    EXPECT_EQ(view.intervalCaption, StopIntervalCaption);
}

TEST_F(FilingCommandsTest, NoIntervalChosenStopsEvenAOneTimeFiling)
{
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    // With no custom text and no option selected, the command refuses with the information message
    // and focuses the text box.
    view.state.intervalText = QString();
    view.state.intervalOption = -1;

    commands.FileInboxMessages();

    expectShown({ { Info, QStringLiteral("An Interval must be Chosen."), AppTitle } });
    EXPECT_TRUE(view.intervalTextFocused);
    EXPECT_FALSE(ranAFiling());
    // Here an empty Interval and option "9" are still written, unlike the earlier stops, which
    // leave Interval missing.
    EXPECT_EQ(setting(keys::Interval), QString());
    EXPECT_EQ(setting(keys::IntervalOption), QStringLiteral("9"));
}

TEST_F(FilingCommandsTest, MinutesThatAreNoWholeNumberFromOneTo32767AreRefusedBeforeAnythingIsStored)
{
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    // Loading the Inbox panel gives the command a rule, so no rules question comes first.
    lists.load(ListKind::Inbox);
    const QString storedBefore = setting(keys::Interval);
    // With the facility off nothing is started from the minutes: they are kept as typed (a headless
    // run with such a stored value files, as Headless.TheCustomIntervalIsKeptAsTyped checks).
    for (const bool interval : { true }) {
        // Each text breaks a different rule: zero, a sign, a fraction, a suffix, a comma, one
        // above the qint16 maximum of 32767, and letters.
        for (const char* text : { "0", "-2", "2.5", "7min", "1,5", "32768", "abc" }) {
            SCOPED_TRACE(std::string(text) + (interval ? " on interval" : " once"));
            prompter.shown.clear();
            view.intervalTextFocused = false;
            view.intervalCaption = StartIntervalCaption;
            view.state.filingInterval = interval;
            view.state.intervalText = QString::fromLatin1(text);
            view.state.intervalOption = -1;

            commands.FileOrIntervalCommand();

            expectShown({ { Info, QStringLiteral("The minutes must be a whole number from 1 to 32767."),
                AppTitle } });
            EXPECT_TRUE(view.intervalTextFocused);
            EXPECT_FALSE(ranAFiling());
            // The caption stays Start, so interval filing did not start.
            EXPECT_EQ(view.intervalCaption, StartIntervalCaption);
            // Compared with the value read before the loop, so a refused text is never written.
            EXPECT_EQ(setting(keys::Interval), storedBefore);
        }
    }
}

TEST_F(FilingCommandsTest, StartingIntervalFilingDerivesTheInterval)
{
    struct Case
    {
        QString text;
        int option;
        qint16 minutes;
        QString storedOption;
    };
    // Option 0 to 3 with no text gives 15, 30, 60 or 120 minutes and stores that option. Any
    // non-blank custom text wins over the option and stores option "9"; for example, "32767" with
    // option 1 gives 32767 minutes. Blank text with no option falls back to 15 minutes.
    const QList<Case> cases = {
        { QString(), 0, 15, QStringLiteral("0") },
        { QString(), 1, 30, QStringLiteral("1") },
        { QString(), 2, 60, QStringLiteral("2") },
        { QString(), 3, 120, QStringLiteral("3") },
        { QStringLiteral("45"), -1, 45, QStringLiteral("9") },
        { QStringLiteral(" 20 "), -1, 20, QStringLiteral("9") },
        { QStringLiteral("   "), -1, 15, QStringLiteral("9") },
        { QStringLiteral("32767"), 1, 32767, QStringLiteral("9") },
    };
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
    lists.load(ListKind::Inbox);
    view.state.filingInterval = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " option " + std::to_string(c.option));
        statuses.clear();
        sawOnInterval = false;
        view.intervalCaption = StartIntervalCaption;
        view.intervalColour = StartIntervalColour;
        view.state.intervalText = c.text;
        view.state.intervalOption = c.option;
        // Seven ticks are counted first. Starting must reset the count to zero and replace the
        // 1000-minute interval.
        countTicks(7);

        commands.FileOrIntervalCommand();

        EXPECT_EQ(intervals.IntervalMinutes(), c.minutes);
        EXPECT_EQ(intervals.ElapsedTicks(), 0);
        EXPECT_EQ(view.intervalCaption, StopIntervalCaption);
        EXPECT_EQ(view.intervalColour, StopIntervalColour);
        // The custom text is stored trimmed, so " 20 " is kept as "20" and "   " as empty.
        EXPECT_EQ(setting(keys::Interval), c.text.trimmed());
        EXPECT_EQ(setting(keys::IntervalOption), c.storedOption);
        EXPECT_TRUE(ranAFiling());
        EXPECT_TRUE(sawOnInterval);
        EXPECT_FALSE(intervals.FilingOnInterval());
    }
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FilingCommandsTest, StopCaptionOnlyTurnsBackToStart)
{
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    view.state.filingInterval = true;
    // With the Stop caption showing, the command only turns interval filing off.
    view.intervalCaption = StopIntervalCaption;
    view.intervalColour = StopIntervalColour;
    countTicks(5);
    view.setGeneralStatusText(QStringLiteral("old"));
    view.setFilingStatus(QStringLiteral("old"));

    commands.FileOrIntervalCommand();

    EXPECT_EQ(view.intervalCaption, StartIntervalCaption);
    EXPECT_EQ(view.intervalColour, StartIntervalColour);
    // The tick count is left at 5, not reset.
    EXPECT_EQ(intervals.ElapsedTicks(), 5);
    // Both status lines are cleared.
    EXPECT_EQ(view.generalStatus(), QString());
    EXPECT_EQ(view.filingStatus(), QString());
    EXPECT_FALSE(ranAFiling());
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
    EXPECT_EQ(setting(keys::Interval), QStringLiteral("<missing>"));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FilingCommandsTest, FilingCommandDuringARunDoesNothing)
{
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    addMessage(QStringLiteral("Store/Sent"), QStringLiteral("Out"));
    int clicks = 0;
    int locationDialogs = 0;
    view.locationDialog = [&](ListKind, const QString&) {
        ++locationDialogs;
        return QStringLiteral("Store/Friends");
    };
    // Replaces the constructor's hook. While a run is going, every filing and location command is
    // tried on each event pass.
    view.eventsLetRun = [&] {
        if (!run.running())
            return;
        ++clicks;
        commands.FileSentItemsMessages();
        commands.FileOrIntervalCommand();
        commands.FileEmailMessages();
        commands.LocateInboxFolder();
        commands.LocateSentItemsFolder();
    };

    commands.FileInboxMessages();

    // clicks shows the hook fired during the run; the checks after it show that each nested
    // command did nothing.
    EXPECT_GT(clicks, 0);
    EXPECT_EQ(locationDialogs, 0);
    EXPECT_EQ(setting(keys::InboxFolder), QStringLiteral("Store/INBOX"));
    EXPECT_EQ(setting(keys::SentItemsFolder), QStringLiteral("Store/Sent"));
    EXPECT_EQ(view.panelOnShow, ListKind::Inbox);
    EXPECT_EQ(
        texts(StatusLine::General).filter(QRegularExpression(QStringLiteral("^Processing "))).size(), 1);
    // The Sent message is still in place, so the nested Sent Items command did not file it.
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Sent")), 1);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 1);
}

TEST_F(FilingCommandsTest, ASettingThatCannotBeWrittenIsToldOnce)
{
    saveRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    // The run writes its log and its undo journal in place: files there already can still be
    // written.
    for (const QString& path : { appFolder.filingLogFile(), appFolder.filingJournalFile() }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The settings file's bytes before the read-only block, or empty if the file does not exist
    // yet; they are compared at the end.
    const QByteArray settingsBefore = [&] {
        QFile file(appFolder.settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    view.state.intervalText = QString();
    // Option 1 with no custom text gives the command interval values to store.
    view.state.intervalOption = 1;
    view.locationDialog = [](ListKind, const QString&) { return QStringLiteral("Store/Friends"); };
    // The current Inbox folder is INBOX before LocateInboxFolder is tried.
    folders.EstablishInbox();

    // Passes only when exactly one information prompt was shown, and its text is the fixed
    // opening, then a reason ReadOnlyFolder accepts as a refusal, then the fixed ending.
    const auto toldOnce = [this]() -> ::testing::AssertionResult {
        if (prompter.shown.size() != 1)
            return ::testing::AssertionFailure() << prompter.shown.size() << " messages";
        const ScriptedPrompter::Shown& told = prompter.shown.first();
        const QString start
            = QStringLiteral("Kestrix could not write ") + appFolder.settingsFile() + QStringLiteral(" (");
        const QString end = QStringLiteral("): the change is not kept.");
        if (told.kind != Info || told.title != AppTitle || !told.text.startsWith(start)
            || !told.text.endsWith(end)
            || !kx::test::ReadOnlyFolder::isRefusal(told.text.mid(start.size()).chopped(end.size())))
            return ::testing::AssertionFailure() << told.text.toStdString();
        return ::testing::AssertionSuccess();
    };
    {
        // The app folder is read-only for the rest of this block.
        const kx::test::ReadOnlyFolder readOnly(appFolder.path());

        // Three interval values to write: one message, and filing goes on with the choices shown.
        commands.FileInboxMessages();
        EXPECT_TRUE(toldOnce());
        EXPECT_TRUE(ranAFiling());
        EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 1);

        // A location that cannot be kept is not used.
        prompter.shown.clear();
        commands.LocateInboxFolder();
        EXPECT_TRUE(toldOnce());
        ASSERT_TRUE(folders.CurrentInboxFolder());
        // The located folder could not be stored, so the current Inbox stays INBOX.
        EXPECT_EQ(folders.CurrentInboxFolder()->Name(), QStringLiteral("INBOX"));
    }
    QFile settings(appFolder.settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // Nothing reached the settings file: it is byte for byte what it was.
    EXPECT_EQ(settings.readAll(), settingsBefore);
}

TEST(FilingCommandsInterval, CustomIntervalText)
{
    // Only plain decimal digits from 1 to 32767 are accepted. Leading zeros are allowed ("00042"
    // is 42), but a sign, a fraction, an exponent, "inf", a suffix or empty text gives no value.
    const QList<QPair<QString, std::optional<qint16>>> cases = {
        { QStringLiteral("15"), 15 },
        { QStringLiteral("1"), 1 },
        { QStringLiteral("32767"), 32767 },
        { QStringLiteral("00042"), 42 },
        { QStringLiteral("+7"), std::nullopt },
        { QStringLiteral("3.5"), std::nullopt },
        { QStringLiteral("0"), std::nullopt },
        { QStringLiteral("-2"), std::nullopt },
        { QStringLiteral("32768"), std::nullopt },
        { QStringLiteral("7min"), std::nullopt },
        { QStringLiteral("1,5"), std::nullopt },
        { QStringLiteral("ten"), std::nullopt },
        { QString(), std::nullopt },
        { QStringLiteral("1e2"), std::nullopt },
        { QStringLiteral("inf"), std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseIntervalMinutes(text), expected) << text.toStdString();
}

// The next run is due at the tick that brings the count to the interval: the timer's next tick,
// then 59 seconds for each tick after it.
TEST(FilingCommandsInterval, TheNextRunIsDueAtTheTickThatReachesTheInterval)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(22, 30, 0));
    // Worked from 22:30:00. At 15 minutes with no ticks and the next tick 59 s away, the run is 15
    // × 59 = 885 s later, at 22:44:45, shown as 10:44 PM. With the next tick 1 s away it is 1 + 14
    // × 59 = 827 s later. After 14 of 15 ticks only the next tick remains, 30 s away. At 120
    // minutes the wait is 7080 s, past midnight.
    const struct
    {
        qint16 minutes;
        int ticksBefore;
        qint64 msToNextTick;
        QDateTime due;
        const char* notice;
    } cases[] = {
        { 15, 0, 59000, now.addSecs(qint64(15) * 59), "Next filing run at 10:44 PM" },
        { 15, 0, 1000, now.addSecs(1 + qint64(14) * 59), "Next filing run at 10:43 PM" },
        { 15, 14, 30000, now.addSecs(30), "Next filing run at 10:30 PM" },
        { 1, 0, 59000, now.addSecs(59), "Next filing run at 10:30 PM" },
        { 60, 0, 59000, now.addSecs(qint64(60) * 59), "Next filing run at 11:29 PM" },
        { 120, 0, 59000, now.addSecs(qint64(120) * 59), "Next filing run at 12:28 AM on Tue 15 Dec" },
    };
    for (const auto& c : cases) {
        IntervalFiling intervals;
        intervals.restore(c.minutes);
        for (int i = 0; i < c.ticksBefore; ++i)
            ASSERT_FALSE(intervals.tick(true));
        // msToNextTick is the time left until the timer's next tick.
        const QDateTime due = intervals.nextRunAt(now, c.msToNextTick);
        EXPECT_EQ(due, c.due) << c.minutes << " minutes, " << c.ticksBefore << " ticks";
        // The notice gives hours and minutes, and here names the day only for the run that falls
        // after midnight.
        EXPECT_EQ(nextRunNotice(due, now), QLatin1String(c.notice));
    }
}
