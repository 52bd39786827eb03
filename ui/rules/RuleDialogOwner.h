#pragma once

#include "rules/FilingRule.h"

#include <QPoint>

namespace kx::ui {

// What a rule dialog asks of the window that opens it.
class RuleDialogOwner
{
public:
    virtual ~RuleDialogOwner() = default;

    // Puts the rules of the list into its list box again, with their count in the list's menu
    // caption, while the dialog stays open after a save. The panel caption and the welcome frame
    // are left as they are: the window's own reload after the dialog closes sets them.
    virtual void refreshRuleList(ListKind kind) = 0;

    // The point just beyond the window's lower right corner (left + width, top + height of its
    // frame): the dialog's lower right corner goes there.
    virtual QPoint lowerRightCorner() const = 0;
};

} // namespace kx::ui
