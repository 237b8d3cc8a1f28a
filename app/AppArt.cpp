/*
 * Draws the program's pictures into transparent images at run time through a wxGraphicsContext.
 * Each public picture starts from transparentImage and draws through one antialiased context. The
 * image becomes a wxBitmap only after that context is destroyed. drawSignedPage paints the shared
 * motif in a box the caller gives: windowIconBitmap scales that box to the icon size, windowIcon
 * takes the 48-pixel version, and aboutPicture puts a gradient card behind a page of fixed size.
 */
#include "app/AppArt.h"

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/pen.h>
#include <wx/image.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A fully transparent image to draw on.
wxImage transparentImage(int width, int height) {
    // The clear flag makes the pixels black, so only the alpha plane decides what shows.
    wxImage image(width, height, true);
    image.InitAlpha();
    // Zeroing all width × height alpha bytes makes every pixel fully transparent, whatever
    // InitAlpha filled in; a 24 × 24 image has 576 of them.
    std::memset(image.GetAlpha(), 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return image;
}

const wxColour kPaper(255, 255, 255);
const wxColour kEdge(60, 72, 88);
const wxColour kInk(28, 78, 160);
const wxColour kSeal(196, 40, 48);

// The page with its folded corner, a signature stroke and the seal, in a
// box of w × h at (x, y).
void drawSignedPage(wxGraphicsContext& gc, double x, double y, double w, double h) {
    // For windowIconBitmap(24) the box is 14.88 wide, so the fold cut from the top right corner is
    // about 4.17 and the outline pen is max(1, 0.93) = 1.
    const double fold = w * 0.28;
    wxGraphicsPath page = gc.CreatePath();
    page.MoveToPoint(x, y);
    page.AddLineToPoint(x + w - fold, y);
    page.AddLineToPoint(x + w, y + fold);
    page.AddLineToPoint(x + w, y + h);
    page.AddLineToPoint(x, y + h);
    page.CloseSubpath();
    gc.SetPen(wxPen(kEdge, std::max(1.0, w / 16)));
    gc.SetBrush(wxBrush(kPaper));
    gc.DrawPath(page);

    // Stroked with the edge pen still set from the outline, after the fill, so the crease shows on
    // top.
    wxGraphicsPath corner = gc.CreatePath();
    corner.MoveToPoint(x + w - fold, y);
    corner.AddLineToPoint(x + w - fold, y + fold);
    corner.AddLineToPoint(x + w, y + fold);
    gc.StrokePath(corner);

    // Text lines of the page.
    gc.SetPen(wxPen(wxColour(170, 178, 190), std::max(1.0, h / 24)));
    for (int line = 0; line < 3; ++line) {
        // Lines at 30 %, 42 % and 54 % of the height; the first stops at 55 % of the width, the
        // others at 80 %.
        const double ly = y + h * (0.3 + 0.12 * line);
        gc.StrokeLine(x + w * 0.15, ly, x + w * (line == 0 ? 0.55 : 0.8), ly);
    }

    // The signature: one loop and a tail.
    wxGraphicsPath stroke = gc.CreatePath();
    stroke.MoveToPoint(x + w * 0.12, y + h * 0.82);
    stroke.AddCurveToPoint(x + w * 0.25, y + h * 0.58, x + w * 0.35, y + h * 0.95, x + w * 0.45, y + h * 0.74);
    stroke.AddCurveToPoint(x + w * 0.52, y + h * 0.62, x + w * 0.58, y + h * 0.86, x + w * 0.66, y + h * 0.78);
    gc.SetPen(wxPen(kInk, std::max(1.5, w / 12)));
    gc.StrokePath(stroke);

    // The seal, overlapping the page's lower right corner.
    const double r = w * 0.24;
    gc.SetPen(wxPen(wxColour(140, 20, 28), std::max(1.0, w / 20)));
    gc.SetBrush(wxBrush(kSeal));
    gc.DrawEllipse(x + w * 0.86 - r, y + h * 0.84 - r, 2 * r, 2 * r);
    // Two white strokes meeting below the seal's centre, drawn last so they lie over its fill.
    gc.SetPen(wxPen(kPaper, std::max(1.0, w / 20)));
    gc.StrokeLine(x + w * 0.86 - r * 0.45, y + h * 0.84, x + w * 0.86 - r * 0.05, y + h * 0.84 + r * 0.4);
    gc.StrokeLine(x + w * 0.86 - r * 0.05, y + h * 0.84 + r * 0.4, x + w * 0.86 + r * 0.5, y + h * 0.84 - r * 0.4);
}

}  // namespace

wxBitmap windowIconBitmap(int size) {
    wxImage image = transparentImage(size, size);
    {
        // The scope destroys the context before the bitmap is made, which writes the drawing back
        // into image; when Create fails the picture stays fully transparent.
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            // For size 48 the box is 29.76 × 39.36 at (5.76, 2.88); the seal's right edge lands
            // near 38.5 and its bottom near 43.1, inside the square.
            drawSignedPage(*gc, size * 0.12, size * 0.06, size * 0.62, size * 0.82);
        }
    }
    return wxBitmap(image);
}

wxIcon windowIcon() {
    wxIcon icon;
    icon.CopyFromBitmap(windowIconBitmap(48));
    return icon;
}

wxBitmap aboutPicture() {
    wxImage image = transparentImage(kAboutPictureWidth, kAboutPictureHeight);
    {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            // A soft rounded card behind the page.
            wxGraphicsGradientStops stops(wxColour(226, 234, 246), wxColour(176, 196, 226));
            // Vertical gradient from the top edge to the bottom edge of the picture.
            gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, 0, kAboutPictureHeight, stops));
            gc->SetPen(*wxTRANSPARENT_PEN);
            // Inset 4 pixels on every side, so 207 × 142, with corner radius 18 and no outline.
            gc->DrawRoundedRectangle(4, 4, kAboutPictureWidth - 8, kAboutPictureHeight - 8, 18);
            // In this fixed box the seal reaches x ≈ 153.6 and y ≈ 130.3, still on the card.
            drawSignedPage(*gc, 70, 18, 76, 112);
        }
    }
    return wxBitmap(image);
}
