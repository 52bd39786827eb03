/*
 * Implements RulePanel over a QListWidget together with its group-box frame, welcome widget, menu
 * and toggle controls. Each line keeps its identifier in Qt::UserRole and a spoken form in the
 * accessible text role, and it is drawn by a RuleStateDelegate. Index-based accessors go straight
 * to the list's items, while the captions are read and written on the frame, menu, button and
 * action themselves.
 */
#include "ui/main/WidgetRulePanel.h"

#include "ui/RuleStateDelegate.h"

#include <QAction>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

namespace kx::ui {

WidgetRulePanel::WidgetRulePanel(QListWidget* list, QGroupBox* frame, QWidget* welcome, QMenu* menu,
    QPushButton* toggleButton, QAction* toggleAction)
    : m_list(list)
    , m_frame(frame)
    , m_welcome(welcome)
    , m_menu(menu)
    , m_toggleButton(toggleButton)
    , m_toggleAction(toggleAction)
{
    // The delegate is parented to the list, so it is deleted with the list.
    m_list->setItemDelegate(new RuleStateDelegate(m_list));
}

int WidgetRulePanel::count() const
{
    return m_list->count();
}

QString WidgetRulePanel::text(int index) const
{
    // index must be a valid row; item() gives null otherwise.
    return m_list->item(index)->text();
}

qint32 WidgetRulePanel::itemData(int index) const
{
    return m_list->item(index)->data(Qt::UserRole).toInt();
}

void WidgetRulePanel::clear()
{
    // With the list's signals blocked, clearing raises no selection change.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
}

void WidgetRulePanel::addLine(const QString& text, qint32 itemData)
{
    insertLine(m_list->count(), text, itemData);
}

void WidgetRulePanel::insertLine(int index, const QString& text, qint32 itemData)
{
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, itemData);
    // The accessible text is renewed wherever the text is set (here and in setText), so screen
    // readers get spokenText and not the raw line.
    item->setData(Qt::AccessibleTextRole, RuleStateDelegate::spokenText(text));
    m_list->insertItem(index, item);
}

void WidgetRulePanel::removeLine(int index)
{
    // takeItem hands ownership back to the caller, so the item must be deleted here.
    delete m_list->takeItem(index);
}

void WidgetRulePanel::setText(int index, const QString& text)
{
    QListWidgetItem* item = m_list->item(index);
    item->setText(text);
    item->setData(Qt::AccessibleTextRole, RuleStateDelegate::spokenText(text));
}

int WidgetRulePanel::selectedIndex() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // Uses the first selected item's row; -1 when nothing is selected.
    return selected.isEmpty() ? -1 : m_list->row(selected.first());
}

void WidgetRulePanel::setSelectedIndex(int index)
{
    // An out-of-range index, such as -1 or count(), clears both the selection and the current row
    // instead of selecting anything.
    if (index < 0 || index >= m_list->count()) {
        m_list->clearSelection();
        m_list->setCurrentRow(-1, QItemSelectionModel::Clear);
        return;
    }
    m_list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

QString WidgetRulePanel::caption() const
{
    return m_frame->title();
}

void WidgetRulePanel::setCaption(const QString& caption)
{
    m_frame->setTitle(caption);
    // Over filed messages, a preview or an undo no line is a rule: the toggle captions no longer
    // speak of the rule last clicked.
    if (mode() != PanelMode::Rules && mode() != PanelMode::Empty) {
        m_toggleButton->setText(DeactivateCaption);
        m_toggleAction->setText(DeactivateCaption);
    }
}

bool WidgetRulePanel::welcomeVisible() const
{
    // isHidden reads the widget's own flag, so the answer holds even before the window is shown.
    return !m_welcome->isHidden();
}

void WidgetRulePanel::setWelcomeVisible(bool visible)
{
    m_welcome->setVisible(visible);
}

QString WidgetRulePanel::menuCaption() const
{
    QString title = m_menu->title();
    // Only one leading ampersand is stripped: "&Inbox (3)" reads back as "Inbox (3)".
    if (title.startsWith(u'&'))
        title.remove(0, 1);
    return title;
}

void WidgetRulePanel::setMenuCaption(const QString& caption)
{
    // The menu keeps its access key (Alt+I, Alt+S) whatever count its caption shows.
    m_menu->setTitle(caption.startsWith(u'&') ? caption : u'&' + caption);
}

QString WidgetRulePanel::toggleButtonCaption() const
{
    return m_toggleButton->text();
}

void WidgetRulePanel::setToggleButtonCaption(const QString& caption)
{
    m_toggleButton->setText(caption);
}

QString WidgetRulePanel::toggleMenuCaption() const
{
    return m_toggleAction->text();
}

void WidgetRulePanel::setToggleMenuCaption(const QString& caption)
{
    m_toggleAction->setText(caption);
}

void WidgetRulePanel::repaint()
{
    // Repainted at once, and only while the window is visible.
    if (QWidget* window = m_list->window(); window->isVisible())
        window->repaint();
}

} // namespace kx::ui
