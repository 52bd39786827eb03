#pragma once

#include "app/AppFolder.h"
#include "app/Clock.h"
#include "app/SettingsKeys.h"
#include "filing/FilingSession.h"
#include "filing/FilingWindow.h"
#include "rules/FilingRule.h"
#include "rules/RuleLists.h"
#include "ui/Twips.h"
#include "ui/WaitCursor.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/main/WidgetRulePanel.h"
#include "ui/rules/RuleDialogOwner.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class QSystemTrayIcon;

namespace kx {
class Prompter;
class Shell;
namespace mail {
class MailStore;
}
} // namespace kx

namespace kx::ui {

class MessageBoxPrompter;

// What the main window is made with.
struct MainWindowOptions
{
    QString appFolder; // the application folder (settings file, rule database, filing log)
    mail::MailStore* store = nullptr; // the mail store the namespace comes from
    Prompter* prompter = nullptr; // null: message boxes over the window
    Shell* shell = nullptr; // null: the desktop's own "open"
    QString programFolder; // where the help document is looked for; empty: the program's folder
    MainWindowDialogs dialogs = programDialogs();
    double logicalDpi = 0; // 0: the screen's logical resolution
    const Clock* clock = nullptr; // null: the system clock
    FilingRun::Options runOptions;
};

// The main window frmMain: the toolbar, the two control frames with the status lines, the two rule
// panels in one place, the interval frame, and the menus. Its controls stand where the design
// puts them, in twips, and follow the window by its own Resize algorithm. Every control carries
// its design name as object name, an element of a control array its index: "cmdInboxFiling(12)".
class frmMain : public QMainWindow, public FilingWindow, public RuleDialogOwner
{
    Q_OBJECT
public:
    explicit frmMain(MainWindowOptions options, QWidget* parent = nullptr);
    ~frmMain() override;

    // The dispatcher of the button array cmdInboxFiling.
    void cmdInboxFiling_Click(int index);
    // The display switch: the Click of optMessageFolder with index 0 (Inbox) or 1 (Sent Items).
    void optMessageFolder_Click(int index);
    // Chooses an option of optMessageFolder; choosing the chosen one runs nothing.
    void chooseMessageFolder(int index);
    int messageFolder() const;

    // The Resize event (also run directly by start-up).
    void Resize();
    // The Click of mSentItemsHide: hides or shows the Sent Items panel.
    void mSentItemsHide_Click();
    bool sentItemsHidden() const;

    // The layout state.
    bool startingUp() const { return StartingUp; }
    bool skipNextResize() const { return SkipNextResize; }
    qint32 minimumWidthTwips() const { return MinimumWidth; }
    qint32 minimumHeightTwips() const { return MinimumHeight; }
    // The window's outer size in twips (frame drawn by the desktop not included).
    double outerWidthTwips() const;
    double outerHeightTwips() const;
    // A control's place in twips, by object name.
    TwipsRect twips(const QString& objectName) const;
    const TwipsLayout& layoutTwips() const { return m_layout; }

    RuleLists& ruleLists() { return m_session->lists(); }
    FilingSession& session() { return *m_session; }
    bool listClicksMuted() const { return ListClicksMuted; }
    QString ruleDialogMode() const { return RuleDialogMode; }

    // The tray: mActionsTray (fromToolbar false) and the toolbar's Image1(9) (true, which stores
    // both lists first). Without a notification area the window stays shown and the general
    // status line says so.
    void sendToTray(bool fromToolbar);
    // A click on the tray icon: hides the shown window, or shows the hidden one and takes the icon
    // out of the notification area.
    void trayClicked();
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Stands in for the desktop's answer to "is there a notification area?" (tests).
    void setTrayAvailability(std::function<bool()> available) { m_trayAvailable = std::move(available); }
    // The tray picture: the busy eye during a run, else the window's icon.
    void setTrayPictureBusy(bool busy);
    bool trayPictureBusy() const { return m_trayBusy; }
    // One tick of SecTimer (every 59 seconds; tests call it directly).
    void SecTimer_Timer();
    // mActionsStartup: toggles the per-user Startup value and the entry's tick.
    void mActionsStartup_Click();

