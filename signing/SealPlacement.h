#pragma once
// Where the desktop program puts a seal that the person has not moved: its
// preview shows the page at 150 dpi, sets the seal's top-left corner at
// xpos/ypos percent of the page (stored settings), scales the seal picture by
// the zoom, and keeps the seal on the page. A signing run without corners
// places the seal the same way, so both front ends agree.

#include "render/PageRendering.h"

namespace Norvik::veloris::signing {

// Percent of the page from its lower-left corner, as the seal descriptor
// holds the corners: left, bottom, right, top.
struct PercentCorners {
    double left = 0, bottom = 0, right = 0, top = 0;
};

struct WindowPlacement {
    int xposPercent = 100;  // seal's left edge in percent of the page width
    int yposPercent = 100;  // seal's top edge in percent of the page height
    int zoomPercent = 50;   // the zoom field, 1 to 100 (other values are clamped)
};

// page: the page's size at the preview resolution (render/PageRendering.h).
PercentCorners placeSealLikeWindow(PagePixels page, int sealWidth, int sealHeight, WindowPlacement placement);

}  // namespace Norvik::veloris::signing
