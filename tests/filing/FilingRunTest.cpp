/*
 * Drives whole filing runs end to end and checks what each leaves behind: the moves on disk, the
 * ordered status lines, the panel's filed lines, the filing log records, the prompts shown and the
 * view's busy state. Each test seeds rules and Maildir messages through FilingHarness, then calls
 * performRun() once or more. A run has two phases: the first checks each message against the rules
 * and writes the log, ending with "N Messages To Be Filed"; the second moves the messages. Tests
 * act in the middle of a run through onStatus and view.eventsLetRun, to cancel, delete a message
 * or start a nested run.
 */
#include "FilingTestHarness.h"
#include "app/AppInfo.h"
#include "filing/FilingLog.h"
#include "mailstore/MessageList.h"

#include <QFile>
#include <QLocale>
#include <QTimer>

using namespace kx;
using kx::test::makeRule;
using kx::test::MessageFields;

namespace {

// Adds to the harness two readers of a run's results: the records written to the filing log and
// the texts on a rule panel.
class FilingRunTest : public kx::test::FilingHarness
{
protected:
    // Reads the log from start to end; next() gives an empty optional at the end. If the file
    // cannot be opened, for example because no pass wrote one, the list comes back empty instead
    // of failing the test here.
    QList<FilingLogRecord> logRecords()
    {
        QList<FilingLogRecord> records;
        FilingLogReader reader(appFolder.filingLogFile());
        if (reader.open()) {
            while (std::optional<FilingLogRecord> record = reader.next())
                records.append(*record);
        }
        return records;
    }
    // Keeps only each line's text, dropping its itemData, so panels can be compared with a plain
    // QStringList.
    QStringList lineTexts(const MemoryRulePanel& p) const
    {
        QStringList result;
        for (const MemoryRulePanel::Line& line : p.lines())
            result.append(line.text);
        return result;
    }
    // An interval run over both folders with the facility on, the Inbox panel on
    // show.
    void setIntervalRun(bool checkInbox, bool checkSentItems)
    {
        // performRun() passes onInterval on every call, so once this is set every later run in the
        // same test is an interval run.
        onInterval = true;
        view.state.filingInterval = true;
        // Index 0 is the Inbox check and index 1 the Sent Items check.
        view.state.intervalCheck[0] = checkInbox;
        view.state.intervalCheck[1] = checkSentItems;
    }
};

// The MockClock reads 15:45:30. formatMediumTime drops the seconds, so every "@ time" status
// compares against this text.
const QString T = QStringLiteral("03:45 PM");

} // namespace

// A German default would group digits with "." and show a 24-hour clock, so these checks prove
// that both formatters ignore QLocale's default.
TEST(FilingRunFormats, TimesAndCountersReadTheSameInEveryLocale)
{
    // Keeps the previous default so it can be put back for later tests. The checks are EXPECTs, so
    // the restore is reached even when one fails.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Seconds are cut, not rounded (15:45:59 gives 03:45). Hour 0 shows as 12 AM and hour 12 as 12
    // PM, the two hours where a plain hour mod 12 would be wrong.
    const QList<QPair<QTime, QString>> times = {
        { QTime(15, 45, 59), QStringLiteral("03:45 PM") },
        { QTime(0, 5), QStringLiteral("12:05 AM") },
        { QTime(12, 0), QStringLiteral("12:00 PM") },
        { QTime(9, 7), QStringLiteral("09:07 AM") },
        { QTime(23, 59), QStringLiteral("11:59 PM") },
    };
    for (const auto& [time, text] : times)
        EXPECT_EQ(formatMediumTime(time), text);
    // A comma goes in every three digits from the right, starting at 1,000. 999 has none.
    const QList<QPair<qint64, QString>> counts = {
        { 0, QStringLiteral("0") },
        { 7, QStringLiteral("7") },
        { 999, QStringLiteral("999") },
        { 1000, QStringLiteral("1,000") },
        { 12345, QStringLiteral("12,345") },
        { 100000, QStringLiteral("100,000") },
        { 1234567, QStringLiteral("1,234,567") },
    };
    for (const auto& [count, text] : counts)
        EXPECT_EQ(formatCount(count), text);
    // The default goes back before the test ends.
    QLocale::setDefault(before);
}

