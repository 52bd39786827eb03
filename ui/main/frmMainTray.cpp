/*
 * Switches the main window between its interval-filing look and its manual-filing look, and keeps
 * a next-run notice on the timing frame, the interval button and the tray tooltip. It also hides
 * the window to the tray and brings it back. applyIntervalLook and setTrayTip both end in
 * showNextRun. The tray tooltip is therefore built there, from m_trayTip plus the current notice,
 * and is not set on its own. Timer ticks and filing at launch both run a session call through
 * runFilingCommand. The startup menu entry writes a setting and puts its tick back when the write
 * fails.
 */
#include "app/UserSettings.h"
#include "ui/WindowsColour.h"
#include "ui/main/frmMain.h"
#include "ui/main/frmMainParts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>

// The interval facility's look and timer, the tray, and filing at launch.

namespace kx::ui {

using namespace mainwindow;

// ---- Interval filing ------------------------------------------------------------------------------

void frmMain::applyIntervalLook(bool on, bool atStartup)
{
    if (on) {
        cmdIntervalButton->setText(StartIntervalCaption);
        setBackColour(cmdIntervalButton, windowsColour(0x00C0FFFF));
        fmeTiming->setTitle(IntervalFrameOn);
    } else {
        // With the facility off, the caption follows the message folder. At startup or with folder
        // 0 it takes the Inbox filing caption, otherwise the Sent Items one.
        cmdIntervalButton->setText(
            atStartup || messageFolder() == 0 ? FileInboxCaption : FileSentItemsCaption);
        fmeTiming->setTitle(atStartup ? IntervalFrameOffAtStart : IntervalFrameOff);
    }
    // The interval choices and button show only while the facility is on. The two manual filing
    // buttons are enabled only while it is off, so they cannot start filing during interval mode.
    fmeIntervals->setVisible(on);
    lblInterval->setVisible(!on);
    cmdIntervalButton->setVisible(on);
    cmdFileInboxMessages->setEnabled(!on);
    cmdFileSentItemsMessages->setEnabled(!on);
    // The notice depends on the facility's tick box, so it is rebuilt after each change of look.
    showNextRun();
    if (isVisible())
        repaint();
}

void frmMain::showNextRun()
{
    // The facility box ticked, the timer counts towards a run whether or not the interval button
    // was pressed; the frame and the tray say when it is due, below the texts they show already.
    QString notice;
    if (chkFilingInterval->isChecked()) {
        const QDateTime now = m_clock.now();
        // A stopped timer has no remaining time, so its full interval stands for the wait to the
        // next tick. For example, an inactive timer with an interval of 60000 ms gives 60000.
        const qint64 toNextTick = SecTimer->isActive() ? SecTimer->remainingTime() : SecTimer->interval();
        notice = nextRunNotice(m_session->intervals().nextRunAt(now, toNextTick), now);
    }
    fmeTiming->setToolTip(notice);
    cmdIntervalButton->setToolTip(notice);
    // With no notice, the tray shows its own tip alone. Otherwise the notice follows on a second
    // line.
    m_tray->setToolTip(notice.isEmpty() ? m_trayTip : m_trayTip + u'\n' + notice);
}

void frmMain::setTrayTip(const QString& tip)
{
    // Kept so that each later notice can be appended to the same tip.
    m_trayTip = tip;
    showNextRun();
}

void frmMain::SecTimer_Timer()
{
    runFilingCommand([this] { m_session->timerTick(); });
}

void frmMain::clearIntervalOptions()
{
    // A checked button in an exclusive group cannot be unchecked. Exclusivity is lifted while all
    // options are cleared, which leaves none chosen.
    m_intervalOptions->setExclusive(false);
    for (QRadioButton* option : optInterval)
        option->setChecked(false);
    m_intervalOptions->setExclusive(true);
}

// ---- Tray and toolbar -------------------------------------------------------------------------------

bool frmMain::trayAvailable() const
{
    // When m_trayAvailable holds a function, its answer replaces the system's.
    return m_trayAvailable ? m_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void frmMain::sendToTray(bool fromToolbar)
{
    // From the toolbar, both lists are stored first. Otherwise only the status line is cleared.
    if (fromToolbar)
        storeBothLists();
    else
        SetGeneralStatus(QString());
    if (!trayAvailable()) {
        // Nothing could bring a hidden window back: it stays shown.
        SetGeneralStatus(NoTrayMessage);
        return;
    }
    // The busy flag set by setTrayPictureBusy picks the picture here too, so a tray shown while
    // filing runs shows the busy picture.
    m_tray->setIcon(m_trayBusy ? QIcon(QStringLiteral(":/kestrix/eye.svg")) : windowIcon());
    m_tray->show();
    setTrayTip(QStringLiteral("Kestrix - Click To View"));
    m_trayShowHide->setText(QStringLiteral("Show Kestrix"));
    hide();
    // Lets the hide take effect before control returns to the caller.
    QCoreApplication::processEvents();
}

void frmMain::trayClicked()
{
    if (isVisible()) {
        // With no tray, the visible window is left as it is, since no icon could bring it back.
        if (!trayAvailable())
            return;
        hide();
        setTrayTip(QStringLiteral("Kestrix - Click To View"));
        m_trayShowHide->setText(QStringLiteral("Show Kestrix"));
        return;
    }
    show();
    raise();
    activateWindow();
    setTrayTip(QStringLiteral("Kestrix - Click To Hide"));
    m_trayShowHide->setText(QStringLiteral("Hide Kestrix"));
    // Once the window is back the tray icon goes away; sendToTray shows it again.
    m_tray->hide();
}

void frmMain::setTrayPictureBusy(bool busy)
{
    // Remembered so that sendToTray later shows the same picture.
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
    // An empty value clears the startup setting and "Yes" sets it. For example, an entry that was
    // ticked before the click gives wasTicked true and writes the empty value.
    const bool written = writeStartupValue(wasTicked ? QString() : QStringLiteral("Yes"));
    if (!written)
        m_session->failures().tell(FailureKind::NotWritten, userSettingsWriteFailure());
    // On success the entry keeps its flipped tick. On failure it goes back, so it always matches
    // the stored value.
    mActionsStartup->setChecked(written ? !wasTicked : wasTicked);
}

} // namespace kx::ui
