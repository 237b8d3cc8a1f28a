/*
 * Computes where a seal goes on a page when no rectangle is given. pagePixels measures the chosen
 * page at 150 dpi with poppler, and placeSealLikeWindow turns the stored percent position and zoom
 * into corner percentages counted from the lower-left corner.
 */
#include "cli/SealPlacement.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace Norvik::veloris::cli {

PercentCorners placeSealLikeWindow(PagePixels page, int sealWidth, int sealHeight, WindowPlacement placement) {
    PercentCorners corners;
    if (page.width <= 0 || page.height <= 0) return corners;
    const double zoom = std::clamp(placement.zoomPercent, 1, 100) / 100.0;
    const double pw = page.width;
    const double ph = page.height;
    const double sw = std::max(sealWidth, 0) * zoom;
    const double sh = std::max(sealHeight, 0) * zoom;

    // The top-left corner in pixels, with y growing downward. Example: a 1240 x 1754 page, a 400 x
    // 200 picture at zoom 50 (200 x 100) and xpos = ypos = 100 start at (1240, 1754), are pulled
    // back to (1040, 1654) and give left 83.87, right 100, bottom 0, top 5.70.
    double x = placement.xposPercent / 100.0 * pw;
    double y = ph * placement.yposPercent / 100.0;
    // Kept on the page as the preview draws it (whole pixels at scale 1).
    if (x < 0) x = 0;
    if (x + sw > pw) x = std::floor(pw) - std::floor(sw);
    if (y < 0) y = 0;
    if (y + sh > ph) y = std::floor(ph) - std::floor(sh);
    x = std::max(x, 0.0);  // a seal wider than the page starts at its edge
    y = std::max(y, 0.0);

    corners.left = x * 100 / pw;
    corners.right = (sw + x) * 100 / pw;
    // Flipped because the preview's y runs down from the top while the corners count up from the
    // bottom.
    corners.top = 100 - y * 100 / ph;
    corners.bottom = 100 - (sh + y) * 100 / ph;
    return corners;
}

std::optional<PagePixels> pagePixels(const std::string& pdfPath, int page) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdfPath));
    if (!document || document->is_locked()) return std::nullopt;
    const int count = document->pages();
    const int index = page == -1 ? count - 1 : page - 1;
    if (index < 0 || index >= count) return std::nullopt;
    std::unique_ptr<poppler::page> p(document->create_page(index));
    if (!p) return std::nullopt;
    const poppler::rectf box = p->page_rect(poppler::media_box);
    // The media box is in points of 1/72 inch: an A4 page of 595 x 842 points gives 1240 x 1754
    // pixels.
    double width = box.width() * kPlacementResolution / 72.0;
    double height = box.height() * kPlacementResolution / 72.0;
    const poppler::page::orientation_enum turn = p->orientation();
    if (turn == poppler::page::landscape || turn == poppler::page::seascape) std::swap(width, height);
    return PagePixels{static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

}  // namespace Norvik::veloris::cli