TEST_F(FilingRunTest, InboxRunLogsThenMovesAndReportsEachStep)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Lunch"));
    MessageFields fromBob;
    fromBob.fromName = QStringLiteral("Bob Payer");
    // The other two messages keep the fixture's default sender, which the panel shows as "Alice
    // Sender".
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2"), fromBob);

    bool timerStopped = false, trayBusy = false, cancelShown = false;
    // Called while the run lets events run, so it records the view's state in the middle of the
    // run, to compare with its state afterwards.
    view.eventsLetRun = [&] {
        timerStopped = !view.timerActive;
        trayBusy = view.trayBusy;
        cancelShown = view.cancelVisible;
    };
    performRun();

    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 2);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
    // Each checked message gives a Filing line with running totals: Invoice 1 gives 1/1, Lunch
    // 2/1, Invoice 2 3/2. The completed line follows, then the count from the first phase and then
    // the count from the second.
    EXPECT_EQ(statuses,
        (QList<Status> {
            { StatusLine::General, QStringLiteral("Processing Inbox @ ") + T },
            { StatusLine::Filing, QStringLiteral("1 Checked, 1 Qualified") },
            { StatusLine::Filing, QStringLiteral("2 Checked, 1 Qualified") },
            { StatusLine::Filing, QStringLiteral("3 Checked, 2 Qualified") },
            { StatusLine::General, QStringLiteral("Inbox Processing Completed @ ") + T },
            { StatusLine::Filing, QStringLiteral("2 Messages To Be Filed") },
            { StatusLine::Filing, QStringLiteral("2 Messages Were Filed") },
        }));
    EXPECT_EQ(inboxRules.caption(), QStringLiteral(" Inbox Messages Filed "));
    // Each filed message gives two lines: "sender ~ subject" and the indented target folder.
    EXPECT_EQ(lineTexts(inboxRules),
        (QStringList { QStringLiteral("Alice Sender ~ Invoice 1"),
            QStringLiteral("    Filed In: Store/Invoices"), QStringLiteral("Bob Payer ~ Invoice 2"),
            QStringLiteral("    Filed In: Store/Invoices") }));
    // Filed lines carry 0 as itemData, unlike the rule lines that addRule lists with the rule's
    // id.
    for (const MemoryRulePanel::Line& line : inboxRules.lines())
        EXPECT_EQ(line.itemData, 0);
    EXPECT_EQ(run.CheckedCount(), 3);
    EXPECT_EQ(run.QualifiedCount(), 2);
    EXPECT_EQ(run.FiledCount(), 2);

    const QList<FilingLogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 2);
    // The log names the store of the folder that was walked. Each moved message has its own entry
    // id.
    EXPECT_EQ(records[0].storeId, folders.CurrentInboxFolder()->StoreID());
    EXPECT_EQ(records[0].folderPath, QStringLiteral("Store/Invoices"));
    EXPECT_NE(records[0].entryId, records[1].entryId);

    // Busy while it ran, back to normal after.
    EXPECT_TRUE(timerStopped);
    EXPECT_TRUE(trayBusy);
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(view.timerActive);
    EXPECT_FALSE(view.trayBusy);
    EXPECT_FALSE(view.cancelVisible);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.completedRuns(), 1);
    // A run with nothing wrong asks and tells nothing.
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FilingRunTest, SentItemsRunNamesTheFirstRecipientAndEndsWithTheTimeWhenAsked)
{
    FilingRule toBob = makeRule(QStringLiteral("Bob"), QStringLiteral("Store/Friends"));
    // The rule is given an address condition on Bob's address. Bob is only the second recipient,
    // yet the filed line names the first.
    toBob.Address.Condition = 1;
    toBob.Address.Value = QStringLiteral("bob@example.com");
    addRule(ListKind::SentItems, toBob);
    MessageFields fields;
    fields.to = QStringList { QStringLiteral("Carol First <carol@example.com>"),
        QStringLiteral("Bob <bob@example.com>") };
    addMessage(QStringLiteral("Store/Sent"), QStringLiteral("Plans"), fields);
    // This message stays in the Inbox because only the Sent Items pass runs when that list is
    // displayed and the run is not an interval run.
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Not walked"));
    view.state.displayed = ListKind::SentItems;
    view.state.sentItemsFiling = true;

    performRun();

    EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 1);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
    EXPECT_EQ(sentItemsRules.caption(), QStringLiteral(" Sent Items Messages Filed "));
    EXPECT_EQ(lineTexts(sentItemsRules),
        (QStringList {
            QStringLiteral("Carol First ~ Plans"), QStringLiteral("    Filed In: Store/Friends") }));
    // The Sent Items processing and completed pair is expected twice in this run.
    EXPECT_EQ(texts(StatusLine::General),
        (QStringList { QStringLiteral("Processing Sent Items @ ") + T,
            QStringLiteral("Sent Items Processing Completed @ ") + T,
            QStringLiteral("Processing Sent Items @ ") + T,
            QStringLiteral("Sent Items Processing Completed @ ") + T }));
    EXPECT_EQ(view.filingStatus(), QStringLiteral("1 Messages Were Filed"));
    // value(0) gives a default record when the log is empty, so the comparison fails instead of
    // reading out of range.
    EXPECT_EQ(logRecords().value(0).storeId, folders.CurrentSentItemsFolder()->StoreID());
}

