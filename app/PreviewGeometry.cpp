/*
 * Turns page, client and seal sizes into the preview's scale, page origin and seal rectangle, and
 * maps mouse points, drags and wheel turns back into page units. setPage, setClientSize and setFit
 * each end in refit, so a fitted view follows every size change, while setViewPercent leaves
 * fitting and fixes the scale. The seal's position is kept in page units, and keepSealOnPage, hits
 * and onClient convert it and the field outlines to client pixels through originX, originY and the
 * scale.
 */
#include "app/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace Norvik::veloris::app {

// Example: a client of 800 × 600 and a page of 1240 × 1754 give a width ratio of about 0.645 and a
// height ratio of about 0.342, so PageFit::page yields 0.342 and PageFit::width 0.645.
double fittedScale(PageFit fit, int cw, int ch, int pw, int ph) {
    if (pw <= 0 || ph <= 0 || cw <= 0 || ch <= 0) return 1.0;
    const double byWidth = static_cast<double>(cw) / pw;
    switch (fit) {
    case PageFit::page: return std::min(byWidth, static_cast<double>(ch) / ph);
    case PageFit::width: return byWidth;
    case PageFit::none: break;
    }
    return 1.0;
}

void PreviewGeometry::setPage(int width, int height) {
    pageWidth_ = std::max(width, 0);
    pageHeight_ = std::max(height, 0);
    refit();
}

void PreviewGeometry::setClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    refit();
}

void PreviewGeometry::refit() {
    // With PageFit::none or without a page the scale stays as it was, so a fixed view percentage
    // survives resizes and page changes.
    if (fit_ != PageFit::none && hasPage()) scale_ = fittedScale(fit_, clientWidth_, clientHeight_, pageWidth_, pageHeight_);
}

void PreviewGeometry::setFit(PageFit fit) {
    fit_ = fit;
    refit();
}

void PreviewGeometry::setViewPercent(double percent) {
    fit_ = PageFit::none;
    // Example: 100 % gives 0.64 client pixels per page unit; 10 % is raised to 25 % and 400 %
    // lowered to 200 %.
    scale_ = std::clamp(percent, double(kViewSteps.front()), double(kViewSteps.back())) * kScalePerPercent;
}

bool PreviewGeometry::zoomIn() {
    // Half a percent of slack: a fitted view just below a step counts as on it.
    for (const int step : kViewSteps) {
        // Example: a fitted view of 49.7 % compares each step with 50.2, so 50 is passed over and
        // 67 chosen; at 200 % no step is larger and the view stays unchanged.
        if (step > viewPercent() + 0.5) {
            setViewPercent(step);
            return true;
        }
    }
    return false;
}

bool PreviewGeometry::zoomOut() {
    for (auto step = kViewSteps.rbegin(); step != kViewSteps.rend(); ++step) {
        if (*step < viewPercent() - 0.5) {
            setViewPercent(*step);
            return true;
        }
    }
    return false;
}

int PreviewGeometry::canvasWidth() const { return static_cast<int>(pageWidth_ * scale_); }
int PreviewGeometry::canvasHeight() const { return static_cast<int>(pageHeight_ * scale_); }

void PreviewGeometry::setScroll(int x, int y) {
    scrollX_ = std::max(x, 0);
    scrollY_ = std::max(y, 0);
}

// A canvas narrower than the client is centred: a client 800 wide and a canvas 600 wide give 100
// minus the scroll; a wider canvas starts at 0 and moves left by the scroll.
int PreviewGeometry::originX() const { return std::max((clientWidth_ - canvasWidth()) / 2, 0) - scrollX_; }
int PreviewGeometry::originY() const { return std::max((clientHeight_ - canvasHeight()) / 2, 0) - scrollY_; }

void PreviewGeometry::setSeal(int width, int height) {
    sealWidth_ = std::max(width, 0);
    sealHeight_ = std::max(height, 0);
}

void PreviewGeometry::setZoom(double value) { zoom_ = std::max(value, kMinimumZoom); }

void PreviewGeometry::placeSeal(double x, double y) {
    sealX_ = x;
    sealY_ = y;
}

ClientRect PreviewGeometry::keepSealOnPage() {
    ClientRect drawn;
    drawn.width = static_cast<int>(sealPageWidth() * scale_);
    drawn.height = static_cast<int>(sealPageHeight() * scale_);
    // In page units: a correction made at one view scale is the same at
    // every other, so zooming or resizing never moves the seal.
    if (hasPage()) {
        // min before max: with a page 1000 wide and a seal 1200 wide the upper bound is -200, and
        // the max then puts the seal at 0.
        sealX_ = std::max(std::min(sealX_, pageWidth_ - sealPageWidth()), 0.0);
        sealY_ = std::max(std::min(sealY_, pageHeight_ - sealPageHeight()), 0.0);
    }
    drawn.x = originX() + static_cast<int>(sealX_ * scale_);
    drawn.y = originY() + static_cast<int>(sealY_ * scale_);
    return drawn;
}

bool PreviewGeometry::hits(int x, int y) const {
    const double left = originX() + sealX_ * scale_;
    const double top = originY() + sealY_ * scale_;
    return left <= x && x <= left + sealPageWidth() * scale_ && top <= y && y <= top + sealPageHeight() * scale_;
}

