#pragma once
// The arithmetic of the page preview, apart from the toolkit: how the page
// picture is fitted into the window, where the seal sits on the page, what a
// mouse point hits, what the wheel does, and the seal's place in percent of
// the page that the visible signature's rectangle is built from.
//
// Units: page units are the pixels of the page picture (150 dpi); client
// pixels are the window's. scale is client pixels per page unit; the seal
// covers zoom × its picture size in page units. The page is fitted into the
// window (whole page or its width) or shown at a fixed view zoom; a page
// smaller than the window is centred, a larger one scrolled.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace Norvik::veloris::app {

// How the page fills the preview: whole, by its width, or at a fixed view
// zoom (scroll bars where it is larger than the window).
enum class PageFit { page, width, none };

// The scale that fits a page picture of pw × ph into a client area of
// cw × ch: the whole page, or its width; 1 while either size is unknown
// (0 or less) and for PageFit::none.
double fittedScale(PageFit fit, int cw, int ch, int pw, int ph);

// The view zoom in percent: 100 % shows the page at its printed size on a
// 96 dpi screen, so one page unit (1/150 inch) takes 96/150 client pixels.
inline constexpr double kScalePerPercent = 96.0 / 150 / 100;
// The steps of "+" and "−" and of the view list.
inline constexpr std::array<int, 9> kViewSteps{25, 33, 50, 67, 75, 100, 125, 150, 200};

inline constexpr double kMinimumZoom = 0.01;
inline constexpr double kMaximumZoom = 1.0;

// What a turn of the mouse wheel did: the seal's zoom changed (over the
// seal), or the user asks for the next (+1) or previous (-1) page.
struct WheelOutcome {
    bool zoomChanged = false;
    double zoom = 0;
    int pageStep = 0;
};

// A client rectangle in whole pixels, as the seal is drawn.
struct ClientRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A rectangle on the page picture in page units, from its top-left corner.
struct PageArea {
    double x = 0, y = 0, width = 0, height = 0;
};

// Where a widget's rectangle (points of the page's default user space:
// left, bottom, right, top, corners in either order) lies on the picture
// of pictureWidth × pictureHeight that shows pageBox (the page's visible
// area, in points) turned by rotation (0, 90, 180 or 270 degrees clockwise).
PageArea areaOnPicture(const std::array<double, 4>& rect, const std::array<double, 4>& pageBox, int rotation,
                       int pictureWidth, int pictureHeight);

class PreviewGeometry {
public:
    // A page picture of w × h; the scale is fitted to the last client size.
    void setPage(int width, int height);
    bool hasPage() const { return pageWidth_ > 0 && pageHeight_ > 0; }
    void setClientSize(int width, int height);
    // The seal picture's size in its own pixels; 0 × 0 for "no seal".
    void setSeal(int width, int height);
    bool hasSeal() const { return sealWidth_ > 0 && sealHeight_ > 0; }

    // zoom = value, at least kMinimumZoom (the upper limit is the wheel's).
    void setZoom(double value);
    double zoom() const { return zoom_; }
    double scale() const { return scale_; }
    int pageWidth() const { return pageWidth_; }
    int pageHeight() const { return pageHeight_; }

    // The view: fitted (the scale follows the client size) or a fixed
    // percentage (PageFit::none), limited to the first and last view step.
    void setFit(PageFit fit);
    PageFit fit() const { return fit_; }
    void setViewPercent(double percent);
    double viewPercent() const { return scale_ / kScalePerPercent; }
    // The next view step above (below) the current view; false at the end.
    bool zoomIn();
    bool zoomOut();

    // The page on screen: its size in client pixels (the scroll area), the
    // scroll position, and where its top-left corner lies in the client area.
    int canvasWidth() const;
    int canvasHeight() const;
    void setScroll(int x, int y);
    int originX() const;
    int originY() const;

    double sealX() const { return sealX_; }
    double sealY() const { return sealY_; }
    void placeSeal(double x, double y);

    // Moves the seal back onto the page when a drag or a zoom left it partly
    // outside (the correction is kept, in page units, so it does not depend
    // on the view) and returns where it is drawn. A seal larger than the
    // page is put at the page's left or top edge.
    ClientRect keepSealOnPage();

    // Whether a client point lies on the seal (edges included); without a
    // seal picture the seal is a point.
    bool hits(int x, int y) const;

    // A drag from one client point to the next moves the seal by the
    // difference in page units.
    void drag(int fromX, int fromY, int toX, int toY);

    // The wheel at a client point: over the seal, zoom += rotation / 10000
    // (a notch of 120 is 0.012), kept within kMinimumZoom..kMaximumZoom;
    // elsewhere a page step as in every viewer: turned down (towards the
    // user, a negative rotation) the next page, turned up the previous one.
    WheelOutcome wheel(int x, int y, int rotation);

    // Puts the seal into the area as large as it fits with its proportions
    // kept, centred, as a signature into a prepared field shows it.
    void fitSealInto(const PageArea& area);
    // A fixed seal (the one in a chosen field) follows neither drags nor
    // the wheel; the wheel beside it still turns the pages.
    void setSealFixed(bool fixed) { sealFixed_ = fixed; }
    bool sealFixed() const { return sealFixed_; }

    // The outlines of the prepared fields on the shown page.
    void setOutlines(std::vector<PageArea> areas) { outlines_ = std::move(areas); }
    const std::vector<PageArea>& outlines() const { return outlines_; }
    // An area as it is drawn in client pixels.
    ClientRect onClient(const PageArea& area) const;
    // The outline under a client point (edges included); the smallest one
    // when outlines overlap, none when no outline is hit.
    std::optional<std::size_t> outlineAt(int x, int y) const;

    // The seal's edges in percent of the page (left and top from the
    // page's top-left corner); 0 without a page.
    double sealLeftPercent() const;
    double sealTopPercent() const;
    double sealRightPercent() const;
    double sealBottomPercent() const;

private:
    double sealPageWidth() const { return sealWidth_ * zoom_; }
    double sealPageHeight() const { return sealHeight_ * zoom_; }

    int pageWidth_ = 0, pageHeight_ = 0;
    int clientWidth_ = 0, clientHeight_ = 0;
    int sealWidth_ = 0, sealHeight_ = 0;
    double sealX_ = 0, sealY_ = 0;
    void refit();

    int scrollX_ = 0, scrollY_ = 0;
    double scale_ = 1.0;
    double zoom_ = 1.0;
    PageFit fit_ = PageFit::page;
    bool sealFixed_ = false;
    std::vector<PageArea> outlines_;
};

}  // namespace Norvik::veloris::app