TEST_F(FilingRunTest, MessageDeletedBetweenThePhasesIsSkipped)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    const QString doomed = addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 3"));
    // The "To Be Filed" line comes between the phases. Deleting the file there means the second
    // phase finds the message gone.
    onStatus = [&](StatusLine, const QString& text) {
        if (text.endsWith(QStringLiteral("Messages To Be Filed"))) {
            ASSERT_TRUE(QFile::remove(doomed));
        }
    };

    performRun();

    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 2);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 0);
    // The first phase still counted 3, while only 2 were filed. The vanished message is skipped
    // silently: it gets no panel lines and no prompt.
    EXPECT_TRUE(texts(StatusLine::Filing).contains(QStringLiteral("3 Messages To Be Filed")));
    EXPECT_EQ(view.filingStatus(), QStringLiteral("2 Messages Were Filed"));
    EXPECT_EQ(lineTexts(inboxRules),
        (QStringList { QStringLiteral("Alice Sender ~ Invoice 1"),
            QStringLiteral("    Filed In: Store/Invoices"), QStringLiteral("Alice Sender ~ Invoice 3"),
            QStringLiteral("    Filed In: Store/Invoices") }));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FilingRunTest, APanelThatShowsNoFiledLinesGetsNoneAndTheMovesAreTheSame)
{
    // With filed lines turned off, the caption still changes and the moves are the same as in the
    // test above.
    inboxRules.setShowsFiledLines(false);
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    const QString doomed = addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 3"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Lunch"));
    onStatus = [&](StatusLine, const QString& text) {
        if (text.endsWith(QStringLiteral("Messages To Be Filed"))) {
            ASSERT_TRUE(QFile::remove(doomed));
        }
    };

    performRun();

    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 2);
    // Only Lunch, which matches no rule, is left.
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
    EXPECT_EQ(view.filingStatus(), QStringLiteral("2 Messages Were Filed"));
    EXPECT_EQ(inboxRules.caption(), QStringLiteral(" Inbox Messages Filed "));
    EXPECT_TRUE(inboxRules.lines().isEmpty());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FilingRunTest, UnresolvableTargetsAreToldOncePerFolderWithTheirCountAndNothingMoves)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Nowhere")));
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Report"), QStringLiteral("Store/Gone")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Report 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2"));

    performRun();

    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 3);
    // Each text is three paragraphs separated by blank lines.
    const QString LB2 = LineBreak + LineBreak;
    // One failure per target folder, in the order of the first message that named it. The count
    // picks the wording: 2 takes "messages" and "They were left", 1 takes "message" and "It was
    // left".
    const QStringList expected {
        QStringLiteral("2 Inbox messages could not be filed in Store/Nowhere.") + LB2
            + FolderPaths::targetMissingReason() + LB2 + QStringLiteral("They were left where they were."),
        QStringLiteral("1 Inbox message could not be filed in Store/Gone.") + LB2
            + FolderPaths::targetMissingReason() + LB2 + QStringLiteral("It was left where it was."),
    };
    // The session keeps the same texts that the prompter showed, in the same order.
    EXPECT_EQ(session.failures().texts(), expected);
    ASSERT_EQ(prompter.shown.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(prompter.shown[i].text, expected[i]);
        EXPECT_EQ(prompter.shown[i].title, AppTitle);
    }
    for (const Failure& failure : session.failures().told())
        EXPECT_EQ(failure.kind, FailureKind::FolderNotFound);
    EXPECT_EQ(view.filingStatus(), QStringLiteral("0 Messages Were Filed"));
    // The lines of a record stay although its move failed.
    EXPECT_EQ(inboxRules.count(), 6);
    EXPECT_TRUE(view.timerActive);
}