void PreviewGeometry::drag(int fromX, int fromY, int toX, int toY) {
    // A non-positive scale would divide by zero, so it stops here; the new position is not
    // clamped. Example: at scale 0.5 a drag of 10 client pixels moves the seal 20 page units.
    if (scale_ <= 0 || sealFixed_) return;
    sealX_ += (toX - fromX) / scale_;
    sealY_ += (toY - fromY) / scale_;
}

WheelOutcome PreviewGeometry::wheel(int x, int y, int rotation) {
    WheelOutcome outcome;
    if (!hits(x, y)) {
        outcome.pageStep = rotation < 0 ? 1 : rotation > 0 ? -1 : 0;
        return outcome;
    }
    // Over a fixed seal the outcome stays all defaults: no zoom change and no page step.
    if (sealFixed_) return outcome;
    // Example: zoom 0.5 and one notch of 120 give 0.512.
    zoom_ = std::clamp(std::fabs(rotation * 0.01 / 100 + zoom_), kMinimumZoom, kMaximumZoom);
    outcome.zoomChanged = true;
    outcome.zoom = zoom_;
    return outcome;
}

void PreviewGeometry::fitSealInto(const PageArea& area) {
    if (!hasSeal() || area.width <= 0 || area.height <= 0) return;
    // The zoom is raised to kMinimumZoom but not capped at kMaximumZoom. Example: an area of 300 ×
    // 100 and a seal of 600 × 400 give min(0.5, 0.25) = 0.25.
    zoom_ = std::max(std::min(area.width / sealWidth_, area.height / sealHeight_), kMinimumZoom);
    // Centring uses the new zoom, so it must come after the line above: in the example the seal
    // covers 150 × 100 and sits 75 units right of the area's left edge.
    sealX_ = area.x + (area.width - sealPageWidth()) / 2;
    sealY_ = area.y + (area.height - sealPageHeight()) / 2;
}

ClientRect PreviewGeometry::onClient(const PageArea& area) const {
    // Each edge is rounded on its own and the size taken as the difference, so outlines that share
    // an edge on the page also share it on screen.
    const int left = static_cast<int>(std::lround(area.x * scale_));
    const int top = static_cast<int>(std::lround(area.y * scale_));
    return {originX() + left, originY() + top, static_cast<int>(std::lround((area.x + area.width) * scale_)) - left,
            static_cast<int>(std::lround((area.y + area.height) * scale_)) - top};
}

std::optional<std::size_t> PreviewGeometry::outlineAt(int x, int y) const {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < outlines_.size(); ++i) {
        const ClientRect r = onClient(outlines_[i]);
        if (x < r.x || x > r.x + r.width || y < r.y || y > r.y + r.height) continue;
        const PageArea& a = outlines_[i];
        // Only a strictly smaller area replaces the one found, so of equal areas the first in the
        // list is kept.
        if (!found || a.width * a.height < outlines_[*found].width * outlines_[*found].height) found = i;
    }
    return found;
}

PageArea areaOnPicture(const std::array<double, 4>& rect, const std::array<double, 4>& pageBox, int rotation,
                       int pictureWidth, int pictureHeight) {
    const double boxWidth = pageBox[2] - pageBox[0];
    const double boxHeight = pageBox[3] - pageBox[1];
    if (boxWidth <= 0 || boxHeight <= 0) return {};
    // Any rotation other than 90, 180 or 270 is handled as 0 by the default case.
    const bool turned = rotation == 90 || rotation == 270;
    // Page units per point along the picture's axes.
    const double sx = pictureWidth / (turned ? boxHeight : boxWidth);
    const double sy = pictureHeight / (turned ? boxWidth : boxHeight);
    // The rectangle (its corners in either order) relative to the visible
    // area, then as the page is shown.
    const double left = std::min(rect[0], rect[2]) - pageBox[0], right = std::max(rect[0], rect[2]) - pageBox[0];
    const double bottom = std::min(rect[1], rect[3]) - pageBox[1], top = std::max(rect[1], rect[3]) - pageBox[1];
    // Example for rotation 0: pageBox 0, 0, 612, 792, a picture of 1275 × 1650 and rect 100, 700,
    // 200, 750 give sx = sy ≈ 2.083 and an area at 208.3, 87.5 of 208.3 × 104.2.
    switch (rotation) {
    case 90: return {bottom * sx, left * sy, (top - bottom) * sx, (right - left) * sy};
    case 180: return {(boxWidth - right) * sx, bottom * sy, (right - left) * sx, (top - bottom) * sy};
    case 270: return {(boxHeight - top) * sx, (boxWidth - right) * sy, (top - bottom) * sx, (right - left) * sy};
    default: return {left * sx, (boxHeight - top) * sy, (right - left) * sx, (top - bottom) * sy};
    }
}

double PreviewGeometry::sealLeftPercent() const {
    // Example: a page 1000 wide and sealX 520 give 52; with a seal 200 page units wide,
    // sealRightPercent gives 72.
    return pageWidth_ > 0 ? sealX_ * 100 / pageWidth_ : 0;
}

double PreviewGeometry::sealTopPercent() const {
    return pageHeight_ > 0 ? sealY_ * 100 / pageHeight_ : 0;
}

double PreviewGeometry::sealRightPercent() const {
    return pageWidth_ > 0 ? (sealPageWidth() + sealX_) * 100 / pageWidth_ : 0;
}

double PreviewGeometry::sealBottomPercent() const {
    return pageHeight_ > 0 ? (sealPageHeight() + sealY_) * 100 / pageHeight_ : 0;
}

}  // namespace Norvik::veloris::app
