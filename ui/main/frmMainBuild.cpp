/*
 * Builds the main window in four steps. buildWidgets creates the toolbar, the Inbox and Sent Items
 * rule panels that share one area, the interval frame, the hidden state controls, the tray icon
 * and the timer. buildMenus adds the File, rule and Help menus, wraps each panel in a
 * WidgetRulePanel and creates the FilingSession over both. placeControls sets each rectangle from
 * the Places table, and applyColoursAndFonts sets colours and fits captions. buildWidgets fills
 * the two Panel structs and cboTimes; it must run before buildMenus, which dereferences both
 * panels.
 */
#include "app/AppInfo.h"
#include "ui/Fonts.h"
#include "ui/WindowsColour.h"
#include "ui/main/frmMain.h"
#include "ui/main/frmMainParts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <algorithm>

// The main window's controls built, named and placed where the design puts them, with its colours and fonts.

namespace kx::ui {

using namespace mainwindow;

namespace {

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

// The Inbox welcome shows the greeting, WelcomeText and InboxWelcomeEnd as three labels; the Sent
// Items welcome has only an empty label and SentItemsWelcomeEnd.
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

// The custom minutes box takes only what can still become a whole number from 1 to 32767:
// digits, at most five. A number out of that range ("0", "40000") stands while it is typed and
// is refused when the box is left.
class MinutesValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    // The cursor position is ignored and the input is never altered, so the result rests on the
    // text alone.
    State validate(QString& input, int& /*position*/) const override
    {
        // An empty box is Acceptable, so clearing the field is never blocked; any text that
        // parseIntervalMinutes accepts is Acceptable too.
        if (input.isEmpty() || parseIntervalMinutes(input))
            return Acceptable;
        // Surrounding spaces are dropped before the digit test, so input of only spaces trims to
        // empty, passes the all-digits test with size 0 and comes out Intermediate.
        const QString digits = input.trimmed();
        const bool onlyDigits
            = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        // Traced: "0" is all digits and one long, so Intermediate; "123456" has six digits and
        // "12a" has a letter, so both are Invalid and the line edit rejects the keystroke that
        // made them.
        return onlyDigits && digits.size() <= 5 ? Intermediate : Invalid;
    }
};

} // namespace