TEST_F(FilingRunTest, CancelDuringTheFirstPhaseEndsTheRunAtOnce)
{
    struct Case
    {
        const char* name;
        std::function<bool(const Status&)> cancelAfter; // the status after which the cancel is clicked
    };
    // Each case cancels at a different point of the first phase, on a fixture that carries its
    // messages and rules over from the case before.
    const QList<Case> cases = {
        // Clicked while the Inbox was established: stops after the first rule
        // that misses.
        { "while establishing",
            [](const Status& s) { return s.second.startsWith(QStringLiteral("Processing Inbox")); } },
        { "after the first message",
            [](const Status& s) { return s.second.startsWith(QStringLiteral("1 Checked")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Statuses and panels are reset for each case. The messages left in the Inbox by the case
        // before are not removed, hence inboxBefore.
        statuses.clear();
        inboxRules.clear();
        sentItemsRules.clear();
        // Listed first, it matches nothing, so it is the rule that misses in the first case.
        addRule(ListKind::Inbox, subjectRule(QStringLiteral("Never"), QStringLiteral("Store/Friends")));
        addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
        // If the Sent Items pass ran at all, this rule would move "Sent one" to Friends. The
        // checks below show that it does not run.
        addRule(ListKind::SentItems, makeRule(QStringLiteral("All"), QStringLiteral("Store/Friends")));
        const int inboxBefore = messagesIn(QStringLiteral("Store/INBOX"));
        for (int i = 0; i < 3; ++i)
            addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice"));
        addMessage(QStringLiteral("Store/Sent"), QStringLiteral("Sent one"));
        setIntervalRun(true, true);
        // Captures c by reference, so it only lives for this case. It is cleared right after the
        // run so that the final run is not cancelled.
        onStatus = [&](StatusLine line, const QString& text) {
            if (c.cancelAfter({ line, text }))
                run.requestCancel();
        };

        performRun();
        onStatus = nullptr;

        // All three new messages are still in the Inbox.
        EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), inboxBefore + 3);
        EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 0);
        EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 0);
        EXPECT_EQ(view.generalStatus(), QStringLiteral("Processing Canceled @ ") + T);
        for (const Status& status : statuses) {
            EXPECT_FALSE(status.second.contains(QStringLiteral("Sent Items")));
            EXPECT_FALSE(status.second.contains(QStringLiteral("To Be Filed")));
        }
        // The timer runs again; the busy picture and the cancel item go with the run, while
        // the request stays until the next run starts.
        EXPECT_TRUE(view.timerActive);
        EXPECT_FALSE(view.trayBusy);
        EXPECT_FALSE(view.cancelVisible);
        // The request stays set after the run has ended. Only the next run clears it.
        EXPECT_TRUE(run.FilingCancelRequested());
        EXPECT_FALSE(run.running());
        // A cancelled run is not counted as completed.
        EXPECT_EQ(run.completedRuns(), 0);
    }

    // The next run clears the request and ends normally.
    performRun();
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 6);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 2);
    EXPECT_FALSE(run.FilingCancelRequested());
    EXPECT_EQ(run.completedRuns(), 1);
    EXPECT_FALSE(view.trayBusy);
    EXPECT_FALSE(view.cancelVisible);
}

TEST_F(FilingRunTest, EventsRunWhileALargeInboxIsListedAndACancelThereMovesNothing)
{
    addRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Invoices")));
    // Two listing steps plus 5 more, so listing the Inbox takes at least three steps and lets
    // events run between them.
    const int count = int(mail::detail::ListingStep) * 2 + 5;
    for (int i = 0; i < count; ++i)
        addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Message ") + QString::number(i));
    // Before the first message is checked, events run once when the Inbox is established and
    // then while its messages are listed.
    int beforeFirstCheck = 0;
    // The first call comes while the Inbox is established and the second during listing. The
    // cancel is asked for on the second.
    view.eventsLetRun = [&] {
        if (run.CheckedCount() == 0 && ++beforeFirstCheck == 2)
            run.requestCancel();
    };

    performRun();

    // At least one more call comes after the one that asked for the cancel.
    EXPECT_GE(beforeFirstCheck, 3);
    EXPECT_EQ(view.generalStatus(), QStringLiteral("Processing Canceled @ ") + T);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), count);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 0);
    // At most one message is checked before the cancel is acted on.
    EXPECT_LE(run.CheckedCount(), 1);
}

