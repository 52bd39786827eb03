#pragma once

#include "rules/RulePanel.h"

class QAction;
class QGroupBox;
class QListWidget;
class QMenu;
class QPushButton;
class QWidget;

namespace kx::ui {

// One rule panel of the main window over its widgets: the list box (identifiers in Qt::UserRole),
// the panel frame, the welcome frame, the list's top-level menu and the two toggle controls.
// Clearing the list raises no selection change, as emptying a list box raises no click; setting
// the highlighted line does.
class WidgetRulePanel final : public RulePanel
{
public:
    WidgetRulePanel(QListWidget* list, QGroupBox* frame, QWidget* welcome, QMenu* menu,
        QPushButton* toggleButton, QAction* toggleAction);

    int count() const override;
    QString text(int index) const override;
    qint32 itemData(int index) const override;
    void clear() override;
    void addLine(const QString& text, qint32 itemData) override;
    void insertLine(int index, const QString& text, qint32 itemData) override;
    void removeLine(int index) override;
    void setText(int index, const QString& text) override;
    int selectedIndex() const override;
    void setSelectedIndex(int index) override;
    QString caption() const override;
    void setCaption(const QString& caption) override;
    bool welcomeVisible() const override;
    void setWelcomeVisible(bool visible) override;
    QString menuCaption() const override;
    void setMenuCaption(const QString& caption) override;
    QString toggleButtonCaption() const override;
    void setToggleButtonCaption(const QString& caption) override;
    QString toggleMenuCaption() const override;
    void setToggleMenuCaption(const QString& caption) override;
    void repaint() override;

    QListWidget* list() const { return m_list; }

private:
    QListWidget* m_list;
    QGroupBox* m_frame;
    QWidget* m_welcome;
    QMenu* m_menu;
    QPushButton* m_toggleButton;
    QAction* m_toggleAction;
};

} // namespace kx::ui
