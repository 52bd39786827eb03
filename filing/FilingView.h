#pragma once

#include <QString>
#include <functional>

namespace kx {

// What a filing run sees of the main window: the two status lines, the message loop, the interval
// timer, the tray picture, the cancel menu item and the controls the run reads. The main window
// implements it over its widgets; MemoryFilingView serves tests and the headless command.
class FilingView
{
public:
    virtual ~FilingView() = default;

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

    // The controls the run reads.
    virtual int messageFolder() const = 0; // optMessageFolder: 0 Inbox, 1 Sent Items
    virtual bool intervalChoice(int index) const = 0; // chkIntervalChoice(0) Inbox, (1) Sent Items
    virtual bool filingInterval() const = 0; // chkFilingInterval: the interval facility
    virtual bool sentItemsFiling() const = 0; // chkSentItemsFiling (hidden)
    virtual bool fileReadMessages() const = 0; // chkFileReadMessages
    virtual bool fileUnreadMessages() const = 0; // chkFileUnreadMessages

    // FilingOnInterval: true exactly while a run that belongs to interval filing is in progress.
    virtual bool filingOnInterval() const = 0;
    virtual void setFilingOnInterval(bool on) = 0;
};

// QCoreApplication::processEvents() when a QCoreApplication exists; nothing otherwise.
void processPendingEvents();

// Which status line changed.
enum class StatusLine { General, Filing };

// The in-memory parts of a filing view, over any seam that extends FilingView.
template <class Seam> class MemoryFilingViewOf : public Seam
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

    int messageFolder() const override { return messageFolderIndex; }
    bool intervalChoice(int index) const override
    {
        return index == 0 ? checkInbox : index == 1 ? checkSentItems : false;
    }
    bool filingInterval() const override { return filingIntervalChecked; }
    bool sentItemsFiling() const override { return sentItemsFilingChecked; }
    bool fileReadMessages() const override { return fileRead; }
    bool fileUnreadMessages() const override { return fileUnread; }
    bool filingOnInterval() const override { return onInterval; }
    void setFilingOnInterval(bool on) override { onInterval = on; }

    // Called whenever a status line is set (the headless command prints each line as it changes).
    std::function<void(StatusLine, const QString&)> statusChanged;
    // Called each time the run lets events run (tests act "during" a run here).
    std::function<void()> eventsLetRun;

    bool timerActive = true;
    bool trayBusy = false;
    bool cancelVisible = false;

    int messageFolderIndex = 0;
    bool checkInbox = false;
    bool checkSentItems = false;
    bool filingIntervalChecked = false;
    bool sentItemsFilingChecked = false;
    bool fileRead = true;
    bool fileUnread = false;
    bool onInterval = false;

private:
    QString m_general;
    QString m_filing;
};

class MemoryFilingView final : public MemoryFilingViewOf<FilingView>
{
};

} // namespace kx
