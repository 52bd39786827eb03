#include "MainWindowFixture.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

namespace kx::test {

namespace {

using ui::frmMain;

// The messages in a folder's cur/ and new/ directories.
int messagesIn(const QString& folderDir)
{
    return int(QDir(folderDir + QStringLiteral("/cur")).entryList(QDir::Files).size()
        + QDir(folderDir + QStringLiteral("/new")).entryList(QDir::Files).size());
}

class WindowFilingTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        settings->setValue(keys::InboxFolder, QStringLiteral("Personal/INBOX"));
        settings->setValue(keys::SentItemsFolder, QStringLiteral("Personal/Sent"));
        FilingRule invoices = makeRule(QStringLiteral("Invoices"), QStringLiteral("Personal/Receipts"));
        invoices.Subject.Condition = 1;
        invoices.Subject.Value = QStringLiteral("Invoice");
        addRule(*database, ListKind::Inbox, invoices, 0);
    }

    void addInbox(int count, const QString& subject)
    {
        for (int i = 0; i < count; ++i) {
            MessageSpec message;
            message.subject = subject + QStringLiteral(" %1").arg(i);
            message.flags = QStringLiteral("S");
            mail.addMessage(QStringLiteral("Personal/INBOX"), message);
        }
    }
};

TEST_F(WindowFilingTest, TheFileMessagesButtonRunsAndShowsTheLogInThePanel)
{
    addInbox(2, QStringLiteral("Invoice"));
    addInbox(1, QStringLiteral("Holiday"));
    frmMain& w = startWindow();

    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->title(),
        QStringLiteral(" Inbox Messages Filed "));
    EXPECT_EQ(lines(ListKind::Inbox),
        QStringList({ QStringLiteral("Alice Sender ~ Invoice 0"),
            QStringLiteral("    Filed In: Personal/Receipts"), QStringLiteral("Alice Sender ~ Invoice 1"),
            QStringLiteral("    Filed In: Personal/Receipts") }));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblGeneralStatus"))
                    ->text()
                    .startsWith(QStringLiteral("Inbox Processing Completed @ ")));
    EXPECT_EQ(
        child<QLabel>(QStringLiteral("lblFilingStatus"))->text(), QStringLiteral("2 Messages Were Filed"));
    EXPECT_EQ(messagesIn(mail.folderDir(QStringLiteral("Personal/Receipts"))), 2);
    EXPECT_EQ(messagesIn(mail.folderDir(QStringLiteral("Personal/INBOX"))), 1);
    // Both display buttons offer the rules again; the cancel entry is gone, the timer runs.
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->text(),
        QStringLiteral("Display Filing Rules"));
    EXPECT_FALSE(child<QAction>(QStringLiteral("mActionsCancel"))->isVisible());
    EXPECT_TRUE(child<QTimer>(QStringLiteral("SecTimer"))->isActive());
    EXPECT_FALSE(w.trayPictureBusy());

    // The log's lines are no rules: Review does nothing, closing stores nothing of them.
    clickLine(ListKind::Inbox, QStringLiteral("Invoice 0"));
    QTest::mouseClick(command(1), Qt::LeftButton);
    EXPECT_TRUE(ruleDialogs.isEmpty());
    w.close();
    EXPECT_EQ(database->listInOrder(ListKind::Inbox).size(), 1);
}

TEST_F(WindowFilingTest, DisplayFilingRulesPutsTheRulesBackAfterARun)
{
    addInbox(1, QStringLiteral("Invoice"));
    startWindow();
    triggerAction(QStringLiteral("mActionsActiveKX"));
    ASSERT_EQ(lines(ListKind::Inbox).size(), 2);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules")), Qt::LeftButton);
    EXPECT_EQ(
        lines(ListKind::Inbox), QStringList({ QStringLiteral("\u00D6-Invoices (S) => Personal/Receipts") }));
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->title().contains(QStringLiteral("When")));
}

TEST_F(WindowFilingTest, ClosingDuringARunStopsItAndClosesWhenItHasEnded)
{
    addInbox(150, QStringLiteral("Invoice"));
    frmMain& w = startWindow();
    int closeAsked = 0;
    bool runningWhenAsked = false;
    QTimer::singleShot(0, &w, [&] {
        ++closeAsked;
        runningWhenAsked = w.filing();
        w.close();
    });
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    EXPECT_EQ(closeAsked, 1);
    EXPECT_TRUE(runningWhenAsked);
    QTRY_VERIFY(!w.isVisible());
    EXPECT_TRUE(w.closeRequested());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblGeneralStatus"))
                    ->text()
                    .startsWith(QStringLiteral("Processing Canceled @ ")));
    // Cancelled in the first phase: nothing moved, nothing lost; the settings were written.
    EXPECT_EQ(messagesIn(mail.folderDir(QStringLiteral("Personal/INBOX"))), 150);
    EXPECT_EQ(messagesIn(mail.folderDir(QStringLiteral("Personal/Receipts"))), 0);
    EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("0"));
}

TEST_F(WindowFilingTest, TheCancelEntryShowsDuringARunAndStopsIt)
{
    addInbox(150, QStringLiteral("Invoice"));
    frmMain& w = startWindow();
    bool cancelShown = false;
    bool busyPicture = false;
    QTimer::singleShot(0, &w, [&] {
        cancelShown = child<QAction>(QStringLiteral("mActionsCancel"))->isVisible();
        busyPicture = w.trayPictureBusy();
        // The rule commands wait while the run reads the lists.
        w.cmdInboxFiling_Click(0);
        triggerAction(QStringLiteral("mActionsCancel"));
    });
    triggerAction(QStringLiteral("mActionsActiveKX"));
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(busyPicture);
    EXPECT_TRUE(ruleDialogs.isEmpty());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblGeneralStatus"))
                    ->text()
                    .startsWith(QStringLiteral("Processing Canceled @ ")));
    EXPECT_EQ(messagesIn(mail.folderDir(QStringLiteral("Personal/Receipts"))), 0);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowFilingTest, NoRulesAsksForAFirstRuleAndRunsNothing)
{
    RawDatabase(AppFolder(appFolder).ruleDatabaseFile()).exec(QStringLiteral("DELETE FROM FilingRules"));
    addInbox(1, QStringLiteral("Invoice"));
    startWindow();
    prompter.answers = { true };
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.at(0).title, QStringLiteral("Filing Rules Required!"));
    EXPECT_EQ(prompter.shown.at(0).text,
        QStringLiteral("There are no Inbox filing rules to apply.  Would you like to create your first Inbox "
                       "filing rule?"));
    ASSERT_EQ(ruleDialogs.size(), 1);
    EXPECT_EQ(ruleDialogs.at(0).mode, QStringLiteral("Add"));
    EXPECT_EQ(messagesIn(mail.folderDir(QStringLiteral("Personal/INBOX"))), 1);
}

} // namespace

} // namespace kx::test
