/*
 * Tests placeOnScreens, which moves a window rectangle wholly onto the screen that holds most of
 * it, shrinking it to that screen's size when larger and leaving it unchanged when there are no
 * screens.
 */
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

using kx::ui::placeOnScreens;

TEST(WindowPlacementTest, AWindowIsBroughtWhollyOntoTheScreenHoldingMostOfIt)
{
    // Two screens side by side; the right one is taller and starts lower.
    const QList<QRect> screens { QRect(0, 0, 1920, 1040), QRect(1920, 100, 1280, 1400) };
    struct Case
    {
        const char* name;
        QRect window;
        QRect placed;
    };
    // Worked case: (1400, 500, 800, 600) overlaps the left screen by 520 × 540 and the right one
    // by 280 × 600. The left screen wins and clamps the window to (1920 - 800, 1040 - 600) =
    // (1120, 440).
    const Case cases[] = {
        { "inside stays", QRect(100, 100, 800, 600), QRect(100, 100, 800, 600) },
        { "above the top", QRect(100, -300, 800, 600), QRect(100, 0, 800, 600) },
        { "left of every screen", QRect(-5000, 200, 800, 600), QRect(0, 200, 800, 600) },
        { "past the right edge", QRect(3000, 200, 800, 600), QRect(2400, 200, 800, 600) },
        { "mostly on the right screen", QRect(1800, 50, 800, 600), QRect(1920, 100, 800, 600) },
        { "mostly on the left screen", QRect(1400, 500, 800, 600), QRect(1120, 440, 800, 600) },
        { "larger than its screen", QRect(-100, -100, 2400, 1200), QRect(0, 0, 1920, 1040) },
        { "on no screen at all", QRect(9000, 9000, 400, 300), QRect(1520, 740, 400, 300) },
        { "a doubled place from a scale of 2", QRect(2 * 1500, 2 * 900, 800, 600),
            QRect(1120, 440, 800, 600) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeOnScreens(c.window, screens), c.placed) << c.name;
    EXPECT_EQ(placeOnScreens(QRect(-50, -50, 10, 10), {}), QRect(-50, -50, 10, 10));
}
