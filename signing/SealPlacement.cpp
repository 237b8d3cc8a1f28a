#include "signing/SealPlacement.h"

#include <algorithm>
#include <cmath>

namespace Norvik::veloris::signing {

PercentCorners placeSealLikeWindow(PagePixels page, int sealWidth, int sealHeight, WindowPlacement placement) {
    PercentCorners corners;
    if (page.width <= 0 || page.height <= 0) return corners;
    const double zoom = std::clamp(placement.zoomPercent, 1, 100) / 100.0;
    const double pw = page.width;
    const double ph = page.height;
    const double sw = std::max(sealWidth, 0) * zoom;
    const double sh = std::max(sealHeight, 0) * zoom;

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
    corners.top = 100 - y * 100 / ph;
    corners.bottom = 100 - (sh + y) * 100 / ph;
    return corners;
}

}  // namespace Norvik::veloris::signing
