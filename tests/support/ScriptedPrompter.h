#pragma once

#include "app/Prompter.h"

#include <QList>
#include <QString>

namespace kx::test {

// Records every message and question shown, and answers questions from a script given in
// advance. A question with no scripted answer is answered No (and still recorded).
class ScriptedPrompter : public Prompter
{
public:
    enum class Kind { Information, Question };
    struct Shown
    {
        Kind kind;
        QString text;
        QString title;
    };

    void information(const QString& text, const QString& title) override
    {
        shown.append({ Kind::Information, text, title });
    }
    bool question(const QString& text, const QString& title) override
    {
        shown.append({ Kind::Question, text, title });
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    QList<bool> answers; // answers to the next questions, Yes = true
    QList<Shown> shown;
};

} // namespace kx::test
