/*
 * Drives the main window's start-up and close through the MainWindowTest fixture: first layout and
 * centring, restoring and clamping stored geometry, a maximized start, the settings written on
 * close, and the launch path's single-instance lock and mail-root question. Geometry is stored in
 * twips: 15 per pixel at 96 DPI and 7.5 at 192, so each expected stored number is a pixel count
 * times that factor. Most tests seed settings or rules before startWindow, then read widgets by
 * object name and stored keys after close. The launch tests call launchMainWindow with a
 * LaunchContext whose callbacks record what was chosen and stored.
 */
#include "MainWindowFixture.h"
#include "app/AppInfo.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "support/ReadOnlyFolder.h"
#include "ui/main/MainWindowStart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>

namespace kx::test {

namespace {

using ui::frmMain;

TEST_F(MainWindowTest, StartsWithoutSettingsCentredAtDesignSizeWithTheInboxPanel)
{
    addStandardRules();
    frmMain& w = startWindow();

    // With no stored geometry the window is not maximized and sits centred: its left is half the
    // screen width less half its own width.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestrix v2.00"));
    EXPECT_FALSE(w.isMaximized());
    // The inner area is 11445 by 8295 twips: 763 by 553 pixels at 96 DPI.
    EXPECT_EQ(w.centralWidget()->width(), 763);
    EXPECT_EQ(w.centralWidget()->height(), 553);
    const QRect screen = w.screen()->geometry();
    EXPECT_EQ(w.pos().x(), screen.width() / 2 - w.width() / 2);
    EXPECT_EQ(w.pos().y(), screen.height() / 2 - w.height() / 2);

    // Only the Inbox panel and its rule menu are visible at start; the Sent Items ones are hidden.
    // The counts in the menu titles match the three Inbox and two Sent Items rules that
    // addStandardRules adds.
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->isVisible());
    EXPECT_FALSE(child<QGroupBox>(QStringLiteral("fmeSentItems"))->isVisible());
    EXPECT_TRUE(child<QMenu>(QStringLiteral("mInboxFilingRules"))->menuAction()->isVisible());
    EXPECT_FALSE(child<QMenu>(QStringLiteral("mSentItemsFilingRules"))->menuAction()->isVisible());
    EXPECT_EQ(child<QMenu>(QStringLiteral("mInboxFilingRules"))->title(),
        QStringLiteral("&Inbox Filing Rules (3)"));
    EXPECT_EQ(child<QMenu>(QStringLiteral("mSentItemsFilingRules"))->title(),
        QStringLiteral("&Sent Items Filing Rules (2)"));
    EXPECT_EQ(child<QAction>(QStringLiteral("mDisplayRules"))->text(),
        QStringLiteral("Display Sent Items Filing Rules"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->text(),
        QStringLiteral("Filing Rules Displayed"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules"))->text(),
        QStringLiteral("Display Filing Rules"));
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->hasFocus());

    // The interval facility is off, with the start-up caption (two blanks before the last word).
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("chkFilingInterval"))->isChecked());
    EXPECT_EQ(child<QGroupBox>(QStringLiteral("fmeTiming"))->title(),
        QStringLiteral("     'File On Time Interval' Facility  Disabled"));
    EXPECT_TRUE(command(12)->isHidden());
    EXPECT_EQ(command(12)->text(), QStringLiteral("File Inbox Messages"));
    // Defaults of the settings: the hidden Inbox choice ticked, 'Read' ticked, 'Unread' clear.
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("chkInboxFiling"))->isChecked());
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("chkSentItemsFiling"))->isChecked());
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("chkFileReadMessages"))->isChecked());
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("chkFileUnreadMessages"))->isChecked());

    // Both lists loaded with nothing selected; the welcome frames hidden by the first load.
    EXPECT_EQ(lines(ListKind::Inbox).size(), 3);
    EXPECT_EQ(lines(ListKind::SentItems).size(), 2);
    // Row 1 of the Inbox list holds the stored line with its leading prefix intact.
    EXPECT_TRUE(lines(ListKind::Inbox).at(1).startsWith(QStringLiteral("\u00D8-Dormant")));
    EXPECT_EQ(list(ListKind::Inbox)->selectedItems().size(), 0);
    // -1 means no Inbox rule is selected, matching the empty selection in the list.
    EXPECT_EQ(w.ruleLists().SelectedInboxRuleID, -1);
    EXPECT_TRUE(child<QWidget>(QStringLiteral("fmeWelcome(0)"))->isHidden());

    // At its design size start-up's layout changes nothing and writes nothing; nothing was asked.
    EXPECT_EQ(stored(keys::ScreenWidth), QString());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(MainWindowTest, AnEmptyDatabaseLeavesTheWelcomeFramesShown)
{
    // Without addStandardRules the database has no rules, so the first load never hides the
    // welcome frame and the menu counts 0.
    startWindow();
    EXPECT_FALSE(child<QWidget>(QStringLiteral("fmeWelcome(0)"))->isHidden());
    EXPECT_EQ(child<QMenu>(QStringLiteral("mInboxFilingRules"))->title(),
        QStringLiteral("&Inbox Filing Rules (0)"));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("lblwelcome(0)"))
                    ->text()
                    .contains(QStringLiteral("within your mail program.  By defining")));
}

