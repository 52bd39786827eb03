#include "ui/main/frmMain.h"

#include "app/AppInfo.h"
#include "app/Prompter.h"
#include "app/Shell.h"
#include "app/UserSettings.h"
#include "filing/FilingPreview.h"
#include "filing/FilingUndo.h"
#include "filing/RuleCheck.h"
#include "rules/RuleLines.h"
#include "ui/DesktopShell.h"
#include "ui/Fonts.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/WaitCursor.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowsColour.h"
#include "ui/main/frmRuleCheck.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <optional>

namespace kx::ui {

namespace {

// The inner area of the window at its design size.
constexpr int DesignInnerWidth = 11445;
constexpr int DesignInnerHeight = 8295;

// The colours of the design.
constexpr quint32 RuleButtonColour = 0x00E0E0E0; // light grey
constexpr quint32 RuleListColour = 0x80000018; // the system colour of tool-tip backgrounds
constexpr quint32 WelcomeColour = 0x00C0FFFF; // light yellow
constexpr quint32 PanelCaptionColour = 0x00400000;
constexpr quint32 GreetingColour = 0x00800000;
constexpr quint32 DescColour = 0x00404040;

// Where every control stands after start-up, in twips, relative to the frame that holds it.
const ControlPlace Places[] = {
    { "ToolBar", 0, 30, 11385, 390 },
    { "lblDesc", 6210, 0, 4875, 315 },
    { "Image1(0)", 90, 30, 360, 330 },
    { "Image1(1)", 510, 30, 360, 330 },
    { "Image1(9)", 930, 30, 360, 330 },
    { "fmeInboxControl", 30, 480, 3795, 615 },
    { "cmdInboxDisplayRules", 90, 240, 2115, 315 },
    { "cmdFileInboxMessages", 2265, 240, 1440, 315 },
    { "fmeSentItemsControl", 3930, 480, 3795, 615 },
    { "cmdSentItemsDisplayRules", 90, 240, 2115, 315 },
    { "cmdFileSentItemsMessages", 2265, 240, 1440, 315 },
    { "lblGeneralStatus", 7920, 570, 3315, 225 },
    { "lblFilingStatus", 7920, 810, 3315, 225 },
    { "fmeInboxFiling", 30, 1280, 11355, 6085 },
    { "fmeSentItems", 30, 1280, 11355, 6085 },
    { "fmeTiming", 30, 7410, 11355, 855 },
    // The Inbox panel.
    { "lstInboxRules", 120, 270, 11085, 5200 },
    { "fmeWelcome(0)", 180, 330, 10965, 5110 },
    { "cmdInboxFiling(13)", 120, 5620, 1935, 315 },
    { "cmdInboxFiling(3)", 2250, 5620, 1695, 315 },
    { "cboTimes(0)", 3960, 5620, 525, 315 },
    { "cmdInboxFiling(1)", 4640, 5620, 1725, 315 },
    { "cmdInboxFiling(2)", 6525, 5620, 1695, 315 },
    { "cboTimes(1)", 8235, 5620, 525, 315 },
    { "cmdInboxFiling(0)", 8910, 5620, 2295, 315 },
    { "lblwelcome(3)", 240, 480, 10350, 285 },
    { "lblwelcome(0)", 240, 1230, 10350, 2025 },
    { "lblwelcome(4)", 240, 4050, 10350, 525 },
    // The Sent Items panel.
    { "lstSentItemsRules", 120, 270, 11085, 5200 },
    { "fmeWelcome(1)", 180, 330, 10965, 5110 },
    { "cmdInboxFiling(14)", 120, 5620, 1935, 315 },
    { "cmdInboxFiling(4)", 2250, 5620, 1695, 315 },
    { "cboTimes(2)", 3960, 5620, 525, 315 },
    { "cmdInboxFiling(6)", 4640, 5620, 1725, 315 },
    { "cmdInboxFiling(5)", 6525, 5620, 1695, 315 },
    { "cboTimes(3)", 8235, 5620, 525, 315 },
    { "cmdInboxFiling(7)", 8910, 5620, 2295, 315 },
    { "lblwelcome(1)", 240, 120, 10350, 225 },
    { "lblwelcome(2)", 240, 570, 10350, 525 },
    // The interval frame.
    { "chkFilingInterval", 120, 270, 2400, 255 },
    { "chkFileReadMessages", 120, 540, 1200, 255 },
    { "chkFileUnreadMessages", 1365, 540, 1380, 255 },
    { "lblInterval", 2880, 300, 5910, 435 },
    { "fmeIntervals", 2880, 195, 5970, 615 },
    { "optInterval(0)", 0, 30, 1215, 255 },
    { "optInterval(1)", 1275, 30, 1140, 255 },
    { "optInterval(2)", 2475, 30, 945, 255 },
    { "optInterval(3)", 3480, 30, 1020, 255 },
    { "lblOr", 4560, 60, 360, 225 },
    { "txtIntervalMin", 4935, 0, 450, 285 },
    { "lblMinutes", 5430, 60, 540, 225 },
    { "chkIntervalChoice(0)", 0, 330, 1500, 255 },
    { "chkIntervalChoice(1)", 1635, 330, 1800, 255 },
    { "cmdInboxFiling(12)", 8970, 360, 2235, 315 },
};

const QString WelcomeGreeting = QStringLiteral("Welcome to Kestrix!");
const QString WelcomeText = QStringLiteral(
    "Kestrix will assist you in routinely moving messages from your Inbox/Sent Items folders to other "
    "selected email folders within your mail program.  By defining various \"Filing Rules\", you can "
    "teach Kestrix about where and under what conditions you wish to have your messages filed.  You can "
    "have Kestrix process your messages on command or at a specified timing interval.  Your \"Filing "
    "Rules\" can be based on information found within a message's From/To field, CC or BCC field, "
    "Subject field or the actual Body of the message.  The date on which a message was Received/Sent, as "
    "well as Flag settings, Importance and presence of Attachments can also play a role in building your "
    "\"Filing Rules\".  Also, these conditions can be combined to help you deal with more advanced "
    "filing requirements.");
const QString InboxWelcomeEnd = QStringLiteral(
    "So, after reviewing several representative messages within your Inbox folders, start building your "
    "database of \"Filing Rules\" and put Kestrix to work for you!");
const QString SentItemsWelcomeEnd = QStringLiteral(
    "After reviewing several representative messages within your Sent Items folders, start building your "
    "database of \"Filing Rules\" and put Kestrix to work for you!");

const QString DisplayedCaption = QStringLiteral("Filing Rules Displayed");
const QString IntervalFrameOn = QStringLiteral("     'File On Time Interval' Facility Enabled");
const QString IntervalFrameOff = QStringLiteral("     'File On Time Interval' Facility Disabled");
const QString IntervalFrameOffAtStart = QStringLiteral("     'File On Time Interval' Facility  Disabled");
const QString FileInboxCaption = QStringLiteral("File Inbox Messages");
const QString FileSentItemsCaption = QStringLiteral("File Sent Items Messages");
const QString NoTrayMessage = QStringLiteral("No notification area: Kestrix stays shown");

QString indexed(const char* name, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

template <class Widget> Widget* named(Widget* widget, const QString& name, const QString& accessible = {})
{
    widget->setObjectName(name);
    if (!accessible.isEmpty())
        widget->setAccessibleName(accessible);
    return widget;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* widget = named(new QPushButton(caption, parent), name, caption);
    widget->setAutoDefault(false);
    return widget;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text)
{
    auto* widget = named(new QLabel(text, parent), name, text.isEmpty() ? name : text.left(80));
    return widget;
}

QAction* action(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* entry = menu->addAction(caption);
    entry->setObjectName(name);
    return entry;
}

} // namespace

// The widgets of one rule panel and the button indices of its commands.
struct frmMain::Panel
{
    ListKind kind = ListKind::Inbox;
    QGroupBox* frame = nullptr;
    QListWidget* list = nullptr;
    QFrame* welcome = nullptr;
    QPushButton* add = nullptr;
    QPushButton* review = nullptr;
    QPushButton* moveUp = nullptr;
    QPushButton* moveDown = nullptr;
    QPushButton* toggle = nullptr;
    QComboBox* timesUp = nullptr;
    QComboBox* timesDown = nullptr;
    QMenu* menu = nullptr;
    QAction* mNew = nullptr;
    QAction* mReview = nullptr;
    QAction* mMoveUp = nullptr;
    QAction* mMoveDown = nullptr;
    QAction* mRemove = nullptr;
    QAction* mDelete = nullptr;
    QAction* mLoadFromDB = nullptr;
    QAction* mCheck = nullptr;
    std::unique_ptr<WidgetRulePanel> seam;

