#pragma once

#include <QStyledItemDelegate>

namespace kx::ui {

// Draws the state prefix of a rule line as what it means: a check mark before an active rule's
// line, a cross before an inactive one's, whose text is dimmed. Only the drawing changes: the
// line's text, its item data, selection and keyboard search stay as the list holds them. Lines
// without a state prefix (a filing log) are drawn as they are.
class RuleStateDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    enum class State { None, Active, Inactive };
    static State lineState(const QString& line);
    // What a screen reader says for a line: "active" or "inactive" and the line after its state
    // prefix ("active: Invoices (F,S) => Mailbox/Accounts"); other lines as they are.
    static QString spokenText(const QString& line);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace kx::ui