    // What a filing run and the filing commands see of the window.
    QString generalStatus() const override;
    void setGeneralStatusText(const QString& text) override;
    QString filingStatus() const override;
    void setFilingStatus(const QString& text) override;
    void letEventsRun() override;
    void stopTimer() override;
    void startTimer() override;
    void setTrayBusy(bool busy) override;
    void setCancelVisible(bool visible) override;
    FilingChoices choices() const override;
    void chooseAndShowPanel(ListKind kind) override;
    QString runLocationDialog(ListKind kind, const QString& storedPath) override;
    void runNewRuleDialog(ListKind kind) override;
    QString intervalButtonCaption() const override;
    void setIntervalButtonCaption(const QString& caption) override;
    RgbColour intervalButtonColour() const override;
    void setIntervalButtonColour(RgbColour colour) override;
    void setDisplayRulesButtons(const QString& caption) override;
    void focusIntervalMinutes() override;
    void showReport(const CommandReport& report) override;
    bool cancelShown() const override;
    void setBusy(bool busy) override;

    // True while a filing run is in progress; the commands that change the rule lists wait.
    bool filing() const;
    // Closing asked for during a run: the window closes once the run has ended.
    bool closeRequested() const override { return m_closeWhenIdle; }

    // What a rule dialog asks of the window while it is open.
    void refreshRuleList(ListKind kind) override;
    QPoint lowerRightCorner() const override;

Q_SIGNALS:
    // The first activation has done its work.
    void startedUp();
    // The window has closed for good, its settings written: the program ends, whether the window
    // was shown, minimised or hidden in the notification area.
    void programEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Panel; // the widgets of one rule panel

    void buildWidgets();
    void buildMenus();
    void placeControls();
    void applyColoursAndFonts();
    void connectControls();

    void firstActivation();
    // Runs a filing command; a close asked for during it follows once it has ended.
    void runFilingCommand(const std::function<void()>& command);
    bool trayAvailable() const;
    // The interval facility's "on" or "off" look; at start-up the "off" look has its own caption.
    void applyIntervalLook(bool on, bool atStartup);
    void clearIntervalOptions();
    // While the facility is on, the interval frame's and the tray icon's tool tips say when the
    // next interval run is due; otherwise they hold no such line.
    void showNextRun();
    // The tray icon's own tool tip ("Kestrix - Click To View"), to which showNextRun adds its line.
    void setTrayTip(const QString& tip);
    // Filing at launch, for a non-empty per-user Startup value.
    void fileAtLaunch();
    void restoreGeometry();
    void keepOnScreen();
    void settingsIntoControls();
    // Unload: writes the settings and stores both lists (not a list whose panel shows a log).
    void unload();

    // The rule panel commands.
    Panel& panel(ListKind kind);
    void openRuleDialog(ListKind kind);
    void reloadMuted(ListKind kind);
    void onListClick(ListKind kind);
    void onListDoubleClick(ListKind kind);
    void menuEntry(ListKind kind, int index, bool needsHighlight);
    // Minutes that are no whole number from 1 to 32767 are told and the box takes the focus
    // again; false when the box holds minutes or nothing.
    bool minutesRefused();
    // The list's rule menu opened from the keyboard, at the highlighted line.
    void popRuleMenuAtLine(Panel& p);
    void displayRules(ListKind kind);
    // The displayed list's rule menu in the menu bar, the other's out, and the captions that name
    // the list on display.
    void showListCommands(ListKind kind);
    // The display button of the list shown reads "Filing Rules Displayed" in the list's colour,
    // the other one "Display Filing Rules" in grey.
    void markDisplayedRules(ListKind kind);
    void saveAllFilingRules();
    // The entries that wait while a run goes on, enabled as the menus open.
    void enableEntriesForRun();
    HelpRequest helpRequest();
    void storeBothLists();
    void applyResize(double dW, double dH);