TEST_F(MainWindowTest, RestoresStoredGeometry)
{
    // A size that fits the test screen (800 by 600), so that the place is kept as stored.
    settings->setValue(keys::ScreenLeft, QStringLiteral("150"));
    // Left 150 twips becomes 150 / 15 = 10 pixels. Width 11700 and height 8700 become 780 by 580
    // pixels.
    settings->setValue(keys::ScreenTop, QStringLiteral("0")); // counts as not stored: centred
    settings->setValue(keys::ScreenWidth, QStringLiteral("11700"));
    settings->setValue(keys::ScreenHeight, QStringLiteral("8700"));
    frmMain& w = startWindow();

    EXPECT_EQ(w.pos().x(), 10);
    EXPECT_EQ(w.width(), 780);
    EXPECT_EQ(w.height(), 580);
    // The top was centred with the size before the stored one was applied, then kept on the screen.
    const int designHeight = qRound(w.minimumHeightTwips() / 15.0);
    const QRect available = w.screen()->availableGeometry();
    // The top is the centred design-size position, pulled up if needed so that the 580-pixel
    // window ends at the available area's bottom.
    EXPECT_EQ(w.pos().y(),
        std::min(w.screen()->geometry().height() / 2 - designHeight / 2, available.bottom() + 1 - 580));
    // The layout followed the stored size.
    EXPECT_FLOAT_EQ(w.twips(QStringLiteral("fmeInboxFiling")).width, 11355 + 1005.0f - 750.0f);
    EXPECT_FLOAT_EQ(
        w.twips(QStringLiteral("lstInboxRules")).height, 5200.0f + float(8700 - w.minimumHeightTwips()));
}

TEST_F(MainWindowTest, AStoredPlaceOffTheScreenIsBroughtBackAndStoredAsShown)
{
    // A place stored at a scale of 2 on a larger screen: far right and below.
    settings->setValue(keys::ScreenLeft, QStringLiteral("60000"));
    // 60000 and 45000 twips are 4000 and 3000 pixels, far past the test screen, so the window must
    // be moved back onto it.
    settings->setValue(keys::ScreenTop, QStringLiteral("45000"));
    frmMain& w = startWindow();
    const QRect available = w.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(QRect(w.pos(), w.size())))
        << w.pos().x() << "," << w.pos().y() << " " << w.width() << "x" << w.height();
    const QPoint shown = w.pos();
    w.close();
    // Closing stores the shown position back in twips (pixels × 15), not the stored value read at
    // start.
    EXPECT_EQ(stored(keys::ScreenLeft), QString::number(shown.x() * 15));
    EXPECT_EQ(stored(keys::ScreenTop), QString::number(shown.y() * 15));
}

TEST_F(MainWindowTest, StartsMaximizedForScreenStateTwoAndLaysTheControlsOut)
{
    settings->setValue(keys::ScreenState, QStringLiteral("2"));
    // With state 2 the window starts maximized, and the stored width is not used for its size.
    settings->setValue(keys::ScreenWidth, QStringLiteral("9000")); // not applied
    frmMain& w = startWindow();

    QTRY_VERIFY(w.isMaximized());
    // dW is how far the maximized outer width exceeds the minimum width in twips. The frame widens
    // by dW and the button at 8910 moves right by dW.
    const double dW = w.outerWidthTwips() - w.minimumWidthTwips();
    EXPECT_GT(dW, 0);
    // QTRY_COMPARE waits, since the maximized size can arrive after start-up has returned.
    QTRY_COMPARE(double(w.twips(QStringLiteral("fmeInboxFiling")).width), 11355 + dW);
    EXPECT_DOUBLE_EQ(double(w.twips(QStringLiteral("cmdInboxFiling(0)")).left), 8910 + dW);

    w.close();
    EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("2"));
}

