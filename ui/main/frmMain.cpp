#include "ui/main/frmMain.h"

#include "app/AppInfo.h"
#include "app/UserSettings.h"
#include "ui/DesktopShell.h"
#include "ui/Fonts.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowsColour.h"
#include "ui/main/frmMainParts.h"
#include "ui/main/frmRuleCheck.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cmath>

// The main window made, started and closed, and what the filing run and commands see of it.

namespace kx::ui {

using namespace mainwindow;

namespace {

// The inner area of the window at its design size.
constexpr int DesignInnerWidth = 11445;
constexpr int DesignInnerHeight = 8295;

} // namespace

frmMain::frmMain(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent)
    , m_appFolder(options.appFolder)
    , m_settings(AppFolder(options.appFolder))
    , m_store(options.store)
    , m_ownPrompter(options.prompter ? nullptr : std::make_unique<MessageBoxPrompter>(this))
    , m_prompter(options.prompter ? *options.prompter : *m_ownPrompter)
    , m_ownShell(options.shell ? nullptr : std::make_unique<DesktopShell>())
    , m_shell(options.shell ? *options.shell : *m_ownShell)
    , m_programFolder(
          options.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : options.programFolder)
    , m_dialogs(std::move(options.dialogs))
    , m_layout(
          options.logicalDpi > 0 ? options.logicalDpi : (screen() ? screen()->logicalDotsPerInch() : 96.0))
    , m_folder(options.appFolder)
    , m_clock(options.clock ? *options.clock : m_systemClock)
    , m_runOptions(std::move(options.runOptions))
{
    setObjectName(QStringLiteral("frmMain"));
    // Loading: the caption, then the window's size, taken as the minimum before any stored size.
    setWindowTitle(AppTitle);
    setWindowIcon(QIcon(QStringLiteral(":/kestrix/kestrix.svg")));
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25));

    buildWidgets();
    buildMenus();
    placeControls();
    applyColoursAndFonts();
    connectControls();

    // The tray takes the window's icon and stays out of the notification area.
    m_tray->setIcon(windowIcon());
    m_tray->hide();

    const int menuHeight = menuBar()->sizeHint().height();
    resize(m_layout.toPixels(DesignInnerWidth), m_layout.toPixels(DesignInnerHeight) + menuHeight);
    MinimumWidth = LastWidth = qint32(std::lround(outerWidthTwips()));
    MinimumHeight = LastHeight = qint32(std::lround(outerHeightTwips()));
    // The window manager learns the minimum too, so that no drag makes the window smaller.
    setMinimumSize(size());

    StartingUp = true;
    m_inbox->seam->clear();
    m_sentItems->seam->clear();

    // The times boxes: "1" to "10", showing "1".
    for (QComboBox* times : cboTimes) {
        times->clear();
        for (int i = 1; i <= 10; ++i)
            times->addItem(QString::number(i));
        times->setCurrentText(QStringLiteral("1"));
    }

    // The interval timer ticks from load on.
    SecTimer->start();
}

frmMain::~frmMain() = default;

// ---- Start-up and shutdown ------------------------------------------------------------------------

void frmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (StartingUp)
        QTimer::singleShot(0, this, [this] {
            if (StartingUp)
                firstActivation();
        });
}

void frmMain::firstActivation()
{
    restoreGeometry();
    QCoreApplication::processEvents();

    if (m_settings.yes(keys::HideSentItemsPanel))
        mSentItemsHide_Click();
    settingsIntoControls();
    {
        const FilingChoices restored = choices();
        m_session->intervals().restore(
            IntervalFiling::minutesAtStartup(restored.intervalOption, restored.intervalText));
    }

    optMessageFolder_Click(0);
    markDisplayedRules(ListKind::Inbox);

    StartingUp = false;
    Resize();

    ruleLists().SelectedInboxRuleID = -1;
    ruleLists().SelectedSentItemsRuleID = -1;
    ListClicksMuted = true;
    ruleLists().load(ListKind::Inbox);
    ruleLists().load(ListKind::SentItems);
    ListClicksMuted = false;

    if (!cmdIntervalButton->isHidden())
        cmdIntervalButton->setFocus();
    if (!readStartupValue().isEmpty()) {
        mActionsStartup->setChecked(true);
        fileAtLaunch();
    }
    cmdInboxDisplayRules->setFocus();
    showNextRun();
    Q_EMIT startedUp();
}