    int addIndex = 0;
    int reviewIndex = 1;
    int upIndex = 2;
    int downIndex = 3;
    int toggleIndex = 13;
};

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
    setAccessibleName(AppTitle);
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

void frmMain::buildWidgets()
{
    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("innerArea"));
    setCentralWidget(inner);

    ToolBar = named(new QFrame(inner), QStringLiteral("ToolBar"), QStringLiteral("Toolbar"));
    lblDesc = label(
        ToolBar, QStringLiteral("lblDesc"), QStringLiteral("Helping You File Your Email Messages ..."));
    lblDesc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const std::array<int, 3> imageIndex { 0, 1, 9 };
    const std::array<QString, 3> imageTips { QStringLiteral(" Exit from Program"),
        QStringLiteral("  Save All Filing Rules Immediately"),
        QStringLiteral("  Send Kestrix To The System Tray  ") };
    const std::array<const char*, 3> imageThemes { "application-exit", "document-save", "go-down" };
    const std::array<const char*, 3> imageFiles { ":/kestrix/exit.svg", ":/kestrix/save.svg",
        ":/kestrix/tray.svg" };
    for (std::size_t i = 0; i < Image1.size(); ++i) {
        Image1[i] = named(new QToolButton(ToolBar), indexed("Image1", imageIndex[i]), imageTips[i].trimmed());
        Image1[i]->setToolTip(imageTips[i]);
        // A single-line border while the mouse button is down, none otherwise.
        Image1[i]->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid transparent; background: transparent; }"
                           " QToolButton:pressed { border: 1px solid palette(dark); }"));
        Image1[i]->setIconSize(QSize(m_layout.toPixels(300), m_layout.toPixels(300)));
        Image1[i]->setIcon(
            QIcon::fromTheme(QLatin1String(imageThemes[i]), QIcon(QLatin1String(imageFiles[i]))));
    }

    fmeInboxControl = named(new QGroupBox(QStringLiteral("Inbox:"), inner), QStringLiteral("fmeInboxControl"),
        QStringLiteral("Inbox:"));
    cmdInboxDisplayRules
        = button(fmeInboxControl, QStringLiteral("cmdInboxDisplayRules"), DisplayRulesCaption);
    cmdFileInboxMessages
        = button(fmeInboxControl, QStringLiteral("cmdFileInboxMessages"), QStringLiteral("File Messages"));
    fmeSentItemsControl = named(new QGroupBox(QStringLiteral("Sent Items:"), inner),
        QStringLiteral("fmeSentItemsControl"), QStringLiteral("Sent Items:"));
    cmdSentItemsDisplayRules
        = button(fmeSentItemsControl, QStringLiteral("cmdSentItemsDisplayRules"), DisplayRulesCaption);
    cmdFileSentItemsMessages = button(
        fmeSentItemsControl, QStringLiteral("cmdFileSentItemsMessages"), QStringLiteral("File Messages"));
    cmdFileInboxMessages->setAccessibleName(QStringLiteral("File Inbox Messages"));
    cmdFileSentItemsMessages->setAccessibleName(QStringLiteral("File Sent Items Messages"));

    lblGeneralStatus = label(inner, QStringLiteral("lblGeneralStatus"), QString());
    lblGeneralStatus->setAccessibleName(QStringLiteral("General status"));
    lblFilingStatus = label(inner, QStringLiteral("lblFilingStatus"), QString());
    lblFilingStatus->setAccessibleName(QStringLiteral("Filing status"));
    for (QLabel* status : { lblGeneralStatus, lblFilingStatus })
        status->setAlignment(Qt::AlignCenter);

    // The two rule panels.
    const auto makePanel = [this, inner](ListKind kind) {
        auto panel = std::make_unique<Panel>();
        const bool inbox = kind == ListKind::Inbox;
        panel->kind = kind;
        panel->addIndex = inbox ? 0 : 7;
        panel->reviewIndex = inbox ? 1 : 6;
        panel->upIndex = inbox ? 2 : 5;
        panel->downIndex = inbox ? 3 : 4;
        panel->toggleIndex = inbox ? 13 : 14;
        const QString frameCaption = inbox
            ? QStringLiteral(
                " Inbox ... When a message meets  \"All\"  the Conditions for a listed Filing Rule, file "
                "it in the Target Folder.")
            : QStringLiteral(
                " Sent Items ... When a message meets  \"All\"  the Conditions for a listed Filing "
                "Rule, file it in the Target Folder.");
        panel->frame = named(new QGroupBox(frameCaption, inner),
            inbox ? QStringLiteral("fmeInboxFiling") : QStringLiteral("fmeSentItems"),
            inbox ? QStringLiteral("Inbox panel") : QStringLiteral("Sent Items panel"));
        panel->list = named(new QListWidget(panel->frame),
            inbox ? QStringLiteral("lstInboxRules") : QStringLiteral("lstSentItemsRules"),
            inbox ? QStringLiteral("Inbox filing rules") : QStringLiteral("Sent Items filing rules"));
        panel->list->setSelectionMode(QAbstractItemView::SingleSelection);
        panel->list->setContextMenuPolicy(Qt::NoContextMenu);
        // Every line is one line of text: the view then lays out a list of thousands of filed
        // messages in constant time as a run adds to it, instead of measuring every line again.
        panel->list->setUniformItemSizes(true);
        panel->welcome = named(new QFrame(panel->frame), indexed("fmeWelcome", inbox ? 0 : 1),
            inbox ? QStringLiteral("Inbox welcome") : QStringLiteral("Sent Items welcome"));
        panel->welcome->setFrameShape(QFrame::NoFrame);
        panel->toggle
            = button(panel->frame, indexed("cmdInboxFiling", panel->toggleIndex), DeactivateCaption);
        panel->moveDown = button(
            panel->frame, indexed("cmdInboxFiling", panel->downIndex), QStringLiteral("Move Rule Down"));
        panel->review = button(panel->frame, indexed("cmdInboxFiling", panel->reviewIndex),
            QStringLiteral("Review Filing Rule"));
        panel->moveUp
            = button(panel->frame, indexed("cmdInboxFiling", panel->upIndex), QStringLiteral("Move Rule Up"));
        panel->add = button(panel->frame, indexed("cmdInboxFiling", panel->addIndex),
            inbox ? QStringLiteral("Add New Inbox Rule") : QStringLiteral("Add New Sent Items Rule"));
        const int downTimes = inbox ? 0 : 2;
        const int upTimes = inbox ? 1 : 3;
        panel->timesDown = named(new QComboBox(panel->frame), indexed("cboTimes", downTimes),
            QStringLiteral("Times to move down"));
        panel->timesUp = named(
            new QComboBox(panel->frame), indexed("cboTimes", upTimes), QStringLiteral("Times to move up"));
        for (QComboBox* times : { panel->timesDown, panel->timesUp })
            times->setEditable(true);
        cboTimes[std::size_t(downTimes)] = panel->timesDown;
        cboTimes[std::size_t(upTimes)] = panel->timesUp;
        // Tab order follows the buttons from left to right.
        setTabOrder(panel->list, panel->toggle);
        setTabOrder(panel->toggle, panel->moveDown);
        setTabOrder(panel->moveDown, panel->timesDown);
        setTabOrder(panel->timesDown, panel->review);
        setTabOrder(panel->review, panel->moveUp);
        setTabOrder(panel->moveUp, panel->timesUp);
        setTabOrder(panel->timesUp, panel->add);

        const auto welcomeLabel = [&panel](int index, const QString& text) {
            QLabel* line = label(panel->welcome, indexed("lblwelcome", index), text);
            line->setWordWrap(true);
            line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            line->setAttribute(Qt::WA_TranslucentBackground);
            return line;
        };
        if (inbox) {
            welcomeLabel(3, WelcomeGreeting);
            welcomeLabel(0, WelcomeText);
            welcomeLabel(4, InboxWelcomeEnd);
        } else {
            welcomeLabel(1, QString());
            welcomeLabel(2, SentItemsWelcomeEnd);
        }
        return panel;
    };
    m_inbox = makePanel(ListKind::Inbox);
    m_sentItems = makePanel(ListKind::SentItems);
    m_sentItems->frame->hide();

    // The interval frame.
    fmeTiming = named(new QGroupBox(IntervalFrameOffAtStart, inner), QStringLiteral("fmeTiming"),
        QStringLiteral("File On Time Interval"));
    chkFilingInterval = named(new QCheckBox(QStringLiteral("File On Time Interval"), fmeTiming),
        QStringLiteral("chkFilingInterval"), QStringLiteral("File On Time Interval"));
    chkFileReadMessages = named(new QCheckBox(QStringLiteral("File 'Read'"), fmeTiming),
        QStringLiteral("chkFileReadMessages"), QStringLiteral("File 'Read' messages"));
    chkFileUnreadMessages = named(new QCheckBox(QStringLiteral("File 'Unread'"), fmeTiming),
        QStringLiteral("chkFileUnreadMessages"), QStringLiteral("File 'Unread' messages"));
    lblInterval = label(fmeTiming, QStringLiteral("lblInterval"),
        QStringLiteral(
            "Kestrix can be instructed to check your Inbox and/or your Sent Items folders on a desired "
            "interval."));
    lblInterval->setWordWrap(true);
    fmeIntervals = named(new QFrame(fmeTiming), QStringLiteral("fmeIntervals"), QStringLiteral("Interval"));
    fmeIntervals->setFrameShape(QFrame::NoFrame);
    const std::array<QString, 4> intervalCaptions { QStringLiteral("15 Minutes"), QStringLiteral("Half Hour"),
        QStringLiteral("1 Hour"), QStringLiteral("2 Hours") };
    for (std::size_t i = 0; i < optInterval.size(); ++i)
        optInterval[i] = named(new QRadioButton(intervalCaptions[i], fmeIntervals),
            indexed("optInterval", int(i)), intervalCaptions[i]);
    m_intervalOptions = new QButtonGroup(fmeIntervals);
    for (std::size_t i = 0; i < optInterval.size(); ++i)
        m_intervalOptions->addButton(optInterval[i], int(i));
    optInterval[0]->setChecked(true);
    label(fmeIntervals, QStringLiteral("lblOr"), QStringLiteral("OR:"));
    txtIntervalMin = named(new QLineEdit(fmeIntervals), QStringLiteral("txtIntervalMin"),
        QStringLiteral("Custom interval in minutes"));
    label(fmeIntervals, QStringLiteral("lblMinutes"), QStringLiteral("Minutes"));
    chkIntervalChoice[0] = named(new QCheckBox(QStringLiteral("Check Inbox"), fmeIntervals),
        QStringLiteral("chkIntervalChoice(0)"), QStringLiteral("Check Inbox"));
    chkIntervalChoice[1] = named(new QCheckBox(QStringLiteral("Check Sent Items"), fmeIntervals),
        QStringLiteral("chkIntervalChoice(1)"), QStringLiteral("Check Sent Items"));
    fmeIntervals->hide();
    cmdIntervalButton = button(fmeTiming, QStringLiteral("cmdInboxFiling(12)"), FileInboxCaption);
    cmdIntervalButton->hide();

    // Hidden controls that the logic reads.
    chkInboxFiling
        = named(new QCheckBox(inner), QStringLiteral("chkInboxFiling"), QStringLiteral("Inbox filing"));
    chkSentItemsFiling = named(
        new QCheckBox(inner), QStringLiteral("chkSentItemsFiling"), QStringLiteral("Sent Items filing"));
    optMessageFolder[0] = named(new QRadioButton(QStringLiteral("Display Inbox Filing Rules"), inner),
        QStringLiteral("optMessageFolder(0)"), QStringLiteral("Display Inbox Filing Rules"));
    optMessageFolder[1] = named(new QRadioButton(QStringLiteral("Display Sent Items Filing Rules"), inner),
        QStringLiteral("optMessageFolder(1)"), QStringLiteral("Display Sent Items Filing Rules"));
    auto* messageFolders = new QButtonGroup(inner);
    messageFolders->addButton(optMessageFolder[0], 0);
    messageFolders->addButton(optMessageFolder[1], 1);
    optMessageFolder[0]->setChecked(true);
    for (QWidget* hidden : std::initializer_list<QWidget*> {
             chkInboxFiling, chkSentItemsFiling, optMessageFolder[0], optMessageFolder[1] })
        hidden->hide();

    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("TrayX1"));
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("mTray"));
    m_trayShowHide = action(m_trayMenu, QStringLiteral("mTrayShowHide"), QStringLiteral("Show Kestrix"));
    connect(m_trayShowHide, &QAction::triggered, this, &frmMain::trayClicked);
    m_trayFileNow = action(m_trayMenu, QStringLiteral("mTrayFileNow"), QStringLiteral("File Messages Now"));
    m_trayCancel = action(m_trayMenu, QStringLiteral("mTrayCancel"), QStringLiteral("Stop Filing"));
    m_trayCancel->setEnabled(false);
    m_trayMenu->addSeparator();
    QAction* trayExit = action(m_trayMenu, QStringLiteral("mTrayExit"), QStringLiteral("Exit"));
    connect(trayExit, &QAction::triggered, this, &QWidget::close);
    m_tray->setContextMenu(m_trayMenu);

    SecTimer = new QTimer(this);
    SecTimer->setObjectName(QStringLiteral("SecTimer"));
    SecTimer->setInterval(59000);
}