TEST_F(MainWindowTest, WritesTheSettingsFileOnClosing)
{
    addStandardRules();
    frmMain& w = startWindow();
    child<QCheckBox>(QStringLiteral("chkFileUnreadMessages"))->setChecked(true);
    child<QCheckBox>(QStringLiteral("chkFileReadMessages"))->setChecked(false);
    child<QCheckBox>(QStringLiteral("chkIntervalChoice(1)"))->setChecked(true);
    // Reorder: the last Inbox rule to the top, then close.
    clickLine(ListKind::Inbox, QStringLiteral("Everything"));
    // The interval combo is changed here, yet the Interval key stays empty below, because closing
    // does not write it.
    child<QComboBox>(QStringLiteral("cboTimes(1)"))->setCurrentText(QStringLiteral("5"));
    QTest::mouseClick(command(2), Qt::LeftButton);
    w.move(300, 200);
    w.close();

    // move(300, 200) is stored as 300 × 15 = 4500 and 200 × 15 = 3000 twips.
    EXPECT_EQ(stored(keys::ScreenLeft), QStringLiteral("4500"));
    EXPECT_EQ(stored(keys::ScreenTop), QStringLiteral("3000"));
    EXPECT_EQ(stored(keys::ScreenWidth), QString::number(qRound(w.width() * 15.0)));
    EXPECT_EQ(stored(keys::ScreenHeight), QString::number(qRound(w.height() * 15.0)));
    EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("0"));
    EXPECT_EQ(stored(keys::InboxFilingChoice), QStringLiteral("1"));
    EXPECT_EQ(stored(keys::SentItemsFilingChoice), QStringLiteral("0"));
    EXPECT_EQ(stored(keys::FilingIntervalChoice), QStringLiteral("0"));
    EXPECT_EQ(stored(keys::FileUnreadMessages), QStringLiteral("1"));
    EXPECT_EQ(stored(keys::FileReadMessages), QStringLiteral("0"));
    EXPECT_EQ(stored(keys::CheckInboxInterval), QStringLiteral("0"));
    // The ticked "chkIntervalChoice(1)" is stored as CheckSentItemsInterval 1 and
    // CheckInboxInterval 0.
    EXPECT_EQ(stored(keys::CheckSentItemsInterval), QStringLiteral("1"));
    EXPECT_EQ(stored(keys::HideSentItemsPanel), QStringLiteral("No"));
    // Interval and IntervalOption are not written at closing.
    EXPECT_EQ(stored(keys::Interval), QString());
    EXPECT_EQ(stored(keys::IntervalOption), QString());

    const QList<FilingRule> order = database->listInOrder(ListKind::Inbox);
    ASSERT_EQ(order.size(), 3);
    // lastId, the moved rule, now comes first, and receiptsId follows it.
    EXPECT_EQ(order.at(0).FilingRuleID, lastId);
    EXPECT_EQ(order.at(1).FilingRuleID, receiptsId);
}

TEST_F(MainWindowTest, ClosingWhileMinimizedLeavesTheStoredGeometry)
{
    frmMain& w = startWindow();
    const QString width = stored(keys::ScreenWidth);
    settings->setValue(keys::ScreenLeft, QStringLiteral("777"));
    // QTRY_VERIFY waits for the window to report the minimized state before close is called.
    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());
    w.close();
    // A minimized close leaves every geometry key as it was, including the 777 written directly.
    // ScreenState stays empty, so no geometry key was written.
    EXPECT_EQ(stored(keys::ScreenLeft), QStringLiteral("777"));
    EXPECT_EQ(stored(keys::ScreenWidth), width);
    EXPECT_EQ(stored(keys::ScreenState), QString());
}

TEST_F(MainWindowTest, ClosingOverAFolderThatTakesNoWritesTellsItOnce)
{
    frmMain& w = startWindow();
    // Values the window will write back otherwise, so that closing has something to keep.
    settings->setValue(keys::HideSentItemsPanel, QStringLiteral("Perhaps"));
    // These values differ from what the window would write, so unchanged values afterwards show
    // that nothing was written.
    settings->setValue(keys::ScreenLeft, QStringLiteral("777"));
    prompter.shown.clear();
    {
        // readOnly is scoped so that the folder is read-only only while close runs.
        const ReadOnlyFolder readOnly(appFolder);
        w.close();
    }
    // Exactly one message is shown, even though several settings fail to be written.
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().title, AppTitle);
    EXPECT_TRUE(prompter.shown.first().text.startsWith(
        QStringLiteral("Kestrix could not write ") + AppFolder(appFolder).settingsFile()))
        << prompter.shown.first().text.toStdString();
    EXPECT_EQ(stored(keys::HideSentItemsPanel), QStringLiteral("Perhaps"));
    EXPECT_EQ(stored(keys::ScreenLeft), QStringLiteral("777"));
}

