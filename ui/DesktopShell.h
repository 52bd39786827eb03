#pragma once

#include "app/Shell.h"

namespace kx::ui {

// The desktop's own "open" (xdg-open on most desktops): false when no program took the target.
class DesktopShell final : public Shell
{
public:
    [[nodiscard]] bool open(const QUrl& target) override;
};

} // namespace kx::ui