void frmMain::buildMenus()
{
    Actions = menuBar()->addMenu(QStringLiteral("&File"));
    Actions->setObjectName(QStringLiteral("Actions"));
    mActionsActiveKX = action(Actions, QStringLiteral("mActionsActiveKX"), FileInboxCaption);
    mActionsActiveKXSI = action(Actions, QStringLiteral("mActionsActiveKXSI"), FileSentItemsCaption);
    mActionsPreview = action(Actions, QStringLiteral("mActionsPreview"), QStringLiteral("Preview Filing"));
    mActionsUndo = action(Actions, QStringLiteral("mActionsUndo"), QStringLiteral("Undo Last Filing Run"));
    Actions->addSeparator();
    mDisplayRules
        = action(Actions, QStringLiteral("mDisplayRules"), QStringLiteral("Display Sent Items Filing Rules"));
    Actions->addSeparator();
    mActionsInbox
        = action(Actions, QStringLiteral("mActionsInbox"), QStringLiteral("Locate Your &Inbox Folder"));
    mActionsSentItems = action(
        Actions, QStringLiteral("mActionsSentItems"), QStringLiteral("Locate Your &Sent Items Folder"));
    Actions->addSeparator();
    mActionsSaveFilingRules = action(Actions, QStringLiteral("mActionsSaveFilingRules"),
        QStringLiteral("Save All Filing Rules Immediately"));
    mActionsStoreInDB = action(Actions, QStringLiteral("mActionsStoreInDB"),
        QStringLiteral("&Store Current Sequence Of Filing Rules"));
    mActionsStoreInDB->setVisible(false);
    Actions->addSeparator();
    mActionsTray
        = action(Actions, QStringLiteral("mActionsTray"), QStringLiteral("Send Kestrix To The System &Tray"));
    mActionsCancel = action(
        Actions, QStringLiteral("mActionsCancel"), QStringLiteral("Stop \"Email Filing On Interval\""));
    mActionsCancel->setVisible(false);
    mActionsStartup = action(Actions, QStringLiteral("mActionsStartup"),
        QStringLiteral("Start \"Email Filing On Interval\" When Program Is Launched"));
    mActionsStartup->setCheckable(true);
    mActionsStartup->setVisible(false);
    Actions->addSeparator();
    mActionsExit = action(Actions, QStringLiteral("mActionsExit"), QStringLiteral("E&xit"));

    const auto makeMenu = [this](Panel& panel) {
        const bool inbox = panel.kind == ListKind::Inbox;
        const QString prefix
            = inbox ? QStringLiteral("mInboxFilingRules") : QStringLiteral("mSentItemsFilingRules");
        panel.menu = menuBar()->addMenu(
            inbox ? QStringLiteral("&Inbox Filing Rules") : QStringLiteral("&Sent Items Filing Rules"));
        panel.menu->setObjectName(prefix);
        panel.mNew
            = action(panel.menu, prefix + QStringLiteral("New"), QStringLiteral("&Create A New Filing Rule"));
        panel.mReview = action(panel.menu, prefix + QStringLiteral("Review"),
            QStringLiteral("&Review and/or Edit Selected Filing Rule"));
        panel.mMoveUp = action(panel.menu, prefix + QStringLiteral("MoveUp"),
            QStringLiteral("Move Selected Filing Rule &Up In The List"));
        panel.mMoveDown = action(panel.menu, prefix + QStringLiteral("MoveDown"),
            QStringLiteral("Move Selected Filing Rule &Down In The List"));
        panel.mRemove = action(panel.menu, prefix + QStringLiteral("Remove"),
            QStringLiteral("&Deactivate Selected Filing Rule"));
        panel.mDelete = action(panel.menu, prefix + QStringLiteral("Delete"),
            QStringLiteral("&Delete Selected Filing Rule From Database (Permanent)"));
        panel.mLoadFromDB = action(panel.menu, prefix + QStringLiteral("LoadFromDB"),
            QStringLiteral("&Load Filing Rules From Database"));
        panel.mLoadFromDB->setVisible(false);
        panel.menu->addSeparator();
        panel.mCheck
            = action(panel.menu, prefix + QStringLiteral("Check"), QStringLiteral("Check Filing Rules"));
        panel.seam = std::make_unique<WidgetRulePanel>(
            panel.list, panel.frame, panel.welcome, panel.menu, panel.toggle, panel.mRemove);
    };
    makeMenu(*m_inbox);
    makeMenu(*m_sentItems);
    mSentItemsHide = action(
        m_sentItems->menu, QStringLiteral("mSentItemsHide"), QStringLiteral("Hide Sent Items &Panel"));
    mSentItemsHide->setCheckable(true);
    mSentItemsHide->setVisible(false);
    m_sentItems->menu->menuAction()->setVisible(false);

    mHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mHelp->setObjectName(QStringLiteral("mHelp"));
    mHelpContents = action(mHelp, QStringLiteral("mHelpContents"), QStringLiteral("Help File &Contents"));
    mHelpAbout = action(mHelp, QStringLiteral("mHelpAbout"), QStringLiteral("&About Kestrix"));

    // Entries whose windows are not part of the program yet stand disabled.
    mActionsInbox->setEnabled(bool(m_dialogs.locationDialog));
    mActionsSentItems->setEnabled(bool(m_dialogs.locationDialog));
    mHelpContents->setEnabled(bool(m_dialogs.helpContents));
    mHelpAbout->setEnabled(bool(m_dialogs.about));

    m_session = std::make_unique<FilingSession>(
        m_folder, *m_store, *this, *m_inbox->seam, *m_sentItems->seam, m_prompter, m_clock, m_runOptions);
}