TEST_F(MainWindowTest, ASecondLaunchShowsTheMessageAndLeavesTheFirstAsItWas)
{
    // The first instance holds the lock on the app folder for as long as this object lives.
    auto first = std::make_unique<SingleInstanceLock>(AppFolder(appFolder));
    ASSERT_TRUE(first->tryLock());

    QList<Failure> notices;
    ui::LaunchContext context;
    context.appFolder = appFolder;
    context.mailRoot = mail.root();
    context.prompter = &prompter;
    context.tellFailure = [&notices](const Failure& failure) { notices << failure; };
    // While the lock is held, launching returns null and reports one Locked failure through
    // tellFailure, not through the prompter.
    EXPECT_EQ(ui::launchMainWindow(context), nullptr);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].kind, FailureKind::Locked);
    EXPECT_EQ(notices[0].text,
        QStringLiteral("Kestrix v2.00 is already running on your system ... we will terminate this "
                       "launch request."));
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_TRUE(first->isLocked());
    // The refused launch neither disturbs the first instance's lock nor creates Kestrix.rst.
    EXPECT_FALSE(QFile::exists(appFolder + QStringLiteral("/Kestrix.rst")));

    // Once the first instance has ended, a launch goes ahead.
    first.reset();
    // After first.reset() the lock is free, and the same context now launches a window with no
    // further failure.
    auto launched = ui::launchMainWindow(context);
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->window->objectName(), QStringLiteral("frmMain"));
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(MainWindowTest, AsksForTheMailRootWhenNoneCanBeFound)
{
    const QString question = QStringLiteral("Kestrix could not find your mail folders ... would you like to "
                                            "choose the folder that holds them now?");
    QTemporaryDir empty;
    struct Case
    {
        const char* what;
        bool answer;
        QString chosen;
        bool launches;
    };
    // Each case gives the Yes/No answer to the question, the folder the chooser returns, and
    // whether the launch goes ahead. An empty chosen string stands for a cancelled chooser.
    const QList<Case> cases {
        { "No", false, QString(), false },
        { "Yes, chooser cancelled", true, QString(), false },
        { "Yes, a folder without mail folders", true, empty.path(), false },
        { "Yes, the mail root", true, mail.root(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompter.shown.clear();
        // One scripted answer per case, so the launch may ask only one question.
        prompter.answers = { c.answer };
        QStringList storedRoots;
        bool chooserOpened = false;
        ui::LaunchContext context;
        context.appFolder = appFolder;
        context.mailRoot = QString();
        context.prompter = &prompter;
        context.chooseMailRoot = [&] {
            chooserOpened = true;
            return c.chosen;
        };
        context.storeMailRoot = [&storedRoots](const QString& root) {
            storedRoots << root;
            return true;
        };
        auto launched = ui::launchMainWindow(context);
        EXPECT_EQ(launched != nullptr, c.launches);
        ASSERT_EQ(prompter.shown.size(), 1);
        EXPECT_EQ(prompter.shown.at(0).kind, ScriptedPrompter::Kind::Question);
        EXPECT_EQ(prompter.shown.at(0).text, question);
        EXPECT_EQ(prompter.shown.at(0).title, QStringLiteral("Kestrix v2.00"));
        // The chooser opens only after a Yes. The root is stored only when the chosen folder holds
        // mail folders and the launch goes ahead.
        EXPECT_EQ(chooserOpened, c.answer);
        EXPECT_EQ(storedRoots, c.launches ? QStringList { mail.root() } : QStringList {});
        EXPECT_FALSE(QFile::exists(appFolder + QStringLiteral("/Kestrix.rst")));
    }
}

TEST_F(MainWindowTest, ATwiceAsDenseScreenGivesTwiceThePixelsAndTheSameTwips)
{
    // At 192 DPI each twip is 1/7.5 pixel, so the 763 by 553 design area doubles to 1526 by 1106.
    frmMain& w = startWindow(192);
    EXPECT_EQ(w.centralWidget()->width(), 1526);
    EXPECT_EQ(w.centralWidget()->height(), 1106);
    EXPECT_EQ(child<QWidget>(QStringLiteral("cmdInboxFiling(0)"))->geometry(), QRect(1188, 749, 306, 42));
    w.move(100, 50);
    w.close();
    // move(100, 50) stores 100 × 7.5 = 750 twips. The stored width equals the minimum width in
    // twips, the same number as at 96 DPI.
    EXPECT_EQ(stored(keys::ScreenLeft), QStringLiteral("750"));
    EXPECT_EQ(stored(keys::ScreenWidth), QString::number(qRound(w.width() * 7.5)));
    EXPECT_EQ(stored(keys::ScreenWidth), QString::number(w.minimumWidthTwips()));
}

} // namespace

} // namespace kx::test
