#pragma once

#include "app/Prompter.h"

class QWidget;

namespace kx::ui {

// The message boxes of every window: information with the information icon and an OK button,
// questions with Yes and No buttons and no icon, each with the title given.
class MessageBoxPrompter : public Prompter
{
public:
    explicit MessageBoxPrompter(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }
    void information(const QString& text, const QString& title) override;
    bool question(const QString& text, const QString& title) override;
    // A message with an OK button and no icon.
    void notice(const QString& text, const QString& title);

    void setParent(QWidget* parent) { m_parent = parent; }

private:
    QWidget* m_parent;
};

} // namespace kx::ui