void frmMain::placeControls()
{
    ui::placeControls(m_layout, this, Places);
}

void frmMain::applyColoursAndFonts()
{
    const QColor grey = windowsColour(RuleButtonColour);
    const QColor listColour = windowsColour(RuleListColour);
    for (Panel* panel : { m_inbox.get(), m_sentItems.get() }) {
        for (QPushButton* command :
            { panel->add, panel->review, panel->moveUp, panel->moveDown, panel->toggle })
            setBackColour(command, grey);
        QPalette listPalette = panel->list->palette();
        listPalette.setColor(QPalette::Base, listColour);
        listPalette.setColor(QPalette::Text, windowsColour(0x80000017));
        panel->list->setPalette(listPalette);
        setBackColour(panel->welcome, windowsColour(WelcomeColour));
        setForeColour(panel->frame, windowsColour(PanelCaptionColour));
        // The welcome texts keep the ordinary text colour; the greeting has its own.
        for (QLabel* text : panel->welcome->findChildren<QLabel*>()) {
            setForeColour(text, QApplication::palette().color(QPalette::WindowText));
            text->setFont(designFont(QStringLiteral("MS Sans Serif"), 9.75));
        }
    }
    if (auto* greeting = findChild<QLabel*>(QStringLiteral("lblwelcome(3)")))
        setForeColour(greeting, windowsColour(GreetingColour));
    for (QPushButton* display : { cmdInboxDisplayRules, cmdSentItemsDisplayRules })
        setBackColour(display, grey);
    setBackColour(cmdIntervalButton, grey);
    for (QWidget* inPanel : m_inbox->frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (inPanel != m_inbox->welcome)
            setForeColour(inPanel, QApplication::palette().color(QPalette::WindowText));
    for (QWidget* inPanel : m_sentItems->frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (inPanel != m_sentItems->welcome)
            setForeColour(inPanel, QApplication::palette().color(QPalette::WindowText));

    // Captions keep to the widths of the design, however wide the desktop's font.
    for (QWidget* control : findChildren<QWidget*>()) {
        auto* text = qobject_cast<QLabel*>(control);
        if ((text && !text->wordWrap() && !text->text().isEmpty()) || qobject_cast<QCheckBox*>(control)
            || qobject_cast<QRadioButton*>(control))
            fitCaption(control);
    }

    lblDesc->setFont(fittingFont(
        designFont(QStringLiteral("Palatino Linotype"), 12, true), lblDesc->text(), lblDesc->width()));
    setForeColour(lblDesc, windowsColour(DescColour));
}

void frmMain::connectControls()
{
    for (Panel* panel : { m_inbox.get(), m_sentItems.get() }) {
        const ListKind kind = panel->kind;
        for (QPushButton* command :
            { panel->add, panel->review, panel->moveUp, panel->moveDown, panel->toggle }) {
            const int index = command->objectName().section(u'(', 1).chopped(1).toInt();
            connect(command, &QPushButton::clicked, this, [this, index] { cmdInboxFiling_Click(index); });
        }
        connect(panel->list, &QListWidget::itemSelectionChanged, this, [this, kind] { onListClick(kind); });
        connect(
            panel->list, &QListWidget::itemDoubleClicked, this, [this, kind] { onListDoubleClick(kind); });
        panel->list->installEventFilter(this);
        panel->list->viewport()->installEventFilter(this);

        Panel* p = panel;
        connect(panel->mNew, &QAction::triggered, this, [this, p] { cmdInboxFiling_Click(p->addIndex); });
        // Inbox Review, Move Up and Move Down check only the selection; the other entries first need a
        // highlighted line.
        const bool inbox = kind == ListKind::Inbox;
        connect(panel->mReview, &QAction::triggered, this,
            [this, p, inbox] { menuEntry(p->kind, p->reviewIndex, !inbox); });
        connect(panel->mMoveUp, &QAction::triggered, this,
            [this, p, inbox] { menuEntry(p->kind, p->upIndex, !inbox); });
        connect(panel->mMoveDown, &QAction::triggered, this,
            [this, p, inbox] { menuEntry(p->kind, p->downIndex, !inbox); });
        connect(panel->mRemove, &QAction::triggered, this,
            [this, p] { menuEntry(p->kind, p->toggleIndex, true); });
        connect(panel->mDelete, &QAction::triggered, this, [this, kind] {
            if (!filing())
                ruleLists().deleteRule(kind, RuleLists::DeleteTrigger::MenuEntry);
        });
        connect(panel->mCheck, &QAction::triggered, this, [this, kind] { showRuleCheck(kind); });
        connect(panel->menu, &QMenu::aboutToShow, this, &frmMain::enableEntriesForRun);
        connect(panel->mLoadFromDB, &QAction::triggered, this, [this, kind] {
            if (filing())
                return;
            ruleLists().store(kind);
            reloadMuted(kind);
        });
    }

    connect(cmdInboxDisplayRules, &QPushButton::clicked, this, [this] { displayRules(ListKind::Inbox); });
    connect(
        cmdSentItemsDisplayRules, &QPushButton::clicked, this, [this] { displayRules(ListKind::SentItems); });
    connect(mDisplayRules, &QAction::triggered, this,
        [this] { chooseMessageFolder(messageFolder() == 0 ? 1 : 0); });
    connect(mActionsSaveFilingRules, &QAction::triggered, this, &frmMain::saveAllFilingRules);
    connect(Image1[1], &QToolButton::clicked, this, &frmMain::saveAllFilingRules);
    connect(mActionsStoreInDB, &QAction::triggered, this, [this] {
        SetGeneralStatus(QString());
        storeBothLists();
    });
    connect(mSentItemsHide, &QAction::triggered, this, [this] {
        // The entry's own check mark is the state; the toggle sets it, not the trigger.
        mSentItemsHide->setChecked(!mSentItemsHide->isChecked());
        mSentItemsHide_Click();
    });
    connect(mActionsExit, &QAction::triggered, this, &QWidget::close);
    connect(Image1[0], &QToolButton::clicked, this, &QWidget::close);
    const auto fileInbox
        = [this] { runFilingCommand([this] { m_session->commands().FileInboxMessages(); }); };
    const auto fileSentItems
        = [this] { runFilingCommand([this] { m_session->commands().FileSentItemsMessages(); }); };
    connect(cmdFileInboxMessages, &QPushButton::clicked, this, fileInbox);
    connect(mActionsActiveKX, &QAction::triggered, this, fileInbox);
    connect(cmdFileSentItemsMessages, &QPushButton::clicked, this, fileSentItems);
    connect(mActionsActiveKXSI, &QAction::triggered, this, fileSentItems);
    connect(mActionsPreview, &QAction::triggered, this,
        [this] { runFilingCommand([this] { showFilingPreview(); }); });
    connect(mActionsUndo, &QAction::triggered, this, &frmMain::undoLastFilingPass);
    connect(Actions, &QMenu::aboutToShow, this, &frmMain::enableEntriesForRun);
    // Files now, as an interval run would, and leaves the interval state alone.
    connect(m_trayFileNow, &QAction::triggered, this,
        [this] { runFilingCommand([this] { m_session->fileNow(); }); });
    connect(chkFilingInterval, &QCheckBox::clicked, this, [this](bool on) { applyIntervalLook(on, false); });
    for (QRadioButton* option : optInterval)
        connect(option, &QRadioButton::clicked, txtIntervalMin, &QLineEdit::clear);
    connect(txtIntervalMin, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            clearIntervalOptions();
    });
    connect(cmdIntervalButton, &QPushButton::clicked, this, [this] { cmdInboxFiling_Click(12); });
    connect(mActionsCancel, &QAction::triggered, this, [this] { m_session->cancelRun(); });
    connect(m_trayCancel, &QAction::triggered, this, [this] { m_session->cancelRun(); });
    connect(
        SecTimer, &QTimer::timeout, this, [this] { runFilingCommand([this] { m_session->timerTick(); }); });
    if (m_dialogs.locationDialog) {
        // A new location waits while a run files from the folder in hand.
        connect(mActionsInbox, &QAction::triggered, this, [this] {
            if (!filing())
                m_session->commands().LocateInboxFolder();
        });
        connect(mActionsSentItems, &QAction::triggered, this, [this] {
            if (!filing())
                m_session->commands().LocateSentItemsFolder();
        });
    }
    connect(mActionsTray, &QAction::triggered, this, [this] { sendToTray(false); });
    connect(Image1[2], &QToolButton::clicked, this, [this] { sendToTray(true); });
    connect(mActionsStartup, &QAction::triggered, this, &frmMain::mActionsStartup_Click);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            trayClicked();
    });
    if (m_dialogs.helpContents)
        connect(mHelpContents, &QAction::triggered, this, [this] { m_dialogs.helpContents(helpRequest()); });
    if (m_dialogs.about)
        connect(mHelpAbout, &QAction::triggered, this, [this] { m_dialogs.about(helpRequest()); });
    if (QGuiApplication* application = qGuiApp)
        connect(application, &QGuiApplication::commitDataRequest, this, [this] { unload(); });
}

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
    setBackColour(cmdSentItemsDisplayRules, backColour(m_inbox->add));
    cmdSentItemsDisplayRules->setText(DisplayRulesCaption);
    setBackColour(cmdInboxDisplayRules, windowsColour(RuleListColour));
    cmdInboxDisplayRules->setText(DisplayedCaption);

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
    chkFilingInterval->setChecked(m_settings.check(keys::FilingIntervalChoice));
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
        m_prompter.writeFailed(m_settings.writeFailure());
    // A list whose panel shows a filing log is not stored (the store refuses it).
    storeBothLists();
}