// A run over both folders: each pass creates the log anew, an empty folder
// writes none.
TEST_F(FilingRunTest, LogOfARunOverBothFoldersHoldsTheLastPassThatFoundMessages)
{
    struct Case
    {
        const char* name;
        bool inboxMessage;
        bool sentMessage;
        QString loggedFolder;
        QStringList emptyTexts;
    };
    const QList<Case> cases = {
        { "both hold messages", true, true, QStringLiteral("Store/Friends"), {} },
        { "empty Sent Items", true, false, QStringLiteral("Store/Invoices"),
            { QStringLiteral("There were no Sent Items Messages Found!"),
                QStringLiteral("You may wish to check your Sent Items location.") } },
        { "empty Inbox", false, true, QStringLiteral("Store/Friends"),
            { QStringLiteral("There were no Inbox Messages Found!"),
                QStringLiteral("You may wish to check your Inbox location.") } },
    };
    // The rules are added once, outside the loop. Each case moves out every message it added, so
    // the next case starts with both folders empty.
    addRule(ListKind::Inbox, makeRule(QStringLiteral("All In"), QStringLiteral("Store/Invoices")));
    addRule(ListKind::SentItems, makeRule(QStringLiteral("All Sent"), QStringLiteral("Store/Friends")));
    // The rule lines as they are before any run, to show that interval runs leave the panel alone.
    const QList<MemoryRulePanel::Line> ruleLines = inboxRules.lines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        if (c.inboxMessage)
            addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("In"));
        if (c.sentMessage)
            addMessage(QStringLiteral("Store/Sent"), QStringLiteral("Out"));
        // The Inbox panel is on show with "Check Inbox" clear: the Inbox is filed
        // all the same.
        setIntervalRun(false, true);

        performRun();

        const QList<FilingLogRecord> records = logRecords();
        // Each pass creates the log anew and a pass over an empty folder writes none. So the
        // single record comes from the last pass that found messages, which is the Inbox pass when
        // Sent Items is empty.
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].folderPath, c.loggedFolder);
        EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 0);
        EXPECT_EQ(messagesIn(QStringLiteral("Store/Sent")), 0);
        // The empty-folder notice may land on either status line.
        for (const QString& text : c.emptyTexts)
            EXPECT_TRUE(
                texts(StatusLine::General).contains(text) || texts(StatusLine::Filing).contains(text));
        EXPECT_TRUE(texts(StatusLine::General).contains(QStringLiteral("Processing Sent Items @ ") + T));
        // With the interval facility on the rule lists are left as they are.
        EXPECT_EQ(inboxRules.count(), ruleLines.size());
        EXPECT_EQ(inboxRules.text(0), ruleLines[0].text);
        // The caption is never set, unlike in runs that are not interval runs.
        EXPECT_EQ(inboxRules.caption(), QString());
    }
}

TEST_F(FilingRunTest, NoMessageQualifiesStillReplacesTheListOnShow)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Lunch"));
    MessageFields unread;
    // The read filter's defaults offer an unread message to no rule, so it is checked but never
    // qualifies.
    unread.inNew = true; // unread: the read filter's defaults offer it to no rule
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice unread"), unread);

    performRun();

    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 2);
    EXPECT_TRUE(texts(StatusLine::Filing).contains(QStringLiteral("2 Checked, 0 Qualified")));
    EXPECT_TRUE(texts(StatusLine::Filing).contains(QStringLiteral("0 Messages To Be Filed")));
    EXPECT_EQ(view.filingStatus(), QStringLiteral("0 Messages Were Filed"));
    // The rule line is gone: the list on show is replaced even though no message was filed.
    EXPECT_EQ(inboxRules.count(), 0);
    EXPECT_EQ(inboxRules.caption(), QStringLiteral(" Inbox Messages Filed "));
    // Nothing qualified, so no log was written.
    EXPECT_TRUE(logRecords().isEmpty());
}

