#pragma once

#include "rules/FilingRule.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace kx {

// What a filing run shows and drives on the main window: the two status lines, the message loop,
// the interval timer, the tray picture and the cancel menu item. The main window implements it
// over its widgets; MemoryFilingOutput serves tests and the headless command.
class FilingOutput
{
public:
    virtual ~FilingOutput() = default;

    // lblGeneralStatus and lblFilingStatus; each setter repaints its label.
    virtual QString generalStatus() const = 0;
    virtual void setGeneralStatusText(const QString& text) = 0;
    virtual QString filingStatus() const = 0;
    virtual void setFilingStatus(const QString& text) = 0;

    // Sets the general status line; the empty text empties the filing status line too.
    void SetGeneralStatus(const QString& text)
    {
        setGeneralStatusText(text);
        if (text.isEmpty())
            setFilingStatus(QString());
    }

    // Lets pending window events run, so that the window and the cancel item stay responsive.
    virtual void letEventsRun() = 0;

    // The interval timer SecTimer.
    virtual void stopTimer() = 0;
    virtual void startTimer() = 0;
    // The tray picture: the busy picture (imgEye) or the main window's icon.
    virtual void setTrayBusy(bool busy) = 0;
    // The cancel menu item mActionsCancel.
    virtual void setCancelVisible(bool visible) = 0;
};

// The user's choices that the filing commands and a run read, taken from the window's controls
// when a command or a run starts.
struct FilingChoices
{
    ListKind displayed = ListKind::Inbox; // optMessageFolder: the panel on display
    bool filingInterval = false; // chkFilingInterval: the interval facility
    bool sentItemsFiling = false; // chkSentItemsFiling (hidden)
    bool fileRead = true; // chkFileReadMessages
    bool fileUnread = false; // chkFileUnreadMessages
    // chkIntervalChoice(0) "Check Inbox" and (1) "Check Sent Items", by list kind.
    std::array<bool, 2> intervalCheck { false, false };
    QString intervalText; // txtIntervalMin as typed
    int intervalOption = 0; // the selected optInterval(0..3); -1 when none is

    bool checks(ListKind kind) const { return intervalCheck[kind == ListKind::Inbox ? 0 : 1]; }
    void setChecks(ListKind kind, bool on) { intervalCheck[kind == ListKind::Inbox ? 0 : 1] = on; }
    bool operator==(const FilingChoices&) const = default;
};

// QCoreApplication::processEvents() when a QCoreApplication exists (at most every few
// milliseconds); nothing otherwise.
void processPendingEvents();

// Which status line changed.
enum class StatusLine { General, Filing };

// The in-memory parts of a filing output, over any seam that extends FilingOutput.
template <class Seam> class MemoryFilingOutputOf : public Seam
{
public:
    QString generalStatus() const override { return m_general; }
    void setGeneralStatusText(const QString& text) override
    {
        m_general = text;
        if (statusChanged)
            statusChanged(StatusLine::General, text);
    }
    QString filingStatus() const override { return m_filing; }
    void setFilingStatus(const QString& text) override
    {
        m_filing = text;
        if (statusChanged)
            statusChanged(StatusLine::Filing, text);
    }

    // Runs the Qt event loop's pending events when an application object exists, then the hook.
    void letEventsRun() override
    {
        processPendingEvents();
        if (eventsLetRun)
            eventsLetRun();
    }

    void stopTimer() override { timerActive = false; }
    void startTimer() override { timerActive = true; }
    void setTrayBusy(bool busy) override { trayBusy = busy; }
    void setCancelVisible(bool visible) override { cancelVisible = visible; }

    // Called whenever a status line is set (the headless command prints each line as it changes).
    std::function<void(StatusLine, const QString&)> statusChanged;
    // Called each time the run lets events run (tests act "during" a run here).
    std::function<void()> eventsLetRun;

    bool timerActive = true;
    bool trayBusy = false;
    bool cancelVisible = false;

private:
    QString m_general;
    QString m_filing;
};

class MemoryFilingOutput final : public MemoryFilingOutputOf<FilingOutput>
{
};

} // namespace kx