// ---- Layout ---------------------------------------------------------------------------------------

double frmMain::outerWidthTwips() const
{
    return m_layout.toTwips(width());
}

double frmMain::outerHeightTwips() const
{
    return m_layout.toTwips(height());
}

TwipsRect frmMain::twips(const QString& objectName) const
{
    const auto* widget = findChild<QWidget*>(objectName);
    return widget ? m_layout.get(widget) : TwipsRect {};
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Resize();
}

void frmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Resize();
}

void frmMain::Resize()
{
    if (StartingUp)
        return;
    if (SkipNextResize) {
        SkipNextResize = false;
        return;
    }
    if (isMinimized()) {
        SkipNextResize = true;
        return;
    }
    QCoreApplication::processEvents();

    bool hideAgain = false;
    const int minimumWidth = m_layout.toPixels(MinimumWidth);
    const int minimumHeight = m_layout.toPixels(MinimumHeight);
    bool laidOut = false;
    if (width() >= minimumWidth && height() >= minimumHeight) {
        if (sentItemsHidden()) {
            mSentItemsHide_Click();
            hideAgain = true;
        }
        const auto outerWidth = qint32(std::lround(outerWidthTwips()));
        const auto outerHeight = qint32(std::lround(outerHeightTwips()));
        const double dW = outerWidth - LastWidth;
        const double dH = outerHeight - LastHeight;
        LastWidth = outerWidth;
        LastHeight = outerHeight;
        if (dW != 0 || dH != 0) {
            applyResize(dW, dH);
            laidOut = true;
        }
    } else {
        // Both dimensions return to the minimum; the resizes lay the controls out again.
        resize(width(), minimumHeight);
        resize(minimumWidth, height());
        LastWidth = qint32(std::lround(outerWidthTwips()));
        LastHeight = qint32(std::lround(outerHeightTwips()));
        laidOut = true;
    }
    if (laidOut) {
        bool written = true;
        const auto kept = [&written](bool done) { written = done && written; };
        kept(m_settings.setTwips(keys::ScreenLeft, m_layout.toTwips(pos().x())));
        kept(m_settings.setTwips(keys::ScreenTop, m_layout.toTwips(pos().y())));
        kept(m_settings.setTwips(keys::ScreenHeight, outerHeightTwips()));
        kept(m_settings.setTwips(keys::ScreenWidth, outerWidthTwips()));
        if (!written)
            m_prompter.writeFailed(m_settings.writeFailure());
    }
    if (!isVisible())
        show();
    if (hideAgain)
        mSentItemsHide_Click();
    QCoreApplication::processEvents();
}