void frmMain::restoreGeometry()
{
    if (m_settings.windowState() == StoredWindowState::Maximized) {
        showMaximized();
        StartingUp = false;
        Resize();
        StartingUp = true;
        return;
    }
    const QRect screenArea = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    const QSize designSize = size();
    int left = pos().x();
    int top = pos().y();
    if (const auto stored = m_settings.twips(keys::ScreenLeft))
        left = m_layout.toPixels(*stored);
    else
        left = screenArea.left() + screenArea.width() / 2 - designSize.width() / 2;
    if (const auto stored = m_settings.twips(keys::ScreenTop))
        top = m_layout.toPixels(*stored);
    else
        top = screenArea.top() + screenArea.height() / 2 - designSize.height() / 2;
    move(left, top);
    if (const auto stored = m_settings.twips(keys::ScreenHeight))
        resize(width(), m_layout.toPixels(*stored));
    if (const auto stored = m_settings.twips(keys::ScreenWidth))
        resize(m_layout.toPixels(*stored), height());
    keepOnScreen();
}

void frmMain::keepOnScreen()
{
    // A stored place from another screen layout or scale may lie off every screen: the window goes
    // wholly onto the screen that holds most of it, and closing stores that place.
    QList<QRect> available;
    for (const QScreen* each : QGuiApplication::screens())
        available.append(each->availableGeometry());
    const QRect placed = placeOnScreens(QRect(pos(), size()), available);
    if (placed.size() != size())
        resize(placed.size());
    if (placed.topLeft() != pos())
        move(placed.topLeft());
}

void frmMain::settingsIntoControls()
{
    chkInboxFiling->setChecked(m_settings.check(keys::InboxFilingChoice));
    chkSentItemsFiling->setChecked(m_settings.check(keys::SentItemsFilingChoice));
    {
        // Start-up gives the facility its own look.
        const QSignalBlocker quiet(chkFilingInterval);
        chkFilingInterval->setChecked(m_settings.check(keys::FilingIntervalChoice));
    }
    applyIntervalLook(chkFilingInterval->isChecked(), true);

    chkFileUnreadMessages->setChecked(m_settings.check(keys::FileUnreadMessages));
    chkFileReadMessages->setChecked(m_settings.check(keys::FileReadMessages));
    chkIntervalChoice[0]->setChecked(m_settings.check(keys::CheckInboxInterval));
    chkIntervalChoice[1]->setChecked(m_settings.check(keys::CheckSentItemsInterval));
    txtIntervalMin->setText(m_settings.intervalText());
    const IntervalChoice choice = m_settings.intervalChoice();
    if (choice != IntervalChoice::None && choice != IntervalChoice::Custom) {
        txtIntervalMin->clear();
        optInterval[std::size_t(choice)]->setChecked(true);
    }
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (filing()) {
        // The run stops at its next test; the window closes once it has ended, nothing lost.
        m_closeWhenIdle = true;
        m_session->cancelRun();
        event->ignore();
        return;
    }
    unload();
    event->accept();
    // A window hidden in the notification area is no last window whose closing ends the program:
    // the icon and the interval timer go, and the program ends.
    SecTimer->stop();
    m_tray->hide();
    Q_EMIT programEnded();
}

void frmMain::unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    // Every value is tried; a folder that refuses them is told once.
    bool written = true;
    const auto kept = [&written](bool done) { written = done && written; };
    if (!isMinimized()) {
        kept(m_settings.setTwips(keys::ScreenLeft, m_layout.toTwips(pos().x())));
        kept(m_settings.setTwips(keys::ScreenTop, m_layout.toTwips(pos().y())));
        kept(m_settings.setTwips(keys::ScreenHeight, outerHeightTwips()));
        kept(m_settings.setTwips(keys::ScreenWidth, outerWidthTwips()));
        kept(m_settings.setWindowState(
            isMaximized() ? StoredWindowState::Maximized : StoredWindowState::Normal));
    }
    kept(m_settings.setCheck(keys::InboxFilingChoice, chkInboxFiling->isChecked()));
    kept(m_settings.setCheck(keys::SentItemsFilingChoice, chkSentItemsFiling->isChecked()));
    kept(m_settings.setCheck(keys::FilingIntervalChoice, chkFilingInterval->isChecked()));
    kept(m_settings.setCheck(keys::FileUnreadMessages, chkFileUnreadMessages->isChecked()));
    kept(m_settings.setCheck(keys::FileReadMessages, chkFileReadMessages->isChecked()));
    kept(m_settings.setCheck(keys::CheckInboxInterval, chkIntervalChoice[0]->isChecked()));
    kept(m_settings.setCheck(keys::CheckSentItemsInterval, chkIntervalChoice[1]->isChecked()));
    kept(m_settings.setYes(keys::HideSentItemsPanel, sentItemsHidden()));
    if (!written)
        m_session->failures().tell(FailureKind::NotWritten, m_settings.writeFailure());
    // A list whose panel shows a filing log is not stored (the store refuses it).
    storeBothLists();
}

// ---- Rule panels and commands --------------------------------------------------------------------

frmMain::Panel& frmMain::panel(ListKind kind)
{
    return kind == ListKind::Inbox ? *m_inbox : *m_sentItems;
}

// ---- The filing window --------------------------------------------------------------------------

QString frmMain::generalStatus() const
{
    return lblGeneralStatus->text();
}

