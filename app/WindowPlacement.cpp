/*
 * Clamps a stored window rectangle into a display area, the size first and then the position.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

namespace Norvik::veloris::app {

ScreenRect keepOnDisplay(const ScreenRect& window, const ScreenRect& display) {
    ScreenRect placed;
    // The size is held between 1 and the display's size; a zero or negative display size still
    // gives 1.
    placed.width = std::clamp(window.width, 1, std::max(display.width, 1));
    placed.height = std::clamp(window.height, 1, std::max(display.height, 1));
    // 64-bit room: stored coordinates are whatever the settings file says.
    const long long right = static_cast<long long>(display.x) + display.width - placed.width;
    const long long bottom = static_cast<long long>(display.y) + display.height - placed.height;
    // The max guards an empty display: its width 0 gives a window width of 1, so right would lie
    // one left of display.x.
    placed.x = static_cast<int>(std::clamp<long long>(window.x, display.x, std::max<long long>(right, display.x)));
    placed.y = static_cast<int>(std::clamp<long long>(window.y, display.y, std::max<long long>(bottom, display.y)));
    return placed;
}

}  // namespace Norvik::veloris::app
