#pragma once
// Where a page draws, coarsely: the boxes (in default user space) of what
// its content streams paint — text runs, filled or stroked paths, images
// and form XObjects — read by a small interpreter of the graphics state's
// transformation (ISO 32000-1, 8.3 and 9.4: q/Q, cm, the text matrices).
// Glyph widths are not looked up: a text run is taken as half the font
// size wide per byte, which errs on the side of more. Enough to tell an
// annotation drawn over signed text or graphics from one in an empty
// margin; never used for a verdict.

#include <array>
#include <vector>

#include "pdf/document/rawPdf.h"

namespace Norvik::veloris::verify {

using Box = std::array<double, 4>;  // left, bottom, right, top

// Content operators read per page at most: a page that draws more is taken
// as drawing everywhere.
inline constexpr std::size_t kMostContentOperators = 200000;

// The boxes of page `page` of pdf; the page's whole visible box when its
// content cannot be read or is larger than this reads; empty when it draws
// nothing.
std::vector<Box> drawnBoxes(const rawPdf& pdf, int page);

// Whether two boxes share an area.
bool overlaps(const Box& a, const Box& b);

}  // namespace Norvik::veloris::verify