    QString m_appFolder;
    MainSettings m_settings;
    mail::MailStore* m_store;
    std::unique_ptr<MessageBoxPrompter> m_ownPrompter;
    Prompter& m_prompter;
    std::unique_ptr<Shell> m_ownShell;
    Shell& m_shell;
    QString m_programFolder;
    MainWindowDialogs m_dialogs;
    TwipsLayout m_layout;
    AppFolder m_folder;
    SystemClock m_systemClock;
    const Clock& m_clock;
    FilingRun::Options m_runOptions;

    // Controls outside the rule panels.
    QFrame* ToolBar = nullptr;
    QLabel* lblDesc = nullptr;
    std::array<QToolButton*, 3> Image1 {}; // Image1(0), Image1(1), Image1(9)
    QGroupBox* fmeInboxControl = nullptr;
    QPushButton* cmdInboxDisplayRules = nullptr;
    QPushButton* cmdFileInboxMessages = nullptr;
    QGroupBox* fmeSentItemsControl = nullptr;
    QPushButton* cmdSentItemsDisplayRules = nullptr;
    QPushButton* cmdFileSentItemsMessages = nullptr;
    QLabel* lblGeneralStatus = nullptr;
    QLabel* lblFilingStatus = nullptr;
    QGroupBox* fmeTiming = nullptr;
    QCheckBox* chkFilingInterval = nullptr;
    QCheckBox* chkFileReadMessages = nullptr;
    QCheckBox* chkFileUnreadMessages = nullptr;
    QLabel* lblInterval = nullptr;
    QFrame* fmeIntervals = nullptr;
    std::array<QRadioButton*, 4> optInterval {};
    QButtonGroup* m_intervalOptions = nullptr;
    QLineEdit* txtIntervalMin = nullptr;
    std::array<QCheckBox*, 2> chkIntervalChoice {};
    QPushButton* cmdIntervalButton = nullptr; // cmdInboxFiling(12)
    // Hidden controls the logic reads.
    QCheckBox* chkInboxFiling = nullptr;
    QCheckBox* chkSentItemsFiling = nullptr;
    std::array<QRadioButton*, 2> optMessageFolder {};
    std::array<QComboBox*, 4> cboTimes {};
    QTimer* SecTimer = nullptr;
    QSystemTrayIcon* m_tray = nullptr; // TrayX1
    QMenu* m_trayMenu = nullptr;
    QAction* m_trayShowHide = nullptr;
    QAction* m_trayFileNow = nullptr;
    QAction* m_trayCancel = nullptr;
    std::function<bool()> m_trayAvailable;
    bool m_trayBusy = false;
    QString m_trayTip;
    std::optional<WaitCursor> m_busy; // the hourglass while a command works

    std::unique_ptr<Panel> m_inbox;
    std::unique_ptr<Panel> m_sentItems;
    std::unique_ptr<FilingSession> m_session;

    // Menus.
    QMenu* Actions = nullptr;
    QAction* mActionsActiveKX = nullptr;
    QAction* mActionsActiveKXSI = nullptr;
    QAction* mActionsPreview = nullptr;
    QAction* mActionsUndo = nullptr;
    QAction* mDisplayRules = nullptr;
    QAction* mActionsInbox = nullptr;
    QAction* mActionsSentItems = nullptr;
    QAction* mActionsSaveFilingRules = nullptr;
    QAction* mActionsStoreInDB = nullptr;
    QAction* mActionsTray = nullptr;
    QAction* mActionsCancel = nullptr;
    QAction* mActionsStartup = nullptr;
    QAction* mActionsExit = nullptr;
    QAction* mSentItemsHide = nullptr;
    QMenu* mHelp = nullptr;
    QAction* mHelpContents = nullptr;
    QAction* mHelpAbout = nullptr;

    // Window variables.
    bool StartingUp = true;
    bool SkipNextResize = false;
    bool ListClicksMuted = false;
    bool m_unloaded = false;
    bool m_closeWhenIdle = false;
    bool m_refusingMinutes = false;
    qint32 MinimumWidth = 0;
    qint32 MinimumHeight = 0;
    qint32 LastWidth = 0;
    qint32 LastHeight = 0;
    double m_sentItemsRoom = 0; // what the Inbox panel took from the hidden Sent Items panel, in twips
    QString RuleDialogMode;
};

} // namespace kx::ui
