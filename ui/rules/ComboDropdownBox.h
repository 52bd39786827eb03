#pragma once

#include "rules/DropdownList.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace kx::ui {

// An editable combo box seen as a recent-value list. Changing the list never changes the box's
// text, as it would by itself when the current entry goes or the first entry comes.
class ComboDropdownBox final : public DropdownBox
{
public:
    explicit ComboDropdownBox(QComboBox* box)
        : m_box(box)
    {
    }

    QString text() const override { return m_box->currentText(); }
    int count() const override { return m_box->count(); }
    QString entry(int index) const override { return m_box->itemText(index); }
    void addEntry(const QString& text) override
    {
        keepingText([&] { m_box->addItem(text); });
    }
    void insertEntry(int index, const QString& text) override
    {
        keepingText([&] { m_box->insertItem(index, text); });
    }
    void removeEntry(int index) override
    {
        keepingText([&] { m_box->removeItem(index); });
    }

private:
    template <typename Change> void keepingText(Change change)
    {
        const QString text = m_box->currentText();
        const QSignalBlocker blocker(m_box);
        change();
        if (m_box->currentText() != text)
            m_box->setEditText(text);
    }

    QComboBox* m_box;
};

} // namespace kx::ui
