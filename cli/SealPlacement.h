#pragma once
// Where the desktop program puts a seal that the person has not moved: its
// preview shows the page at 150 dpi, sets the seal's top-left corner at
// xpos/ypos percent of the page (stored settings), scales the seal picture by
// the zoom, and keeps the seal on the page. The command-line signer places a
// seal without --rect the same way, so both front ends agree.

#include <optional>
#include <string>

namespace Norvik::veloris::cli {

inline constexpr int kPlacementResolution = 150;  // dots per inch of the preview

// Page size in pixels at 150 dpi, as displayed (rotation applied).
struct PagePixels {
    int width = 0;
    int height = 0;
};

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

PercentCorners placeSealLikeWindow(PagePixels page, int sealWidth, int sealHeight, WindowPlacement placement);

// The 1-based page (-1: the last) of a PDF file at 150 dpi; none when the
// file cannot be opened or has no such page.
std::optional<PagePixels> pagePixels(const std::string& pdfPath, int page);

}  // namespace Norvik::veloris::cli
