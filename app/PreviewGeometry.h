#pragma once
// The arithmetic of the page preview, apart from the toolkit: how the page
// picture is fitted into the window, where the seal sits on the page, what a
// mouse point hits, what the wheel does, and the seal's place in percent of
// the page that the visible signature's rectangle is built from.
//
// Units: page units are the pixels of the page picture (150 dpi); client
// pixels are the window's. scale is client pixels per page unit; the seal
// covers zoom × its picture size in page units. The page is never enlarged.

#include <array>

namespace Norvik::veloris::app {

// Client size (cw, ch), page picture size (pw, ph): 1 when the page fits;
// when only one side overflows, that side's ratio; when both overflow, the
// side with the larger overflow in pixels decides (so the other side may
// still overflow a little).
double fitScale(int cw, int ch, int pw, int ph);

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

// A box on the page picture, in its pixels from its top-left corner.
struct PageBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// A rectangle of the page as PDF writes it (x1 y1 x2 y2 in points from the
// lower-left corner, in any order) on the page picture of the given height
// drawn at `resolution` dots per inch.
PageBox pictureBox(const std::array<double, 4>& pdfRect, int pictureHeight, int resolution = 150);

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

    double sealX() const { return sealX_; }
    double sealY() const { return sealY_; }
    void placeSeal(double x, double y);

    // Moves the seal back onto the page when a drag or a zoom left it partly
    // outside (the correction is kept) and returns where it is drawn. A seal
    // larger than the page is put at the page's left or top edge.
    ClientRect keepSealOnPage();

    // Whether a client point lies on the seal (edges included); without a
    // seal picture the seal is a point.
    bool hits(int x, int y) const;

    // A drag from one client point to the next moves the seal by the
    // difference in page units.
    void drag(int fromX, int fromY, int toX, int toY);

    // The wheel at a client point: over the seal, zoom += rotation / 10000
    // (a notch of 120 is 0.012), kept within kMinimumZoom..kMaximumZoom;
    // elsewhere a page step (+1 for rotation 0 or more).
    WheelOutcome wheel(int x, int y, int rotation);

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
    double scale_ = 1.0;
    double zoom_ = 1.0;
};

}  // namespace Norvik::veloris::app