// Every control is given an object name here; the names, such as cmdInboxFiling(13), are the ones
// the Places table lists.
void frmMain::buildWidgets()
{
    // All top-level controls hang from this widget, which becomes the window's central widget and
    // so owns them through Qt's parent chain.
    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("innerArea"));
    setCentralWidget(inner);

    ToolBar = named(new QFrame(inner), QStringLiteral("ToolBar"), QStringLiteral("Toolbar"));
    lblDesc = label(
        ToolBar, QStringLiteral("lblDesc"), QStringLiteral("Helping You File Your Email Messages ..."));
    lblDesc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // imageIndex, imageTips, imageThemes and imageFiles run in parallel: entry i of each describes
    // the same toolbar button, and the indices 0, 1 and 9 match the Image1 rows of Places.
    const std::array<int, 3> imageIndex { 0, 1, 9 };
    const std::array<QString, 3> imageTips { QStringLiteral(" Exit from Program"),
        QStringLiteral("  Save All Filing Rules Immediately"),
        QStringLiteral("  Send Kestrix To The System Tray  ") };
    const std::array<const char*, 3> imageThemes { "application-exit", "document-save", "go-down" };
    const std::array<const char*, 3> imageFiles { ":/kestrix/exit.svg", ":/kestrix/save.svg",
        ":/kestrix/tray.svg" };
    for (std::size_t i = 0; i < Image1.size(); ++i) {
        // The tip keeps its padding spaces for display, while the trimmed form is what is passed
        // to named.
        Image1[i] = named(new QToolButton(ToolBar), indexed("Image1", imageIndex[i]), imageTips[i].trimmed());
        Image1[i]->setToolTip(imageTips[i]);
        // A single-line border while the mouse button is down, none otherwise.
        Image1[i]->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid transparent; background: transparent; }"
                           " QToolButton:pressed { border: 1px solid palette(dark); }"));
        // The icon is square, its side being the design value 300 converted through
        // m_layout.toPixels.
        Image1[i]->setIconSize(QSize(m_layout.toPixels(300), m_layout.toPixels(300)));
        // fromTheme uses the desktop theme's icon when the theme has one and falls back to the
        // bundled resource file otherwise.
        Image1[i]->setIcon(
            QIcon::fromTheme(QLatin1String(imageThemes[i]), QIcon(QLatin1String(imageFiles[i]))));
    }

    fmeInboxControl
        = named(new QGroupBox(QStringLiteral("Inbox:"), inner), QStringLiteral("fmeInboxControl"));
    cmdInboxDisplayRules
        = button(fmeInboxControl, QStringLiteral("cmdInboxDisplayRules"), DisplayRulesCaption);
    cmdFileInboxMessages
        = button(fmeInboxControl, QStringLiteral("cmdFileInboxMessages"), QStringLiteral("File Messages"));
    fmeSentItemsControl
        = named(new QGroupBox(QStringLiteral("Sent Items:"), inner), QStringLiteral("fmeSentItemsControl"));
    cmdSentItemsDisplayRules
        = button(fmeSentItemsControl, QStringLiteral("cmdSentItemsDisplayRules"), DisplayRulesCaption);
    cmdFileSentItemsMessages = button(
        fmeSentItemsControl, QStringLiteral("cmdFileSentItemsMessages"), QStringLiteral("File Messages"));
    // Both buttons read "File Messages"; their frames and descriptions tell them apart.
    cmdFileInboxMessages->setAccessibleDescription(QStringLiteral("File Inbox Messages"));
    cmdFileSentItemsMessages->setAccessibleDescription(QStringLiteral("File Sent Items Messages"));

    // Both status labels start with no text, so their accessible descriptions are what names them
    // to a screen reader; being empty, they are also passed over when captions are fitted later.
    lblGeneralStatus = label(inner, QStringLiteral("lblGeneralStatus"), QString());
    lblGeneralStatus->setAccessibleDescription(QStringLiteral("General status"));
    lblFilingStatus = label(inner, QStringLiteral("lblFilingStatus"), QString());
    lblFilingStatus->setAccessibleDescription(QStringLiteral("Filing status"));
    for (QLabel* status : { lblGeneralStatus, lblFilingStatus })
        status->setAlignment(Qt::AlignCenter);

    // The two rule panels.
    const auto makePanel = [this, inner](ListKind kind) {
        // Panel holds plain pointers to widgets parented to the panel's frame; Qt's parent chain
        // owns those widgets, while the unique_ptr owns only the struct.
        auto panel = std::make_unique<Panel>();
        const bool inbox = kind == ListKind::Inbox;
        panel->kind = kind;
        // The indices follow the cmdInboxFiling numbering of Places: Inbox uses 0 to 3 and 13,
        // Sent Items 7, 6, 5, 4 and 14. In both panels the row then reads toggle, move down,
        // Times, review, move up, Times, add from left to right.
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
        // The frame's name selects its Places row, and the Inbox and Sent Items rows give the same
        // rectangle, so the two panels sit on top of each other.
        panel->frame = named(new QGroupBox(frameCaption, inner),
            inbox ? QStringLiteral("fmeInboxFiling") : QStringLiteral("fmeSentItems"));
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
        // The Times combos take indices 0 and 1 for Inbox and 2 and 3 for Sent Items, so once both
        // panels are built every slot of cboTimes is filled, each panel's down box before its up
        // box.
        const int downTimes = inbox ? 0 : 2;
        const int upTimes = inbox ? 1 : 3;
        panel->timesDown = named(new QComboBox(panel->frame), indexed("cboTimes", downTimes),
            QStringLiteral("Times to move down"));
        panel->timesUp = named(
            new QComboBox(panel->frame), indexed("cboTimes", upTimes), QStringLiteral("Times to move up"));
        // Editable, so a count can be typed as well as picked from the list.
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

        // Captures the unique_ptr by reference so each label is parented to this panel's welcome
        // frame. Word wrap lets the long texts break within the frame's width, and the translucent
        // background leaves the welcome frame's back colour showing behind the text.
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
            // lblwelcome(1) starts with no text, so caption fitting passes it over.
            welcomeLabel(1, QString());
            welcomeLabel(2, SentItemsWelcomeEnd);
        }
        return panel;
    };
    m_inbox = makePanel(ListKind::Inbox);
    m_sentItems = makePanel(ListKind::SentItems);
    // With both frames on one rectangle, hiding Sent Items leaves the Inbox panel showing at
    // start-up, matching optMessageFolder(0) being checked below.
    m_sentItems->frame->hide();

    // The interval frame.
    fmeTiming = named(new QGroupBox(IntervalFrameOffAtStart, inner), QStringLiteral("fmeTiming"));
    chkFilingInterval = named(new QCheckBox(QStringLiteral("File On Time Interval"), fmeTiming),
        QStringLiteral("chkFilingInterval"));
    chkFileReadMessages = named(
        new QCheckBox(QStringLiteral("File 'Read'"), fmeTiming), QStringLiteral("chkFileReadMessages"));
    chkFileUnreadMessages = named(
        new QCheckBox(QStringLiteral("File 'Unread'"), fmeTiming), QStringLiteral("chkFileUnreadMessages"));
    chkFileReadMessages->setAccessibleDescription(QStringLiteral("File 'Read' messages"));
    chkFileUnreadMessages->setAccessibleDescription(QStringLiteral("File 'Unread' messages"));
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
        optInterval[i]
            = named(new QRadioButton(intervalCaptions[i], fmeIntervals), indexed("optInterval", int(i)));
    // The group makes the four radio buttons exclusive and gives them ids 0 to 3 in caption order,
    // so 15 Minutes is id 0 and is the choice checked at start-up.
    m_intervalOptions = new QButtonGroup(fmeIntervals);
    for (std::size_t i = 0; i < optInterval.size(); ++i)
        m_intervalOptions->addButton(optInterval[i], int(i));
    optInterval[0]->setChecked(true);
    label(fmeIntervals, QStringLiteral("lblOr"), QStringLiteral("OR:"));
    txtIntervalMin = named(new QLineEdit(fmeIntervals), QStringLiteral("txtIntervalMin"),
        QStringLiteral("Custom interval in minutes"));
    // The validator is parented to the line edit and is deleted with it.
    txtIntervalMin->setValidator(new MinutesValidator(txtIntervalMin));
    // frmMain's eventFilter receives the box's events before the box handles them.
    txtIntervalMin->installEventFilter(this);
    label(fmeIntervals, QStringLiteral("lblMinutes"), QStringLiteral("Minutes"));
    chkIntervalChoice[0] = named(
        new QCheckBox(QStringLiteral("Check Inbox"), fmeIntervals), QStringLiteral("chkIntervalChoice(0)"));
    chkIntervalChoice[1] = named(new QCheckBox(QStringLiteral("Check Sent Items"), fmeIntervals),
        QStringLiteral("chkIntervalChoice(1)"));
    // The interval options and the interval button start hidden; at start-up the frame shows only
    // its three checkboxes and lblInterval.
    fmeIntervals->hide();
    cmdIntervalButton = button(fmeTiming, QStringLiteral("cmdInboxFiling(12)"), FileInboxCaption);
    cmdIntervalButton->hide();

    // Hidden controls that the logic reads.
    chkInboxFiling
        = named(new QCheckBox(inner), QStringLiteral("chkInboxFiling"), QStringLiteral("Inbox filing"));
    chkSentItemsFiling = named(
        new QCheckBox(inner), QStringLiteral("chkSentItemsFiling"), QStringLiteral("Sent Items filing"));
    optMessageFolder[0] = named(new QRadioButton(QStringLiteral("Display Inbox Filing Rules"), inner),
        QStringLiteral("optMessageFolder(0)"));
    optMessageFolder[1] = named(new QRadioButton(QStringLiteral("Display Sent Items Filing Rules"), inner),
        QStringLiteral("optMessageFolder(1)"));
    // The group keeps the two hidden folder options exclusive, with id 0 for Inbox and 1 for Sent
    // Items; Inbox is checked, matching the panel left visible.
    auto* messageFolders = new QButtonGroup(inner);
    messageFolders->addButton(optMessageFolder[0], 0);
    messageFolders->addButton(optMessageFolder[1], 1);
    optMessageFolder[0]->setChecked(true);
    for (QWidget* hidden : std::initializer_list<QWidget*> {
             chkInboxFiling, chkSentItemsFiling, optMessageFolder[0], optMessageFolder[1] })
        hidden->hide();

    // The tray icon and its menu are parented to the window; show() is not called on the icon
    // here.
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("TrayX1"));
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("mTray"));
    m_trayShowHide = action(m_trayMenu, QStringLiteral("mTrayShowHide"), QStringLiteral("Show Kestrix"));
    connect(m_trayShowHide, &QAction::triggered, this, &frmMain::trayClicked);
    m_trayFileNow = action(m_trayMenu, QStringLiteral("mTrayFileNow"), QStringLiteral("File Messages Now"));
    m_trayCancel = action(m_trayMenu, QStringLiteral("mTrayCancel"), QStringLiteral("Stop Filing"));
    // Stop Filing starts disabled.
    m_trayCancel->setEnabled(false);
    m_trayMenu->addSeparator();
    QAction* trayExit = action(m_trayMenu, QStringLiteral("mTrayExit"), QStringLiteral("Exit"));
    // Exit goes through QWidget::close, so the window's own close handling runs, the same path as
    // closing the window itself.
    connect(trayExit, &QAction::triggered, this, &QWidget::close);
    m_tray->setContextMenu(m_trayMenu);

    SecTimer = new QTimer(this);
    SecTimer->setObjectName(QStringLiteral("SecTimer"));
    // 59000 ms, just under a minute; the timer is created and named here but not started.
    SecTimer->setInterval(59000);
}

