/*
 * Binds the main window's buttons, menu entries, list events, tray, timer and interval box to
 * their handlers. Rule commands for both lists go through one dispatcher, cmdInboxFiling_Click,
 * which maps a command index to add, review, move or toggle on the Inbox or Sent Items list.
 * Filing commands go through runFilingCommand, which updates the next-run display and can close
 * the window once no run is in progress. Most rule edits are refused while filing() is true. The
 * ListClicksMuted flag stops the selection handler from acting while a list is loaded, refreshed
 * or cleared by code.
 */
#include "app/AppInfo.h"
#include "rules/RuleLines.h"
#include "ui/WaitCursor.h"
#include "ui/WindowsColour.h"
#include "ui/main/frmMain.h"
#include "ui/main/frmMainParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

// The main window's controls bound to the rule lists and the commands.

namespace kx::ui {

using namespace mainwindow;

// Each connect here adds a new handler, so a second call would make every command run twice.
void frmMain::connectControls()
{
    for (Panel* panel : { m_inbox.get(), m_sentItems.get() }) {
        const ListKind kind = panel->kind;
        for (QPushButton* command :
            { panel->add, panel->review, panel->moveUp, panel->moveDown, panel->toggle }) {
            // The command index comes from the button's object name: "cmdInboxFiling(3)" gives
            // "3)" after the parenthesis, then "3" after dropping the last character, so the
            // button runs index 3.
            const int index = command->objectName().section(u'(', 1).chopped(1).toInt();
            connect(command, &QPushButton::clicked, this, [this, index] { cmdInboxFiling_Click(index); });
        }
        connect(panel->list, &QListWidget::itemSelectionChanged, this, [this, kind] { onListClick(kind); });
        connect(
            panel->list, &QListWidget::itemDoubleClicked, this, [this, kind] { onListDoubleClick(kind); });
        panel->list->installEventFilter(this);
        panel->list->viewport()->installEventFilter(this);

        // The lambdas read p's index fields when they fire, not when they are connected.
        Panel* p = panel;
        connect(panel->mNew, &QAction::triggered, this, [this, p] { cmdInboxFiling_Click(p->addIndex); });
        // Inbox Review, Move Up and Move Down check only the selection; the other entries first need a
        // highlighted line.
        const bool inbox = kind == ListKind::Inbox;
        // For Sent Items, needsHighlight is true, so these entries do nothing unless a line is
        // highlighted.
        connect(panel->mReview, &QAction::triggered, this,
            [this, p, inbox] { menuEntry(p->kind, p->reviewIndex, !inbox); });
        connect(panel->mMoveUp, &QAction::triggered, this,
            [this, p, inbox] { menuEntry(p->kind, p->upIndex, !inbox); });
        connect(panel->mMoveDown, &QAction::triggered, this,
            [this, p, inbox] { menuEntry(p->kind, p->downIndex, !inbox); });
        connect(panel->mRemove, &QAction::triggered, this,
            [this, p] { menuEntry(p->kind, p->toggleIndex, true); });
        // A delete from the menu is ignored while a run is filing.
        connect(panel->mDelete, &QAction::triggered, this, [this, kind] {
            if (!filing())
                ruleLists().deleteRule(kind, RuleLists::DeleteTrigger::MenuEntry);
        });
        connect(panel->mCheck, &QAction::triggered, this,
            [this, kind] { m_session->reports().CheckFilingRules(kind); });
        // Opening the panel's menu enables or disables its Check entry, and the other
        // run-dependent entries, to match the current run state.
        connect(panel->menu, &QMenu::aboutToShow, this, &frmMain::enableEntriesForRun);
        // Stores the list, then reloads it with list clicks muted so the reload cannot change the
        // selected rule.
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
    connect(mDisplayRules, &QAction::triggered, this, [this] {
        // Switches to whichever folder is not shown now: 0 becomes 1 and 1 becomes 0.
        chooseMessageFolder(messageFolder() == 0 ? 1 : 0);
        // The display buttons say which list the panel now shows, as their own clicks leave them.
        markDisplayedRules(messageFolder() == 0 ? ListKind::Inbox : ListKind::SentItems);
    });
    connect(mActionsSaveFilingRules, &QAction::triggered, this, &frmMain::saveAllFilingRules);
    // The toolbar button and the menu entry save both lists in the same way.
    connect(Image1[1], &QToolButton::clicked, this, &frmMain::saveAllFilingRules);
    connect(mActionsStoreInDB, &QAction::triggered, this, [this] {
        // Clears the status line first, so an old message does not stay beside the new store.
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
    // The same two lambdas serve each button and its menu entry, so both paths get the
    // runFilingCommand follow-up.
    const auto fileInbox
        = [this] { runFilingCommand([this] { m_session->commands().FileInboxMessages(); }); };
    const auto fileSentItems
        = [this] { runFilingCommand([this] { m_session->commands().FileSentItemsMessages(); }); };
    connect(cmdFileInboxMessages, &QPushButton::clicked, this, fileInbox);
    connect(mActionsActiveKX, &QAction::triggered, this, fileInbox);
    connect(cmdFileSentItemsMessages, &QPushButton::clicked, this, fileSentItems);
    connect(mActionsActiveKXSI, &QAction::triggered, this, fileSentItems);
    connect(mActionsPreview, &QAction::triggered, this,
        [this] { runFilingCommand([this] { m_session->reports().PreviewFiling(); }); });
    // Undo is not wrapped in runFilingCommand, so it neither updates the next-run display nor
    // closes the window when idle.
    connect(mActionsUndo, &QAction::triggered, this, [this] { m_session->reports().UndoLastFilingRun(); });
    connect(Actions, &QMenu::aboutToShow, this, &frmMain::enableEntriesForRun);
    // Files now, as an interval run would, and leaves the interval state alone.
    connect(m_trayFileNow, &QAction::triggered, this,
        [this] { runFilingCommand([this] { m_session->fileNow(); }); });
    // A box's command follows its state however it changes: the mouse, the keyboard, or a
    // screen reader's toggle action.
    connect(chkFilingInterval, &QCheckBox::toggled, this, [this](bool on) { applyIntervalLook(on, false); });
    // Choosing a preset interval clears the typed minutes. The textChanged handler below ignores
    // the empty text this leaves, so the two handlers do not trigger each other.
    for (QRadioButton* option : optInterval)
        connect(option, &QRadioButton::toggled, txtIntervalMin, [this](bool chosen) {
            if (chosen)
                txtIntervalMin->clear();
        });
    // A key that can never give minutes is refused where it is typed, and the status line says why.
    connect(txtIntervalMin, &QLineEdit::inputRejected, this,
        [this] { SetGeneralStatus(IntervalMinutesRefused); });
    // Typed minutes and the preset options exclude each other: any non-empty text clears the
    // options.
    connect(txtIntervalMin, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            clearIntervalOptions();
    });
    // Index 12 is the file-or-interval command that the dispatcher handles before its filing
    // check.
    connect(cmdIntervalButton, &QPushButton::clicked, this, [this] { cmdInboxFiling_Click(12); });
    connect(mActionsCancel, &QAction::triggered, this, [this] { m_session->cancelRun(); });
    connect(m_trayCancel, &QAction::triggered, this, [this] { m_session->cancelRun(); });
    // Each timer tick goes through runFilingCommand, so a pending close can happen once a tick
    // finds no run in progress.
    connect(
        SecTimer, &QTimer::timeout, this, [this] { runFilingCommand([this] { m_session->timerTick(); }); });
    // Without a location dialog hook, the Inbox and Sent Items location entries are never
    // connected and do nothing.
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
    // The toolbar button passes true and the menu entry passes false to sendToTray.
    connect(Image1[2], &QToolButton::clicked, this, [this] { sendToTray(true); });
    connect(mActionsStartup, &QAction::triggered, this, &frmMain::mActionsStartup_Click);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a single click or a double click on the tray icon restores the window. The
        // context-menu and middle-click activations are ignored.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            trayClicked();
    });
    if (m_dialogs.helpContents)
        connect(mHelpContents, &QAction::triggered, this, [this] { m_dialogs.helpContents(helpRequest()); });
    if (m_dialogs.about)
        connect(mHelpAbout, &QAction::triggered, this, [this] { m_dialogs.about(helpRequest()); });
    // When the session manager asks the application to save its data, the window unloads.
    if (QGuiApplication* application = qGuiApp)
        connect(application, &QGuiApplication::commitDataRequest, this, [this] { unload(); });
}

// Runs a filing command, then updates the next-run display. If a close was asked for and no run is
// filing, the close is queued with a zero-delay timer, so it happens after the current signal
// handler returns.
void frmMain::runFilingCommand(const std::function<void()>& command)
{
    command();
    showNextRun();
    if (m_closeWhenIdle && !filing())
        QTimer::singleShot(0, this, &QWidget::close);
}

// Returns 1 only when the second option is checked. Any other state, including neither option
// checked, gives 0.
int frmMain::messageFolder() const
{
    return optMessageFolder[1]->isChecked() ? 1 : 0;
}

// Does nothing if the folder is already shown. Otherwise it checks the option and runs the click
// handler directly.
void frmMain::chooseMessageFolder(int index)
{
    if (messageFolder() == index)
        return;
    optMessageFolder[std::size_t(index)]->setChecked(true);
    optMessageFolder_Click(index);
}

void frmMain::optMessageFolder_Click(int index)
{
    // While clicks are muted, it only pumps pending events and leaves the shown panel and list as
    // they are.
    if (ListClicksMuted) {
        QCoreApplication::processEvents();
        return;
    }
    const bool inbox = index == 0;
    Panel& shown = inbox ? *m_inbox : *m_sentItems;
    Panel& other = inbox ? *m_sentItems : *m_inbox;
    other.frame->hide();
    // Before the Sent Items frame is shown, it is moved to the Inbox frame's left edge, so both
    // panels stand in the same place.
    if (!inbox)
        m_layout.setLeft(m_sentItems->frame, m_layout.get(m_inbox->frame).left);
    shown.frame->show();
    shown.frame->raise();
    showListCommands(shown.kind);
    // Reloads the shown list from its source every time a panel is shown.
    ruleLists().load(shown.kind);
    QCoreApplication::processEvents();
}

// Only the shown list's menu stays in the menu bar. The interval button takes the list's caption
// only while the interval box is unchecked. The display entry always offers the list that is not
// shown.
void frmMain::showListCommands(ListKind kind)
{
    const bool inbox = kind == ListKind::Inbox;
    panel(kind).menu->menuAction()->setVisible(true);
    panel(inbox ? ListKind::SentItems : ListKind::Inbox).menu->menuAction()->setVisible(false);
    if (!chkFilingInterval->isChecked())
        cmdIntervalButton->setText(inbox ? FileInboxCaption : FileSentItemsCaption);
    mDisplayRules->setText(inbox ? QStringLiteral("Display Sent Items Filing Rules")
                                 : QStringLiteral("Display Inbox Filing Rules"));
}

void frmMain::markDisplayedRules(ListKind kind)
{
    QPushButton* own = kind == ListKind::Inbox ? cmdInboxDisplayRules : cmdSentItemsDisplayRules;
    QPushButton* other = kind == ListKind::Inbox ? cmdSentItemsDisplayRules : cmdInboxDisplayRules;
    // The other display button takes the Inbox Add button's colour, so it looks like an ordinary
    // command.
    setBackColour(other, backColour(m_inbox->add));
    other->setText(DisplayRulesCaption);
    setBackColour(own, windowsColour(RuleListColour));
    own->setText(DisplayedCaption);
}

// Refused during a run. If the list is already shown, the click handler runs again to reload it;
// otherwise the folder is switched.
void frmMain::displayRules(ListKind kind)
{
    if (filing())
        return;
    const int index = kind == ListKind::Inbox ? 0 : 1;
    if (messageFolder() == index)
        optMessageFolder_Click(index);
    else
        chooseMessageFolder(index);
    markDisplayedRules(kind);
    if (kind == ListKind::SentItems)
        QCoreApplication::processEvents();
}

// Dispatches by index: 0, 1, 2 and 3 are Inbox add, review, move up and move down; 4, 5, 6 and 7
// are Sent Items move down, move up, review and add; 13 and 14 toggle Inbox and Sent Items. Any
// other index does nothing.
void frmMain::cmdInboxFiling_Click(int index)
{
    // Index 12 runs before the filing check, so the file-or-interval command also works during a
    // run.
    if (index == 12) {
        runFilingCommand([this] { m_session->commands().FileOrIntervalCommand(); });
        return;
    }
    // The rule lists wait while a run reads them.
    if (filing())
        return;
    SetGeneralStatus(QString());
    // Add mode starts by storing the list and setting the selected rule id to -1, so the dialog
    // opens with no rule.
    const auto openNew = [this](ListKind kind) {
        RuleDialogMode = QStringLiteral("Add");
        ruleLists().store(kind);
        ruleLists().selectedRuleId(kind) = -1;
        openRuleDialog(kind);
    };
    // A panel that shows a filing log has no rule to review, move or switch: its lines stay as they are.
    const auto ruleSelected = [this](ListKind kind) {
        // Both conditions must hold: the panel shows rules, and RuleLists accepts the current
        // selection.
        return panel(kind).seam->showsRules() && ruleLists().requireSelection(kind);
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
        // The combo's text is passed as the number of places to move. The callback gives the combo
        // back the focus.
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
        // Inbox moves use cboTimes[1] for up and cboTimes[0] for down; Sent Items uses cboTimes[3]
        // for up and cboTimes[2] for down.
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

// Builds a request from the mode, the selected rule id and the window's shared services, and hands
// it to the dialog hook if one is set.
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
    // The list reloads even when no dialog hook is set, with clicks muted so the reload cannot
    // change the selection.
    reloadMuted(kind);
}

void frmMain::refreshRuleList(ListKind kind)
{
    // Muting around the refresh keeps onListClick from recording a selection while the lines are
    // rebuilt.
    ListClicksMuted = true;
    ruleLists().refresh(kind);
    ListClicksMuted = false;
}

// Uses the frame geometry, which includes the window border. For example, a frame at (100,50)
// sized 800×600 gives (900,650), one pixel past QRect::bottomRight.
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
    // The status line is cleared even when the click is then ignored.
    SetGeneralStatus(QString());
    Panel& own = panel(kind);
    const int line = own.seam->selectedIndex();
    // Muted clicks and changes that leave no line selected record nothing.
    if (ListClicksMuted || line < 0)
        return;
    ruleLists().selectedRuleId(kind) = own.seam->itemData(line);
    // The toggle button and the menu entry share a caption: Activate for an inactive line,
    // Deactivate otherwise.
    const QString& caption = isInactiveLine(own.seam->text(line)) ? ActivateCaption : DeactivateCaption;
    own.toggle->setText(caption);
    own.mRemove->setText(caption);
    own.toggle->repaint();

    // Only one list holds a selection at a time. The other list is cleared with clicks muted, so
    // its handler does not run and clear this list in turn.
    const ListKind otherKind = kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox;
    ruleLists().selectedRuleId(otherKind) = -1;
    ListClicksMuted = true;
    panel(otherKind).seam->setSelectedIndex(-1);
    ListClicksMuted = false;
}

// Records the double-clicked rule, clears the other list's selection, then runs the panel's review
// command, which checks the filing state itself.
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

// Checks in order: no run filing, a highlighted line when one is needed, and a selection RuleLists
// accepts. Only then does it dispatch the command index.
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

void frmMain::popRuleMenuAtLine(Panel& p)
{
    // Under the highlighted line, or at the top of the list when none is; the selection stays.
    if (p.menu->isVisible())
        return;
    // With no selected item, the rectangle stays invalid and the menu opens at the viewport's
    // top-left corner.
    const QList<QListWidgetItem*> selected = p.list->selectedItems();
    const QRect line = selected.isEmpty() ? QRect() : p.list->visualItemRect(selected.first());
    const QPoint at
        = line.isValid() && p.list->viewport()->rect().intersects(line) ? line.bottomLeft() : QPoint(0, 0);
    p.menu->popup(p.list->viewport()->mapToGlobal(at));
}

// Returns false for an empty box, for minutes that parse, while a refusal is already in progress,
// or when the box is hidden.
bool frmMain::minutesRefused()
{
    // Only minutes the facility uses: a box hidden with the facility off holds no choice.
    const QString text = txtIntervalMin->text();
    if (text.isEmpty() || parseIntervalMinutes(text) || m_refusingMinutes || !txtIntervalMin->isVisible())
        return false;
    // The flag blocks a second refusal while the message box holds the focus, since its focus
    // change reaches this filter again.
    m_refusingMinutes = true;
    m_prompter.information(IntervalMinutesRefused, AppTitle);
    // Puts the focus back in the box and selects the text, so the user can retype at once.
    txtIntervalMin->setFocus();
    txtIntervalMin->selectAll();
    m_refusingMinutes = false;
    return true;
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // For the interval box the filter never consumes FocusOut; the event always goes on to the
    // base class.
    if (watched == txtIntervalMin) {
        // Minutes out of range are refused as the box is left, by Enter, Tab or the mouse; a
        // window losing the focus as a whole, or a menu opening, refuses nothing.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter is swallowed only when the minutes are refused; accepted minutes let the key
            // go on.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && minutesRefused())
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // The check is deferred to a zero-delay timer, so it runs after the focus has settled.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                // Once the focus has gone where it goes; a command that has already refused them
                // and put the focus back leaves nothing to say.
                QTimer::singleShot(0, this, [this] {
                    // If the focus came back to the box, for example after a refusal restored it,
                    // nothing is checked again.
                    if (!txtIntervalMin->hasFocus())
                        (void)minutesRefused();
                });
        }
        return QMainWindow::eventFilter(watched, event);
    }
    // The same handling applies to both panels' lists and viewports.
    for (Panel* p : { m_inbox.get(), m_sentItems.get() }) {
        if (watched == p->list && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Delete) {
                // Delete is consumed even during a run, when it deletes nothing.
                if (!filing())
                    ruleLists().deleteRule(p->kind, RuleLists::DeleteTrigger::DeleteKey);
                return true; // the key goes no further
            }
            // The keyboard's menu key and Shift+F10 open the rule menu as the right button does.
            if (key->key() == Qt::Key_Menu
                || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
                popRuleMenuAtLine(*p);
                return true;
            }
        }
        // Every context menu event on a list is consumed; only keyboard-caused ones open the menu
        // here.
        if ((watched == p->list || watched == p->list->viewport()) && event->type() == QEvent::ContextMenu) {
            // A desktop that turns the menu key into a context menu request gets the same menu;
            // the right button's press has already opened it.
            if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse)
                popRuleMenuAtLine(*p);
            return true;
        }
        // All right-button presses, releases and double clicks on the viewport are consumed, so
        // the list's selection never changes by the right button.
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

// Stores the Inbox list first, then the Sent Items list.
void frmMain::storeBothLists()
{
    ruleLists().StoreInboxFilingRulesInDatabase();
    ruleLists().StoreSentItemsFilingRulesInDatabase();
}

// These entries are enabled only when no run is filing.
void frmMain::enableEntriesForRun()
{
    const bool idle = !filing();
    for (QAction* entry : { mActionsPreview, mActionsUndo, m_inbox->mCheck, m_sentItems->mCheck })
        entry->setEnabled(idle);
}

HelpRequest frmMain::helpRequest()
{
    return { &m_shell, &m_prompter, m_programFolder, this };
}

void frmMain::saveAllFilingRules()
{
    // The wait cursor lasts until this function returns.
    const WaitCursor wait;
    storeBothLists();
}

} // namespace kx::ui