TEST_F(FilingRunTest, IntervalPassWhoseFolderIsMissingIsLeftOut)
{
    // The setting points to a folder the harness never creates.
    setSetting(keys::InboxFolder, QStringLiteral("Store/Gone"));
    addRule(ListKind::SentItems, makeRule(QStringLiteral("All Sent"), QStringLiteral("Store/Friends")));
    addMessage(QStringLiteral("Store/Sent"), QStringLiteral("Out"));
    setIntervalRun(true, true);

    performRun();

    // The missing Inbox is told once. That pass ends as "Stopped", and the Sent Items pass still
    // runs and files.
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].text, FolderPaths::inboxNotFoundMessage(QStringLiteral("Store/Gone")));
    EXPECT_EQ(texts(StatusLine::General),
        (QStringList { QStringLiteral("Processing Inbox @ ") + T,
            QStringLiteral("Inbox Processing Stopped @ ") + T, QStringLiteral("Processing Sent Items @ ") + T,
            QStringLiteral("Sent Items Processing Completed @ ") + T }));
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Friends")), 1);
    EXPECT_TRUE(view.timerActive);
}

TEST_F(FilingRunTest, NoRunStartsInsideARun)
{
    addRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Two"));
    int nested = 0;
    bool timerStoppedAfterNested = true;
    view.eventsLetRun = [&] {
        ++nested;
        // The nested call must return without starting anything. The timer must still be stopped
        // afterwards, so the outer run still owns it.
        performRun();
        timerStoppedAfterNested = timerStoppedAfterNested && !view.timerActive;
    };

    performRun();

    EXPECT_GT(nested, 0);
    EXPECT_TRUE(timerStoppedAfterNested);
    // Only the outer run ever began the Inbox pass.
    EXPECT_EQ(texts(StatusLine::General).count(QStringLiteral("Processing Inbox @ ") + T), 1);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 2);
    EXPECT_TRUE(view.timerActive);
}

TEST_F(FilingRunTest, DatabaseThatCannotBeOpenedEndsTheRunCleanly)
{
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    // The Database folder lives under the test's home directory.
    const QString dbFolder = home.filePath(QStringLiteral("Database"));
    QDir(dbFolder).removeRecursively();
    QFile blocker(dbFolder); // a file where the Database folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    performRun();

    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].title, AppTitle);
    EXPECT_FALSE(prompter.shown[0].text.isEmpty());
    // The run ends before any status line is set, and the view is left idle.
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
    EXPECT_TRUE(view.timerActive);
    EXPECT_FALSE(view.trayBusy);
    EXPECT_FALSE(view.cancelVisible);
    EXPECT_FALSE(run.running());
    // A run that could not open the database does not count as completed.
    EXPECT_EQ(run.completedRuns(), 0);
}

// The Inbox folder stays in hand from run to run; each run still sees the
// folder as it is then.
TEST_F(FilingRunTest, LaterRunSeesTheFolderAsItIsThen)
{
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 1"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Lunch"));
    performRun();
    ASSERT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 1);

    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 2"));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Invoice 3"));
    // The first run replaced the panel's rule line with filed lines, so the rule is listed again
    // before the second run.
    inboxRules.clear();
    addRule(ListKind::Inbox, subjectRule(QStringLiteral("Invoice"), QStringLiteral("Store/Invoices")));
    statuses.clear();
    performRun();

    // Invoice 1 has already gone, so 3 are checked (Lunch, Invoice 2, Invoice 3) and 2 filed.
    EXPECT_EQ(run.CheckedCount(), 3);
    EXPECT_EQ(run.FiledCount(), 2);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 3);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
}

// The run lets the window's events run: a cancel click queued in the event loop is seen.
TEST_F(FilingRunTest, CancelQueuedInTheEventLoopIsHandledDuringTheRun)
{
    addRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Invoices")));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    // A zero-delay timer fires only when the event loop runs, so it can only be seen if the run
    // itself lets events run.
    QTimer::singleShot(0, [this] { run.requestCancel(); });

    performRun();

    EXPECT_EQ(view.generalStatus(), QStringLiteral("Processing Canceled @ ") + T);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 1);
}

