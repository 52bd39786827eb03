#pragma once

// What the files of the main window share and nothing else includes: the design's colours and
// captions, the helpers that name the controls, and the widgets of one rule panel.

#include "ui/main/WidgetRulePanel.h"
#include "ui/main/frmMain.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <memory>

class QComboBox;
class QGroupBox;
class QListWidget;

namespace kx::ui::mainwindow {

// The colours of the design.
inline constexpr quint32 RuleButtonColour = 0x00E0E0E0; // light grey
inline constexpr quint32 RuleListColour = 0x80000018; // the system colour of tool-tip backgrounds
inline constexpr quint32 WelcomeColour = 0x00C0FFFF; // light yellow
inline constexpr quint32 PanelCaptionColour = 0x00400000;
inline constexpr quint32 GreetingColour = 0x00800000;
inline constexpr quint32 DescColour = 0x00404040;

inline const QString DisplayedCaption = QStringLiteral("Filing Rules Displayed");
inline const QString IntervalFrameOn = QStringLiteral("     'File On Time Interval' Facility Enabled");
inline const QString IntervalFrameOff = QStringLiteral("     'File On Time Interval' Facility Disabled");
inline const QString IntervalFrameOffAtStart
    = QStringLiteral("     'File On Time Interval' Facility  Disabled");
inline const QString FileInboxCaption = QStringLiteral("File Inbox Messages");
inline const QString FileSentItemsCaption = QStringLiteral("File Sent Items Messages");
inline const QString NoTrayMessage = QStringLiteral("No notification area: Kestrix stays shown");

inline QString indexed(const char* name, int index)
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

// A control with a caption carries no accessible name of its own: the toolkit announces the
// caption it shows now, however it changes.
inline QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* widget = named(new QPushButton(caption, parent), name);
    widget->setAutoDefault(false);
    return widget;
}

inline QLabel* label(QWidget* parent, const QString& name, const QString& text)
{
    return named(new QLabel(text, parent), name);
}

inline QAction* action(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* entry = menu->addAction(caption);
    entry->setObjectName(name);
    return entry;
}

} // namespace kx::ui::mainwindow

namespace kx::ui {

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

} // namespace kx::ui