// Needs buildWidgets to have run first: makeMenu reads each Panel's list, frame, welcome and
// toggle, and the session at the end needs both panels' seams.
void frmMain::buildMenus()
{
    Actions = menuBar()->addMenu(QStringLiteral("&File"));
    Actions->setObjectName(QStringLiteral("Actions"));
    // These captions are shared with cmdIntervalButton, which starts on FileInboxCaption.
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
    // The Store, Cancel and Startup entries are built but start hidden; Startup is checkable, so
    // it holds an on or off state.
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

    // For each panel, builds a menu whose action names are the prefix plus a suffix, for example
    // mInboxFilingRulesNew. It then wraps the panel's list, frame, welcome, menu, toggle and
    // Remove action in one WidgetRulePanel kept in panel.seam.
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
    // Added after makeMenu, so Hide Sent Items Panel is the last entry of the Sent Items menu,
    // below Check; it is checkable and starts hidden.
    mSentItemsHide = action(
        m_sentItems->menu, QStringLiteral("mSentItemsHide"), QStringLiteral("Hide Sent Items &Panel"));
    mSentItemsHide->setCheckable(true);
    mSentItemsHide->setVisible(false);
    // Hiding the menu's own action takes the whole Sent Items Filing Rules menu off the menu bar,
    // while its actions still exist.
    m_sentItems->menu->menuAction()->setVisible(false);

    mHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mHelp->setObjectName(QStringLiteral("mHelp"));
    mHelpContents = action(mHelp, QStringLiteral("mHelpContents"), QStringLiteral("Help File &Contents"));
    mHelpAbout = action(mHelp, QStringLiteral("mHelpAbout"), QStringLiteral("&About Kestrix"));

    // Entries whose windows are not part of the program yet stand disabled.
    mActionsInbox->setEnabled(bool(m_dialogs.locationDialog));
    mActionsSentItems->setEnabled(bool(m_dialogs.locationDialog));
    // Each dialog entry is tested by its bool conversion: an empty one leaves its menu entry
    // disabled.
    mHelpContents->setEnabled(bool(m_dialogs.helpContents));
    mHelpAbout->setEnabled(bool(m_dialogs.about));

    // Made last because it takes both seams, which makeMenu has just built; m_store is
    // dereferenced here, so it must already be set.
    m_session = std::make_unique<FilingSession>(
        m_folder, *m_store, *this, *m_inbox->seam, *m_sentItems->seam, m_prompter, m_clock, m_runOptions);
}