// The Inbox folder in hand went away for a while: the look-up failed and was reported. Once it is
// back, a timer-started run finds it in hand again and files it, though the failure is still on
// record from before.
TEST_F(FilingRunTest, FolderInHandThatCameBackIsFiledByAnIntervalRun)
{
    addRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Invoices")));
    // Puts the Inbox folder in hand first, so the later look-up uses the folder already held.
    folders.EstablishInbox();
    ASSERT_FALSE(folders.InboxNotFound());
    const QString inboxDir = mail.folderDir(QStringLiteral("Store/INBOX"));
    const QString awayDir = inboxDir + QStringLiteral(".away");
    // With the folder gone, the look-up fails and reports it. The prompts that causes are cleared
    // at 523.
    ASSERT_TRUE(QDir().rename(inboxDir, awayDir));
    folders.EstablishInbox();
    ASSERT_TRUE(folders.InboxNotFound());
    ASSERT_TRUE(QDir().rename(awayDir, inboxDir));
    addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("One"));
    prompter.shown.clear();
    setIntervalRun(true, false);

    performRun();

    // The failure still on record is not told again.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(run.CheckedCount(), 1);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 1);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 0);
}

// A filing log that cannot be written whole is never acted on: the failure is told at once, in the
// first phase or when the log is closed, and every message stays in the Inbox.
TEST_F(FilingRunTest, FilingLogThatFailsPartWayIsToldAndMovesNothing)
{
    addRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Invoices")));
    // Some 22 KB of records: more than the file's write buffer takes at once.
    for (int i = 0; i < 300; ++i)
        addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Message %1").arg(i));
    // 0 and 5,000: the disk is full when the buffer is first written, during the first phase;
    // 20,000: the first buffer reaches the file and the rest fails when the log is closed.
    for (const qint64 capacity : { qint64(0), qint64(5000), qint64(20000) }) {
        SCOPED_TRACE(capacity);
        // openLog reads this at each run when the log is opened, so each capacity applies only to
        // the performRun below.
        logFailsAfter = capacity;
        prompter.shown.clear();
        // The count before the run, to show that a failed pass is not counted as completed.
        const int completed = run.completedRuns();

        performRun();

        ASSERT_EQ(prompter.shown.size(), 1);
        // The message starts with the path of the log and ends by saying that nothing was moved.
        EXPECT_TRUE(prompter.shown[0].text.startsWith(QStringLiteral("The filing log ")
            + appFolder.filingLogFile() + QStringLiteral(" could not be written.")));
        EXPECT_TRUE(
            prompter.shown[0].text.endsWith(QStringLiteral("No Inbox message was moved by this pass.")));
        EXPECT_EQ(run.completedRuns(), completed);
        EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 300);
        EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 0);
        EXPECT_TRUE(view.timerActive);
        EXPECT_FALSE(run.running());
    }
    // -1 puts back a plain file. The next run then files all 300 messages without a prompt.
    logFailsAfter = -1;
    prompter.shown.clear();
    performRun();
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 300);
}

// The second phase lets the window's events run between moves: a cancel there stops before the
// next move, and the messages not yet moved stay where they are, each in one folder.
TEST_F(FilingRunTest, CancelDuringTheSecondPhaseStopsBeforeTheNextMove)
{
    addRule(ListKind::Inbox, makeRule(QStringLiteral("All"), QStringLiteral("Store/Invoices")));
    for (int i = 0; i < 5; ++i)
        addMessage(QStringLiteral("Store/INBOX"), QStringLiteral("Message %1").arg(i));
    // Events during the first phase do nothing. The cancel hook is only put in place once the
    // first phase has reported 5 messages to be filed.
    onStatus = [this](StatusLine line, const QString& text) {
        if (line == StatusLine::Filing && text == QStringLiteral("5 Messages To Be Filed")) {
            view.eventsLetRun = [this] {
                // The cancel is asked for once exactly two moves have been made.
                if (messagesIn(QStringLiteral("Store/Invoices")) == 2)
                    run.requestCancel();
            };
        }
    };

    performRun();

    EXPECT_EQ(view.generalStatus(), QStringLiteral("Processing Canceled @ ") + T);
    EXPECT_EQ(messagesIn(QStringLiteral("Store/Invoices")), 2);
    // 2 moved and 3 left make 5, so no message is lost or counted twice.
    EXPECT_EQ(messagesIn(QStringLiteral("Store/INBOX")), 3);
    EXPECT_EQ(run.completedRuns(), 0);
}
