#pragma once

#include "filing/FilingView.h"
#include "rules/FilingRule.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kx {

// A back colour by its red, green and blue parts (0 to 255).
struct RgbColour
{
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const RgbColour&) const = default;
};

// The interval button's back colours: &HC0FFFF (light yellow) while interval filing can be started,
// &HFFFFC0 (light cyan) while it runs.
inline constexpr RgbColour StartIntervalColour { 255, 255, 192 };
inline constexpr RgbColour StopIntervalColour { 192, 255, 255 };

inline const QString StartIntervalCaption = QStringLiteral("Start Filing On Interval");
inline const QString StopIntervalCaption = QStringLiteral("Stop Filing On Interval");
inline const QString DisplayRulesCaption = QStringLiteral("Display Filing Rules");

// What a preview, an undo or a rule check found, for the window to show: a preview or an undo
// in the list's panel in place of its rules, under the caption; a check in a report of its own
// with the caption as its title.
struct CommandReport
{
    enum class Kind { Preview, Undo, Check };
    Kind kind = Kind::Preview;
    ListKind list = ListKind::Inbox;
    QString caption;
    QStringList lines;
    bool operator==(const CommandReport&) const = default;
};

// What the filing commands see of the main window beyond the run's output: the user's choices,
// the panel choice, the dialogs they open, the interval button and the reports they show.
class FilingWindow : public FilingOutput
{
public:
    // The controls' state as it is now.
    virtual FilingChoices choices() const = 0;

    // With the list boxes' click handling muted, chooses the panel in optMessageFolder, shows its
    // frame and hides the other one.
    virtual void chooseAndShowPanel(ListKind kind) = 0;

    // Opens the folder location dialog for the Inbox or the Sent Items folder, showing
    // storedPath, and returns the path the user chose: the empty text when the user cancelled.
    virtual QString runLocationDialog(ListKind kind, const QString& storedPath) = 0;
    // Runs the "Add New Inbox Rule" or "Add New Sent Items Rule" command (the new-rule dialog).
    virtual void runNewRuleDialog(ListKind kind) = 0;

    // The interval button cmdInboxFiling(12).
    virtual QString intervalButtonCaption() const = 0;
    virtual void setIntervalButtonCaption(const QString& caption) = 0;
    virtual RgbColour intervalButtonColour() const = 0;
    virtual void setIntervalButtonColour(RgbColour colour) = 0;

    // Gives both "Display Filing Rules" buttons this caption and the back colour of the
    // "Add New Inbox Rule" button.
    virtual void setDisplayRulesButtons(const QString& caption) = 0;

    // Puts the focus into txtIntervalMin.
    virtual void focusIntervalMinutes() = 0;

    // Shows what a preview, an undo or a rule check found.
    virtual void showReport(const CommandReport& report) = 0;

    // Whether the cancel menu item mActionsCancel is shown now.
    virtual bool cancelShown() const = 0;
    // The hourglass pointer on (while a command works without letting events run) and off again.
    virtual void setBusy(bool busy) = 0;
    // Closing was asked for during a run: the window closes once the run has ended.
    virtual bool closeRequested() const = 0;
};

// The busy pointer for as long as the guard lives.
class BusyWindow
{
public:
    explicit BusyWindow(FilingWindow& window)
        : m_window(window)
    {
        m_window.setBusy(true);
    }
    ~BusyWindow() { m_window.setBusy(false); }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    FilingWindow& m_window;
};

// The window held in memory, for tests and the headless command. The dialogs run the scripted
// callbacks when set; without one the location dialog gives nothing back and the new-rule dialog
// does nothing.
class MemoryFilingWindow final : public MemoryFilingOutputOf<FilingWindow>
{
public:
    FilingChoices choices() const override { return state; }
    void chooseAndShowPanel(ListKind kind) override
    {
        state.displayed = kind;
        panelOnShow = kind;
    }
    QString runLocationDialog(ListKind kind, const QString& storedPath) override
    {
        ++locationDialogsOpened;
        return locationDialog ? locationDialog(kind, storedPath) : QString();
    }
    void runNewRuleDialog(ListKind kind) override
    {
        ++newRuleDialogsOpened;
        if (newRuleDialog)
            newRuleDialog(kind);
    }

    QString intervalButtonCaption() const override { return intervalCaption; }
    void setIntervalButtonCaption(const QString& caption) override { intervalCaption = caption; }
    RgbColour intervalButtonColour() const override { return intervalColour; }
    void setIntervalButtonColour(RgbColour colour) override { intervalColour = colour; }
    void setDisplayRulesButtons(const QString& caption) override { displayRulesCaption = caption; }
    void focusIntervalMinutes() override { intervalTextFocused = true; }
    void showReport(const CommandReport& report) override { reports.append(report); }
    bool cancelShown() const override { return cancelVisible; }
    void setBusy(bool on) override
    {
        busy = on;
        if (on)
            ++busySpells;
    }
    bool closeRequested() const override { return closing; }

    // The controls' state.
    FilingChoices state;

    std::function<QString(ListKind, const QString&)> locationDialog;
    std::function<void(ListKind)> newRuleDialog;
    int locationDialogsOpened = 0;
    int newRuleDialogsOpened = 0;

    ListKind panelOnShow = ListKind::Inbox;
    QString intervalCaption = QStringLiteral("File Inbox Messages");
    RgbColour intervalColour = StartIntervalColour;
    QString displayRulesCaption;
    bool intervalTextFocused = false;
    QList<CommandReport> reports; // every report shown, in order
    bool busy = false;
    int busySpells = 0; // how often the busy pointer was put on
    bool closing = false;
};

} // namespace kx