void frmMain::applyResize(double dW, double dH)
{
    TwipsLayout& l = m_layout;
    const auto widget = [this](const char* name) { return findChild<QWidget*>(QLatin1String(name)); };
    const auto command = [this](int index) { return findChild<QWidget*>(indexed("cmdInboxFiling", index)); };
    QWidget* inboxFrame = m_inbox->frame;
    QListWidget* inboxList = m_inbox->list;
    QListWidget* sentList = m_sentItems->list;

    // The width change.
    l.setWidth(inboxFrame, l.get(inboxFrame).width + dW);
    for (QWidget* follower : { static_cast<QWidget*>(m_sentItems->frame), static_cast<QWidget*>(fmeTiming),
             static_cast<QWidget*>(ToolBar) })
        l.setWidth(follower, l.get(inboxFrame).width);
    for (QWidget* list : { inboxList, sentList })
        l.setWidth(list, l.get(list).width + dW);
    l.moveBy(lblDesc, dW, 0);
    for (int index : { 12, 0, 7 })
        l.moveBy(command(index), dW, 0);
    for (QWidget* quarter :
        { command(3), command(4), static_cast<QWidget*>(cboTimes[0]), static_cast<QWidget*>(cboTimes[2]) })
        l.moveBy(quarter, 0.25 * dW, 0);
    for (int index : { 1, 6 })
        l.moveBy(command(index), 0.5 * dW, 0);
    for (QWidget* threeQuarters :
        { command(2), command(5), static_cast<QWidget*>(cboTimes[1]), static_cast<QWidget*>(cboTimes[3]) })
        l.moveBy(threeQuarters, 0.75 * dW, 0);
    l.setWidth(lblGeneralStatus, l.get(lblGeneralStatus).width + dW);
    l.setWidth(lblFilingStatus, l.get(lblGeneralStatus).width);

    // The height change.
    l.moveBy(fmeTiming, 0, dH);
    for (QWidget* frame : { inboxFrame, static_cast<QWidget*>(m_sentItems->frame) })
        l.setHeight(frame, l.get(frame).height + dH);
    for (int index : { 0, 1, 2, 3, 13, 4, 5, 6, 7, 14 })
        l.moveBy(command(index), 0, dH);
    for (QComboBox* times : cboTimes)
        l.moveBy(times, 0, dH);
    for (QWidget* list : { inboxList, sentList })
        l.setHeight(list, l.get(list).height + dH);
    for (Panel* panel : { m_inbox.get(), m_sentItems.get() }) {
        const TwipsRect list = l.get(panel->list);
        TwipsRect welcome = l.get(panel->welcome);
        welcome.width = list.width - 100;
        welcome.height = list.height - 100;
        l.place(panel->welcome, welcome);
    }
    l.moveBy(widget("lblwelcome(0)"), 0, 0.5 * dH);
    for (const char* name :
        { "lblwelcome(0)", "lblwelcome(1)", "lblwelcome(2)", "lblwelcome(3)", "lblwelcome(4)" })
        l.moveBy(widget(name), 0.5 * dW, 0);
    l.moveBy(widget("lblwelcome(4)"), 0, 0.5 * dH);
}

bool frmMain::sentItemsHidden() const
{
    return mSentItemsHide->isChecked();
}

void frmMain::mSentItemsHide_Click()
{
    TwipsLayout& l = m_layout;
    const bool hidden = sentItemsHidden();
    // The Inbox panel grows into the room the hidden Sent Items panel gives up below it, and gives
    // that room back when the panel shows again. The two panels stand in one place and show one at
    // a time, so hiding gives up no room: growing by the panel's whole height would push the Inbox
    // buttons below the window's bottom edge.
    if (!hidden) {
        const TwipsRect inbox = l.get(m_inbox->frame);
        const TwipsRect sent = l.get(m_sentItems->frame);
        m_sentItemsRoom = std::max(0.0, double(sent.top) + sent.height - (double(inbox.top) + inbox.height));
    }
    const double change = hidden ? -m_sentItemsRoom : m_sentItemsRoom;
    l.setHeight(m_inbox->frame, l.get(m_inbox->frame).height + change);
    l.setHeight(m_inbox->list, l.get(m_inbox->list).height + change);
    for (QPushButton* command :
        { m_inbox->add, m_inbox->review, m_inbox->moveUp, m_inbox->moveDown, m_inbox->toggle })
        l.moveBy(command, 0, change);
    m_sentItems->frame->setVisible(hidden);
    mSentItemsHide->setChecked(!hidden);
    mSentItemsHide->setText(
        hidden ? QStringLiteral("Hide Sent Items &Panel") : QStringLiteral("Show Sent Items &Panel"));
    for (QAction* entry :
        { m_sentItems->mDelete, m_sentItems->mLoadFromDB, m_sentItems->mMoveDown, m_sentItems->mMoveUp,
            m_sentItems->mNew, m_sentItems->mRemove, m_sentItems->mReview, m_sentItems->mCheck })
        entry->setVisible(hidden);
    if (isVisible())
        repaint();
}

// ---- Interval filing ------------------------------------------------------------------------------

void frmMain::applyIntervalLook(bool on, bool atStartup)
{
    if (on) {
        cmdIntervalButton->setText(StartIntervalCaption);
        setBackColour(cmdIntervalButton, windowsColour(0x00C0FFFF));
        fmeTiming->setTitle(IntervalFrameOn);
    } else {
        cmdIntervalButton->setText(
            atStartup || messageFolder() == 0 ? FileInboxCaption : FileSentItemsCaption);
        fmeTiming->setTitle(atStartup ? IntervalFrameOffAtStart : IntervalFrameOff);
    }
    fmeIntervals->setVisible(on);
    lblInterval->setVisible(!on);
    cmdIntervalButton->setVisible(on);
    cmdFileInboxMessages->setEnabled(!on);
    cmdFileSentItemsMessages->setEnabled(!on);
    if (isVisible())
        repaint();
}

void frmMain::SecTimer_Timer()
{
    runFilingCommand([this] { m_session->timerTick(); });
}

void frmMain::clearIntervalOptions()
{
    m_intervalOptions->setExclusive(false);
    for (QRadioButton* option : optInterval)
        option->setChecked(false);
    m_intervalOptions->setExclusive(true);
}

// ---- Tray and toolbar -------------------------------------------------------------------------------

