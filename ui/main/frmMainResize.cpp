/*
 * Lays out the main window's controls in twips each time the window's size or state changes.
 * Resize is skipped during startup and just after a minimise. A window below the minimum size is
 * brought back up to it. Otherwise the change since the last layout, kept in LastWidth and
 * LastHeight, is applied to each control as a whole, half or quarter share by applyResize. After
 * any layout, the window's position and size are written to settings, and a failed write is
 * reported. A hidden Sent Items panel is shown for the layout and hidden again afterwards, so the
 * Inbox panel is laid out at its normal size.
 */
#include "ui/main/frmMain.h"
#include "ui/main/frmMainParts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <algorithm>
#include <cmath>

// The main window's Resize algorithm: what each control does when the window changes size, and the hidden
// Sent Items panel's room.

namespace kx::ui {

using namespace mainwindow;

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
    // An unknown object name gives an empty rectangle, not a failure.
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
    // During startup nothing is laid out and the stored size stays unchanged.
    if (StartingUp)
        return;
    // A minimised window sets the flag, so the next call after it returns at once and clears the
    // flag.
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
        // Shows the hidden panel for the layout, so the Inbox controls are moved from their normal
        // positions; it is hidden again at the end.
        if (sentItemsHidden()) {
            mSentItemsHide_Click();
            hideAgain = true;
        }
        const auto outerWidth = qint32(std::lround(outerWidthTwips()));
        const auto outerHeight = qint32(std::lround(outerHeightTwips()));
        // Sizes are rounded to whole twips before the differences are taken. For example, a last
        // width of 9000 and a new width of 9600 give dW = 600.
        const double dW = outerWidth - LastWidth;
        const double dH = outerHeight - LastHeight;
        LastWidth = outerWidth;
        LastHeight = outerHeight;
        // An unchanged size lays out nothing and writes no settings.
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
        // Every setting is written, because each call is an argument; written stays true only if
        // all four writes succeed.
        const auto kept = [&written](bool done) { written = done && written; };
        kept(m_settings.setTwips(keys::ScreenLeft, m_layout.toTwips(pos().x())));
        kept(m_settings.setTwips(keys::ScreenTop, m_layout.toTwips(pos().y())));
        kept(m_settings.setTwips(keys::ScreenHeight, outerHeightTwips()));
        kept(m_settings.setTwips(keys::ScreenWidth, outerWidthTwips()));
        if (!written)
            m_session->failures().tell(FailureKind::NotWritten, m_settings.writeFailure());
    }
    if (!isVisible())
        show();
    // Hides the panel again, restoring the Inbox room that was taken back at the start.
    if (hideAgain)
        mSentItemsHide_Click();
    QCoreApplication::processEvents();
}

// Shares each change out by fixed fractions. Buttons move by a whole, half or quarter share of dW;
// for dW = 400 that is 400, 300, 200 or 100 twips. Frames and lists grow by the whole change, and
// commands and combos below them move down by dH.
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
    // These controls copy the Inbox frame's new width rather than adding dW, so they stay the same
    // width as the Inbox frame.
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
    // The filing status copies the general status line's width.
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
        // The welcome frame stays 100 twips smaller than its list each way: a 5000×3000 list gives
        // 4900×2900.
        welcome.width = list.width - 100;
        welcome.height = list.height - 100;
        l.place(panel->welcome, welcome);
    }
    // Every welcome label moves right by half of dW. The first and the last also move down by half
    // of dH, so the group stays centred.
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
    // Holds the state before this call; the call turns it over at the setChecked below.
    const bool hidden = sentItemsHidden();
    // The Inbox panel grows into the room the hidden Sent Items panel gives up below it, and gives
    // that room back when the panel shows again. The two panels stand in one place and show one at
    // a time, so hiding gives up no room: growing by the panel's whole height would push the Inbox
    // buttons below the window's bottom edge.
    if (!hidden) {
        const TwipsRect inbox = l.get(m_inbox->frame);
        const TwipsRect sent = l.get(m_sentItems->frame);
        // The room is how far the Sent Items frame reaches below the Inbox frame, at least 0. With
        // both frames at top 1000 and heights 4000 and 4500, it is 500.
        m_sentItemsRoom = std::max(0.0, double(sent.top) + sent.height - (double(inbox.top) + inbox.height));
    }
    // Showing the panel again takes back exactly the stored room, so the room must not change
    // while the panel is hidden.
    const double change = hidden ? -m_sentItemsRoom : m_sentItemsRoom;
    l.setHeight(m_inbox->frame, l.get(m_inbox->frame).height + change);
    l.setHeight(m_inbox->list, l.get(m_inbox->list).height + change);
    for (QPushButton* command :
        { m_inbox->add, m_inbox->review, m_inbox->moveUp, m_inbox->moveDown, m_inbox->toggle })
        l.moveBy(command, 0, change);
    // The Sent Items list on display keeps its panel on show: hiding it would leave the window
    // with no panel at all.
    m_sentItems->frame->setVisible(hidden || messageFolder() == 1);
    mSentItemsHide->setChecked(!hidden);
    mSentItemsHide->setText(
        hidden ? QStringLiteral("Hide Sent Items &Panel") : QStringLiteral("Show Sent Items &Panel"));
    // The Sent Items menu entries are shown only while its panel is shown.
    for (QAction* entry :
        { m_sentItems->mDelete, m_sentItems->mLoadFromDB, m_sentItems->mMoveDown, m_sentItems->mMoveUp,
            m_sentItems->mNew, m_sentItems->mRemove, m_sentItems->mReview, m_sentItems->mCheck })
        entry->setVisible(hidden);
    if (isVisible())
        repaint();
}

} // namespace kx::ui
