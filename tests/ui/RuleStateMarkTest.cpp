/*
 * Checks that a rule line starting with the active or inactive prefix is drawn by the list's
 * delegate as a mark beside the rest of the text. It also checks that accessibility reads the line
 * out with a word in place of the prefix, while the panel still holds, searches and selects the
 * full stored line. DrawnLine exposes the style option the delegate would paint a row with, so its
 * text, icon and palette can be read. PanelWidgets builds a panel over real widgets that one
 * window owns. Lines go in through the panel's addLine and setText and are read back through the
 * panel, the delegate and the accessibility tree.
 */
#include "rules/RuleLines.h"
#include "ui/RuleStateDelegate.h"
#include "ui/main/WidgetRulePanel.h"

#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kx;

namespace {

// The delegate's view of a line, as it is about to be drawn.
class DrawnLine : public ui::RuleStateDelegate
{
public:
    using RuleStateDelegate::RuleStateDelegate;
    // Builds the option the delegate would paint row `row` with, without painting. The delegate's
    // own initStyleOption fills in the text, icon and palette, so the result is exactly what
    // drawing would use.
    QStyleOptionViewItem option(const QListWidget& list, int row, bool selected = false) const
    {
        QStyleOptionViewItem drawn;
        // initFrom copies the list's palette and state first, so any dimming that initStyleOption
        // applies starts from the list's own text colour, which the later checks compare against.
        drawn.initFrom(&list);
        drawn.widget = &list;
        // Selection is set before initStyleOption runs, so the delegate can see it and leave a
        // selected inactive line undimmed.
        if (selected)
            drawn.state |= QStyle::State_Selected;
        initStyleOption(&drawn, list.model()->index(row, 0));
        return drawn;
    }
};

// The window is declared first and parents every widget, so it deletes them. The panel is declared
// last, so the pointers it receives are already built.
struct PanelWidgets
{
    QWidget window;
    QListWidget* list = new QListWidget(&window);
    QGroupBox* frame = new QGroupBox(&window);
    QMenu* menu = new QMenu(&window);
    QPushButton* toggle = new QPushButton(&window);
    QAction* toggleAction = new QAction(&window);
    ui::WidgetRulePanel panel { list, frame, nullptr, menu, toggle, toggleAction };
};

} // namespace

TEST(RuleStateMarkTest, TheStatePrefixIsDrawnAsAMarkAndSpokenAsAWordWhileTheLineStaysAsStored)
{
    PanelWidgets widgets;
    struct Case
    {
        QString line;
        qint32 id;
        QString drawn; // the text drawn beside the mark, or the whole line without one
        bool marked;
        QString spoken;
    };
    // Each case pairs a stored line and its item data with what is painted (the prefix removed),
    // whether a mark icon is present, and the accessible name (the prefix replaced by a word).
    const Case cases[] = {
        { ActivePrefix + QStringLiteral("Invoices (S) => Mailbox/Accounts"), 7,
            QStringLiteral("Invoices (S) => Mailbox/Accounts"), true,
            QStringLiteral("active: Invoices (S) => Mailbox/Accounts") },
        { InactivePrefix + QStringLiteral("Old (WC) => Mailbox/Old"), 8,
            QStringLiteral("Old (WC) => Mailbox/Old"), true,
            QStringLiteral("inactive: Old (WC) => Mailbox/Old") },
        // A filing log's line has no state.
        { QStringLiteral("From: Alice Sender"), 0, QStringLiteral("From: Alice Sender"), false,
            QStringLiteral("From: Alice Sender") },
    };
    for (const Case& c : cases)
        widgets.panel.addLine(c.line, c.id);
    // A line changed in place speaks its new state.
    widgets.panel.setText(1, cases[1].line);

    widgets.window.show();
    DrawnLine drawing;
    for (int row = 0; row < int(std::size(cases)); ++row) {
        const Case& c = cases[row];
        const std::string name = c.line.toStdString();
        // The stored text and item data come back unchanged, so the prefix is only a matter of
        // drawing and speech.
        EXPECT_EQ(widgets.panel.text(row), c.line) << name;
        EXPECT_EQ(widgets.panel.itemData(row), c.id) << name;

        const QStyleOptionViewItem option = drawing.option(*widgets.list, row);
        EXPECT_EQ(option.text, c.drawn) << name;
        EXPECT_EQ(!option.icon.isNull(), c.marked) << name;

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(widgets.list);
        ASSERT_NE(list, nullptr);
        QAccessibleInterface* item = list->child(row);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->text(QAccessible::Name), c.spoken) << name;
    }

    // The inactive line is dimmed unless it is selected; the active one never.
    const QColor text = widgets.list->palette().color(QPalette::Text);
    EXPECT_EQ(drawing.option(*widgets.list, 0).palette.color(QPalette::Text), text);
    // Row 1 is the inactive line, whose text colour differs from the list's; row 0 is active and
    // keeps it.
    EXPECT_NE(drawing.option(*widgets.list, 1).palette.color(QPalette::Text), text);
    EXPECT_EQ(drawing.option(*widgets.list, 1, true).palette.color(QPalette::Text), text);
    // The two marks differ.
    const QSize size = drawing.option(*widgets.list, 0).decorationSize;
    // The marks are compared as rendered images at the delegate's decoration size, since two icons
    // can be distinct objects yet paint the same pixels.
    EXPECT_NE(drawing.option(*widgets.list, 0).icon.pixmap(size).toImage(),
        drawing.option(*widgets.list, 1).icon.pixmap(size).toImage());
    // The list draws through the delegate.
    EXPECT_NE(qobject_cast<ui::RuleStateDelegate*>(widgets.list->itemDelegate()), nullptr);
}

TEST(RuleStateMarkTest, KeyboardSearchAndSelectionWorkOnTheStoredLines)
{
    PanelWidgets widgets;
    widgets.panel.addLine(ActivePrefix + QStringLiteral("Alpha (S) => A/B"), 1);
    widgets.panel.addLine(InactivePrefix + QStringLiteral("Beta (S) => A/C"), 2);
    widgets.window.show();
    widgets.panel.setSelectedIndex(1);
    EXPECT_EQ(widgets.panel.selectedIndex(), 1);
    EXPECT_EQ(widgets.list->currentItem()->text(), InactivePrefix + QStringLiteral("Beta (S) => A/C"));
    // Keyboard search matches the line as the list holds it, state prefix and all.
    widgets.list->setFocus();
    // Row 1 is current, so landing on row 0 shows that the search matched the prefix held in row
    // 0's stored text.
    widgets.list->keyboardSearch(ActivePrefix);
    EXPECT_EQ(widgets.list->currentRow(), 0);
}