bool frmMain::trayAvailable() const
{
    return m_trayAvailable ? m_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void frmMain::sendToTray(bool fromToolbar)
{
    if (fromToolbar)
        storeBothLists();
    else
        SetGeneralStatus(QString());
    if (!trayAvailable()) {
        // Nothing could bring a hidden window back: it stays shown.
        SetGeneralStatus(NoTrayMessage);
        return;
    }
    m_tray->setIcon(m_trayBusy ? QIcon(QStringLiteral(":/kestrix/eye.svg")) : windowIcon());
    m_tray->show();
    m_tray->setToolTip(QStringLiteral("Kestrix - Click To View"));
    m_trayShowHide->setText(QStringLiteral("Show Kestrix"));
    hide();
    QCoreApplication::processEvents();
}

void frmMain::trayClicked()
{
    if (isVisible()) {
        if (!trayAvailable())
            return;
        hide();
        m_tray->setToolTip(QStringLiteral("Kestrix - Click To View"));
        m_trayShowHide->setText(QStringLiteral("Show Kestrix"));
        return;
    }
    show();
    raise();
    activateWindow();
    m_tray->setToolTip(QStringLiteral("Kestrix - Click To Hide"));
    m_trayShowHide->setText(QStringLiteral("Hide Kestrix"));
    m_tray->hide();
}

void frmMain::setTrayPictureBusy(bool busy)
{
    m_trayBusy = busy;
    m_tray->setIcon(busy ? QIcon(QStringLiteral(":/kestrix/eye.svg")) : windowIcon());
}

void frmMain::fileAtLaunch()
{
    runFilingCommand([this] { m_session->commands().FileEmailMessages(); });
}

void frmMain::mActionsStartup_Click()
{
    // The entry's tick before this click decides; the action has already flipped it.
    const bool wasTicked = !mActionsStartup->isChecked();
    const bool written = writeStartupValue(wasTicked ? QString() : QStringLiteral("Yes"));
    if (!written)
        m_prompter.writeFailed(userSettingsWriteFailure());
    mActionsStartup->setChecked(written ? !wasTicked : wasTicked);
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

void frmMain::runFilingCommand(const std::function<void()>& command)
{
    command();
    if (m_closeWhenIdle && !filing())
        QTimer::singleShot(0, this, &QWidget::close);
}

int frmMain::messageFolder() const
{
    return optMessageFolder[1]->isChecked() ? 1 : 0;
}

void frmMain::chooseMessageFolder(int index)
{
    if (messageFolder() == index)
        return;
    optMessageFolder[std::size_t(index)]->setChecked(true);
    optMessageFolder_Click(index);
}

void frmMain::optMessageFolder_Click(int index)
{
    if (ListClicksMuted) {
        QCoreApplication::processEvents();
        return;
    }
    const bool inbox = index == 0;
    Panel& shown = inbox ? *m_inbox : *m_sentItems;
    Panel& other = inbox ? *m_sentItems : *m_inbox;
    other.frame->hide();
    if (!inbox)
        m_layout.setLeft(m_sentItems->frame, m_layout.get(m_inbox->frame).left);
    shown.frame->show();
    shown.frame->raise();
    shown.menu->menuAction()->setVisible(true);
    other.menu->menuAction()->setVisible(false);
    if (!chkFilingInterval->isChecked())
        cmdIntervalButton->setText(inbox ? FileInboxCaption : FileSentItemsCaption);
    mDisplayRules->setText(inbox ? QStringLiteral("Display Sent Items Filing Rules")
                                 : QStringLiteral("Display Inbox Filing Rules"));
    ruleLists().load(shown.kind);
    QCoreApplication::processEvents();
}

void frmMain::displayRules(ListKind kind)
{
    if (filing())
        return;
    const int index = kind == ListKind::Inbox ? 0 : 1;
    if (messageFolder() == index)
        optMessageFolder_Click(index);
    else
        chooseMessageFolder(index);
    QPushButton* own = kind == ListKind::Inbox ? cmdInboxDisplayRules : cmdSentItemsDisplayRules;
    QPushButton* other = kind == ListKind::Inbox ? cmdSentItemsDisplayRules : cmdInboxDisplayRules;
    setBackColour(other, backColour(m_inbox->add));
    other->setText(DisplayRulesCaption);
    setBackColour(own, windowsColour(RuleListColour));
    own->setText(DisplayedCaption);
    if (kind == ListKind::SentItems)
        QCoreApplication::processEvents();
}

void frmMain::cmdInboxFiling_Click(int index)
{
    if (index == 12) {
        runFilingCommand([this] { m_session->commands().FileOrIntervalCommand(); });
        return;
    }
    // The rule lists wait while a run reads them.
    if (filing())
        return;
    SetGeneralStatus(QString());
    const auto openNew = [this](ListKind kind) {
        RuleDialogMode = QStringLiteral("Add");
        ruleLists().store(kind);
        ruleLists().selectedRuleId(kind) = -1;
        openRuleDialog(kind);
    };
    // A panel that shows a filing log has no rule to review, move or switch: its lines stay as they are.
    const auto ruleSelected = [this](ListKind kind) {
        return showsRules(panel(kind).seam->caption()) && ruleLists().requireSelection(kind);
    };
    const auto review = [this, ruleSelected](ListKind kind) {
        if (!ruleSelected(kind))
            return;
        RuleDialogMode = QStringLiteral("Edit");
        ruleLists().store(kind);
        openRuleDialog(kind);
    };
    const auto move = [this, ruleSelected](ListKind kind, RuleLists::Direction direction, QComboBox* times) {
        if (!ruleSelected(kind))
            return;
        ruleLists().moveRule(kind, direction, times->currentText(), [times] { times->setFocus(); });
    };
    const auto toggle = [this, ruleSelected](ListKind kind) {
        if (!ruleSelected(kind))
            return;
        ruleLists().toggleRule(kind);
    };
    switch (index) {
    case 0:
        openNew(ListKind::Inbox);
        break;
    case 1:
        review(ListKind::Inbox);
        break;
    case 2:
        move(ListKind::Inbox, RuleLists::Direction::Up, cboTimes[1]);
        break;
    case 3:
        move(ListKind::Inbox, RuleLists::Direction::Down, cboTimes[0]);
        break;
    case 4:
        move(ListKind::SentItems, RuleLists::Direction::Down, cboTimes[2]);
        break;
    case 5:
        move(ListKind::SentItems, RuleLists::Direction::Up, cboTimes[3]);
        break;
    case 6:
        review(ListKind::SentItems);
        break;
    case 7:
        openNew(ListKind::SentItems);
        break;
    case 13:
        toggle(ListKind::Inbox);
        break;
    case 14:
        toggle(ListKind::SentItems);
        break;
    default:
        break;
    }
}

void frmMain::openRuleDialog(ListKind kind)
{
    if (m_dialogs.ruleDialog) {
        RuleDialogRequest request;
        request.kind = kind;
        request.mode = RuleDialogMode;
        request.ruleId = ruleLists().selectedRuleId(kind);
        request.appFolder = m_appFolder;
        request.store = m_store;
        request.prompter = &m_prompter;
        request.parent = this;
        request.owner = this;
        request.folders = &m_session->folders();
        m_dialogs.ruleDialog(request);
    }
    reloadMuted(kind);
}

void frmMain::refreshRuleList(ListKind kind)
{
    ListClicksMuted = true;
    ruleLists().refresh(kind);
    ListClicksMuted = false;
}

QPoint frmMain::lowerRightCorner() const
{
    const QRect frame = frameGeometry();
    return frame.topLeft() + QPoint(frame.width(), frame.height());
}

void frmMain::reloadMuted(ListKind kind)
{
    ListClicksMuted = true;
    ruleLists().load(kind);
    ListClicksMuted = false;
}

void frmMain::onListClick(ListKind kind)
{
    SetGeneralStatus(QString());
    Panel& own = panel(kind);
    const int line = own.seam->selectedIndex();
    if (ListClicksMuted || line < 0)
        return;
    ruleLists().selectedRuleId(kind) = own.seam->itemData(line);
    const QString& caption = isInactiveLine(own.seam->text(line)) ? ActivateCaption : DeactivateCaption;
    own.toggle->setText(caption);
    own.mRemove->setText(caption);
    own.toggle->repaint();

    const ListKind otherKind = kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox;
    ruleLists().selectedRuleId(otherKind) = -1;
    ListClicksMuted = true;
    panel(otherKind).seam->setSelectedIndex(-1);
    ListClicksMuted = false;
}

void frmMain::onListDoubleClick(ListKind kind)
{
    Panel& own = panel(kind);
    const int line = own.seam->selectedIndex();
    if (line < 0)
        return;
    ruleLists().selectedRuleId(kind) = own.seam->itemData(line);
    ruleLists().selectedRuleId(kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox) = -1;
    cmdInboxFiling_Click(own.reviewIndex);
}

void frmMain::menuEntry(ListKind kind, int index, bool needsHighlight)
{
    if (filing())
        return;
    if (needsHighlight && panel(kind).seam->selectedIndex() < 0)
        return;
    if (!ruleLists().requireSelection(kind))
        return;
    cmdInboxFiling_Click(index);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    for (Panel* p : { m_inbox.get(), m_sentItems.get() }) {
        if (watched == p->list && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            if (!filing())
                ruleLists().deleteRule(p->kind, RuleLists::DeleteTrigger::DeleteKey);
            return true; // the key goes no further
        }
        if (watched == p->list->viewport()
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                || event->type() == QEvent::MouseButtonDblClick)
            && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            // The right button pops the list's rule menu at the pointer and leaves the selection.
            if (event->type() == QEvent::MouseButtonPress)
                p->menu->popup(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::storeBothLists()
{
    ruleLists().StoreInboxFilingRulesInDatabase();
    ruleLists().StoreSentItemsFilingRulesInDatabase();
}

// ---- Preview, undo and check ---------------------------------------------------------------------

void frmMain::enableEntriesForRun()
{
    const bool idle = !filing();
    for (QAction* entry : { mActionsPreview, mActionsUndo, m_inbox->mCheck, m_sentItems->mCheck })
        entry->setEnabled(idle);
}

void frmMain::showReportInPanel(ListKind kind, const QString& caption, const QStringList& lines)
{
    RulePanel& shown = *panel(kind).seam;
    shown.clear();
    shown.setCaption(caption);
    shown.setWelcomeVisible(false);
    for (const QString& line : lines)
        shown.addLine(line, 0);
    setDisplayRulesButtons(DisplayRulesCaption);
}

void frmMain::showFilingPreview()
{
    if (filing())
        return;
    const ListKind kind = messageFolder() == 0 ? ListKind::Inbox : ListKind::SentItems;
    const QString name = kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
    SetGeneralStatus(QString());
    // The preview reads the list as a run reads it: as stored, from a panel that shows rules.
    ruleLists().store(kind);
    reloadMuted(kind);
    if (panel(kind).seam->count() == 0) {
        m_prompter.information(
            QStringLiteral("There are no %1 filing rules to preview.").arg(name), AppTitle);
        return;
    }

    SetGeneralStatus(QStringLiteral("Previewing ") + name + QStringLiteral(" @ ")
        + formatMediumTime(m_clock.now().time()));
    QString error;
    std::optional<FilingPreview> preview;
    bool cancelled = false;
    {
        // The cancel entry stops a long preview as it stops a run; it is left as the preview
        // found it.
        const bool cancelShown = mActionsCancel->isVisible();
        setCancelVisible(true);
        const WaitCursor wait;
        preview = kx::previewFiling(*m_session, kind, choices(), &error);
        cancelled = m_session->run().FilingCancelRequested();
        setCancelVisible(cancelShown);
    }
    if (!preview) {
        SetGeneralStatus(cancelled
                ? name + QStringLiteral(" Preview Canceled @ ") + formatMediumTime(m_clock.now().time())
                : QString());
        setFilingStatus(QString());
        // A cancel, or a close asked for meanwhile, stopped the preview: nothing more to say.
        if (!cancelled && !m_closeWhenIdle)
            m_prompter.information(error, AppTitle);
        return;
    }
    showReportInPanel(kind, QStringLiteral(" %1 Messages To Be Filed (Preview: Nothing Is Moved) ").arg(name),
        previewReportLines(*preview));
    SetGeneralStatus(name + QStringLiteral(" Preview Completed @ ") + formatMediumTime(m_clock.now().time()));
    setFilingStatus(formatCount(preview->total()) + QStringLiteral(" Messages To Be Filed"));
}

void frmMain::undoLastFilingPass()
{
    if (filing())
        return;
    std::optional<WaitCursor> wait;
    const UndoOutcome outcome
        = undoLastPass(*m_session, m_clock.now(), [this, &wait](const FilingJournal& journal) {
              const QString where
                  = journal.kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
              const bool yes
                  = m_prompter.question(QStringLiteral("Are you sure you want to undo the last filing run?")
                          + LineBreak + LineBreak + filingPassName(journal)
                          + QStringLiteral(" filed %1 messages; each one still where it "
                                           "was filed goes back to the %2 folder.")
                                .arg(journal.moves.size())
                                .arg(where),
                      AppTitle);
              if (yes)
                  wait.emplace();
              return yes;
          });
    wait.reset();

    switch (outcome.state) {
    case UndoOutcome::State::NothingToUndo:
    case UndoOutcome::State::AlreadyUndone:
        m_prompter.information(undoRefusal(outcome), AppTitle);
        return;
    case UndoOutcome::State::Declined:
        return;
    case UndoOutcome::State::Done:
    case UndoOutcome::State::Incomplete:
        break;
    }
    const ListKind kind = outcome.journal.kind;
    chooseAndShowPanel(kind);
    showReportInPanel(kind,
        kind == ListKind::Inbox ? QStringLiteral(" Inbox Messages Put Back ")
                                : QStringLiteral(" Sent Items Messages Put Back "),
        undoReportLines(outcome));
    const QString time = formatMediumTime(m_clock.now().time());
    SetGeneralStatus(outcome.state == UndoOutcome::State::Done
            ? QStringLiteral("Last Filing Run Undone @ ") + time
            : QStringLiteral("Undo Incomplete @ ") + time);
    QString counts = formatCount(outcome.putBack.size()) + QStringLiteral(" Messages Were Put Back");
    if (!outcome.left.isEmpty())
        counts += QStringLiteral(", ") + formatCount(outcome.left.size()) + QStringLiteral(" Left");
    setFilingStatus(counts);
}

void frmMain::showRuleCheck(ListKind kind)
{
    if (filing())
        return;
    SetGeneralStatus(QString());
    // The check reads the rules the panel lists: a panel showing a report shows its rules again.
    if (!showsRules(panel(kind).seam->caption()))
        reloadMuted(kind);
    QStringList findings;
    try {
        const WaitCursor wait;
        findings = ruleFindingLines(checkRuleList(*m_session, kind, m_clock.now()), kind);
    } catch (const RuleDatabaseError& error) {
        m_prompter.information(error.text(), AppTitle);
        return;
    }
    frmRuleCheck report(kind, findings, this);
    report.exec();
}

HelpRequest frmMain::helpRequest()
{
    return { &m_shell, &m_prompter, m_programFolder, this };
}

void frmMain::saveAllFilingRules()
{
    const WaitCursor wait;
    storeBothLists();
}

} // namespace kx::ui