void frmMain::setGeneralStatusText(const QString& text)
{
    setFittingText(lblGeneralStatus, text, font());
    // Painted at the next turn of the event loop, which a run lets come every few milliseconds:
    // a paint per message would cost more than the message.
    lblGeneralStatus->update();
}

QString frmMain::filingStatus() const
{
    return lblFilingStatus->text();
}

void frmMain::setFilingStatus(const QString& text)
{
    setFittingText(lblFilingStatus, text, font());
    lblFilingStatus->update();
}

void frmMain::letEventsRun()
{
    processPendingEvents();
}

void frmMain::stopTimer()
{
    SecTimer->stop();
}

void frmMain::startTimer()
{
    SecTimer->start();
}

void frmMain::setTrayBusy(bool busy)
{
    setTrayPictureBusy(busy);
}

void frmMain::setCancelVisible(bool visible)
{
    mActionsCancel->setVisible(visible);
    m_trayCancel->setEnabled(visible);
}

FilingChoices frmMain::choices() const
{
    FilingChoices now;
    now.displayed = messageFolder() == 0 ? ListKind::Inbox : ListKind::SentItems;
    now.filingInterval = chkFilingInterval->isChecked();
    now.sentItemsFiling = chkSentItemsFiling->isChecked();
    now.fileRead = chkFileReadMessages->isChecked();
    now.fileUnread = chkFileUnreadMessages->isChecked();
    now.setChecks(ListKind::Inbox, chkIntervalChoice[0]->isChecked());
    now.setChecks(ListKind::SentItems, chkIntervalChoice[1]->isChecked());
    now.intervalText = txtIntervalMin->text();
    now.intervalOption = -1;
    for (std::size_t i = 0; i < optInterval.size(); ++i)
        if (optInterval[i]->isChecked())
            now.intervalOption = int(i);
    return now;
}

void frmMain::chooseAndShowPanel(ListKind kind)
{
    ListClicksMuted = true;
    chooseMessageFolder(kind == ListKind::Inbox ? 0 : 1);
    ListClicksMuted = false;
    // The muted switch has shown nothing: the panel, its rule menu and the File menu's Display
    // entry follow the list whose log the run is about to show.
    showListCommands(kind);
    Panel& shown = panel(kind);
    panel(kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox).frame->hide();
    if (kind == ListKind::SentItems)
        m_layout.setLeft(m_sentItems->frame, m_layout.get(m_inbox->frame).left);
    shown.frame->show();
    shown.frame->raise();
}

QString frmMain::runLocationDialog(ListKind kind, const QString& storedPath)
{
    if (!m_dialogs.locationDialog)
        return QString();
    LocationRequest request;
    request.kind = kind;
    request.storedPath = storedPath;
    request.folders = &m_session->folders();
    request.prompter = &m_prompter;
    request.parent = this;
    return m_dialogs.locationDialog(request);
}

void frmMain::runNewRuleDialog(ListKind kind)
{
    cmdInboxFiling_Click(kind == ListKind::Inbox ? 0 : 7);
}

QString frmMain::intervalButtonCaption() const
{
    return cmdIntervalButton->text();
}

void frmMain::setIntervalButtonCaption(const QString& caption)
{
    cmdIntervalButton->setText(caption);
}

RgbColour frmMain::intervalButtonColour() const
{
    const QColor colour = backColour(cmdIntervalButton);
    return { colour.red(), colour.green(), colour.blue() };
}

void frmMain::setIntervalButtonColour(RgbColour colour)
{
    setBackColour(cmdIntervalButton, QColor(colour.red, colour.green, colour.blue));
}

void frmMain::setDisplayRulesButtons(const QString& caption)
{
    for (QPushButton* display : { cmdInboxDisplayRules, cmdSentItemsDisplayRules }) {
        display->setText(caption);
        setBackColour(display, backColour(m_inbox->add));
    }
}

void frmMain::focusIntervalMinutes()
{
    txtIntervalMin->setFocus();
}

bool frmMain::filing() const
{
    return m_session && m_session->run().running();
}

void frmMain::showReport(const CommandReport& report)
{
    if (report.kind == CommandReport::Kind::Check) {
        frmRuleCheck dialog(report.list, report.lines, this);
        dialog.exec();
        return;
    }
    // A preview or an undo stands in the list's panel in place of its rules.
    RulePanel& shown = *panel(report.list).seam;
    shown.clear();
    shown.setMode(
        report.kind == CommandReport::Kind::Preview ? PanelMode::Preview : PanelMode::PutBack, report.list);
    shown.setWelcomeVisible(false);
    for (const QString& line : report.lines)
        shown.addLine(line, 0);
    setDisplayRulesButtons(DisplayRulesCaption);
}

bool frmMain::cancelShown() const
{
    return mActionsCancel->isVisible();
}

void frmMain::setBusy(bool busy)
{
    if (busy)
        m_busy.emplace();
    else
        m_busy.reset();
}

} // namespace kx::ui