void frmMain::placeControls()
{
    // The ui:: qualification is required: unqualified, the name would find this member function,
    // which takes no arguments.
    ui::placeControls(m_layout, this, Places);
}

// Reads the Panel fields, cmdIntervalButton and lblDesc, so buildWidgets must have run; lblDesc is
// fitted to whatever width it has at the time of this call.
void frmMain::applyColoursAndFonts()
{
    const QColor grey = windowsColour(RuleButtonColour);
    const QColor listColour = windowsColour(RuleListColour);
    // Both panels get the same treatment: grey command buttons, the list's Base and Text palette
    // roles recoloured, a back colour on the welcome frame and a caption colour on the panel
    // frame.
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
    // Set after the loop, which gave every welcome label the ordinary text colour; in the other
    // order the greeting's colour would be lost. Only the Inbox panel has lblwelcome(3), and the
    // if skips the step when no child has that name.
    if (auto* greeting = findChild<QLabel*>(QStringLiteral("lblwelcome(3)")))
        setForeColour(greeting, windowsColour(GreetingColour));
    for (QPushButton* display : { cmdInboxDisplayRules, cmdSentItemsDisplayRules })
        setBackColour(display, grey);
    setBackColour(cmdIntervalButton, grey);
    // The direct children of each frame other than the welcome frame, that is the list, the
    // command buttons and the Times combos, get the ordinary window text colour after the frame
    // has taken its caption colour.
    for (QWidget* inPanel : m_inbox->frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (inPanel != m_inbox->welcome)
            setForeColour(inPanel, QApplication::palette().color(QPalette::WindowText));
    for (QWidget* inPanel : m_sentItems->frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (inPanel != m_sentItems->welcome)
            setForeColour(inPanel, QApplication::palette().color(QPalette::WindowText));

    // Captions keep to the widths of the design, however wide the desktop's font. Push buttons
    // take the window's font as their own (a button with a back colour would otherwise draw in
    // the desktop's larger one) and fit every caption they can show.
    const QHash<QWidget*, QStringList> changingCaptions {
        { cmdInboxDisplayRules, { DisplayRulesCaption, DisplayedCaption } },
        { cmdSentItemsDisplayRules, { DisplayRulesCaption, DisplayedCaption } },
        { cmdIntervalButton,
            { FileInboxCaption, FileSentItemsCaption, StartIntervalCaption, StopIntervalCaption } },
        { m_inbox->toggle, { DeactivateCaption, ActivateCaption } },
        { m_sentItems->toggle, { DeactivateCaption, ActivateCaption } },
    };
    // findChildren walks every descendant, hidden ones included, so the hidden checkboxes and
    // radio buttons are fitted as well. Labels qualify only when they are single-line and have
    // text, so lblInterval, the wrapped welcome texts and the two empty status labels are skipped.
    for (QWidget* control : findChildren<QWidget*>()) {
        auto* text = qobject_cast<QLabel*>(control);
        if (qobject_cast<QPushButton*>(control)) {
            control->setFont(font());
            // A changing button is fitted to all of its captions, so cmdIntervalButton gets room
            // for whichever of its four texts it shows.
            if (changingCaptions.contains(control))
                fitCaptions(control, changingCaptions.value(control));
            else
                fitCaption(control);
        } else if ((text && !text->wordWrap() && !text->text().isEmpty()) || qobject_cast<QCheckBox*>(control)
            || qobject_cast<QRadioButton*>(control))
            fitCaption(control);
    }
    // The Minutes box holds the largest number of minutes whole.
    txtIntervalMin->setFont(font());
    // The box width comes from the digits of MaxIntervalMinutes, measured in the window's font.
    fitTextBox(txtIntervalMin, QString::number(MaxIntervalMinutes));

    // Done last, so this font replaces the one caption fitting worked with; the description's font
    // is fitted to its own text within lblDesc's current width, and its fore colour is then set.
    lblDesc->setFont(fittingFont(
        designFont(QStringLiteral("Palatino Linotype"), 12, true), lblDesc->text(), lblDesc->width()));
    setForeColour(lblDesc, windowsColour(DescColour));
}

} // namespace kx::ui
