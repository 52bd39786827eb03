#pragma once

#include "app/AppInfo.h"
#include "app/Failures.h"

#include <QString>

namespace kx {

// The one seam for message boxes: questions and information. The windows show real message boxes;
// tests script the answers and check every text and title exactly; the headless command prints
// them. Failures are never told here: they go to a FailureSink (see messageBoxTeller for how the
// windows show them).
class Prompter
{
public:
    virtual ~Prompter() = default;
    // A message with the information icon and an OK button.
    virtual void information(const QString& text, const QString& title) = 0;
    // A question with Yes and No buttons and no icon. True for Yes.
    virtual bool question(const QString& text, const QString& title) = 0;
};

// The windows' way of telling a failure: a message with the information icon, an OK button and
// AppTitle.
inline FailureSink::Teller messageBoxTeller(Prompter& prompter)
{
    return [&prompter](const Failure& failure) { prompter.information(failure.text, AppTitle); };
}

} // namespace kx
