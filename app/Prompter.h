#pragma once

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
};

} // namespace kx
