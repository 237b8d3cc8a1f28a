#pragma once
// Where a window restored from the settings goes: the stored place may lie
// off the screen (another monitor then, a smaller screen now, a panel at
// the bottom). Apart from the toolkit, so it is tested without a display.

namespace Norvik::veloris::app {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window moved, and shrunk where it is larger, so that it lies wholly
// in the display's usable area (without panels).
ScreenRect keepOnDisplay(const ScreenRect& window, const ScreenRect& display);

}  // namespace Norvik::veloris::app
