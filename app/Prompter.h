#pragma once

#include "app/AppInfo.h"
#include "app/Failures.h"

#include <QString>

namespace kx {

// The one seam for message boxes. The windows show real message boxes; tests script the
// answers and check every text and title exactly; the headless command prints them.
class Prompter
{
public:
    virtual ~Prompter() = default;
    // A message with the information icon and an OK button.
    virtual void information(const QString& text, const QString& title) = 0;
    // A question with Yes and No buttons and no icon. True for Yes.
    virtual bool question(const QString& text, const QString& title) = 0;
    // A file of the application folder could not be written: text names it and says why (see
    // notWrittenText). The windows show it as a message; the headless command prints it on
    // standard error and ends with status 1.
    virtual void writeFailed(const QString& text) { information(text, AppTitle); }
};

// The windows' way of telling a failure: a message with the information icon, an OK button and
// AppTitle.
inline FailureSink::Teller messageBoxTeller(Prompter& prompter)
{
    return [&prompter](const Failure& failure) { prompter.information(failure.text, AppTitle); };
}

} // namespace kx
