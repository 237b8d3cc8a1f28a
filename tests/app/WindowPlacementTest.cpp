// A window restored from the settings is kept on the display's usable area,
// without a display: the arithmetic alone.

#include <gtest/gtest.h>

#include "app/WindowPlacement.h"

namespace {

using Norvik::veloris::app::keepOnDisplay;
using Norvik::veloris::app::ScreenRect;

TEST(WindowPlacement, aStoredWindowIsMovedAndIfNeedBeShrunkOntoTheDisplay) {
    const ScreenRect display{0, 32, 1280, 992};  // a panel of 32 pixels at the top
    struct Row {
        const char* what;
        ScreenRect stored;
        ScreenRect placed;
    };
    const Row rows[] = {
        {"inside: unchanged", {50, 50, 1024, 768}, {50, 50, 1024, 768}},
        {"at the bottom edge: lifted", {100, 1000, 900, 700}, {100, 324, 900, 700}},
        {"beyond the right edge", {2000, 100, 900, 700}, {380, 100, 900, 700}},
        {"under the panel, left of the screen", {-400, 0, 900, 700}, {0, 32, 900, 700}},
        {"larger than the display", {10, 10, 2000, 1500}, {0, 32, 1280, 992}},
        {"absurd stored values", {2147483647, -2147483647 - 1, 2147483647, -5}, {0, 32, 1280, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ScreenRect placed = keepOnDisplay(row.stored, display);
        EXPECT_EQ(placed.x, row.placed.x);
        EXPECT_EQ(placed.y, row.placed.y);
        EXPECT_EQ(placed.width, row.placed.width);
        EXPECT_EQ(placed.height, row.placed.height);
    }
}

}  // namespace
