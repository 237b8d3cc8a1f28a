/*
 * Returns the theme's stock icon for a verdict at the asked size. When the theme has none, it
 * draws one into a transparent image with an antialiased graphics context: a coloured disc with a
 * white tick, cross or exclamation mark, all scaled from the size.
 */
#include "app/VerdictIcon.h"

#include <wx/artprov.h>
#include <wx/brush.h>
#include <wx/pen.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <cstring>
#include <memory>

using Norvik::veloris::app::Verdict;

namespace {

wxBitmap drawnIcon(Verdict verdict, int size) {
    wxImage image(size, size, true);
    image.InitAlpha();
    // InitAlpha leaves the alpha undefined; zeroing all size×size bytes (256 for 16) makes
    // everything outside the disc transparent.
    std::memset(image.GetAlpha(), 0, static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    // Without a graphics context, the blank, fully transparent image is returned.
    if (!gc) return wxBitmap(image);
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    const double s = size;
    const wxColour fill = verdict == Verdict::Valid     ? wxColour(46, 139, 64)
                          : verdict == Verdict::Invalid ? wxColour(196, 40, 48)
                                                        : wxColour(230, 160, 20);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(fill));
    gc->DrawEllipse(0.5, 0.5, s - 1, s - 1);
    // The stroke is an eighth of the size but at least 1.5: 2 at 16, 1.5 at 8.
    gc->SetPen(wxPen(*wxWHITE, std::max(1.5, s / 8)));
    if (verdict == Verdict::Valid) {
        wxGraphicsPath tick = gc->CreatePath();
        tick.MoveToPoint(s * 0.27, s * 0.52);
        tick.AddLineToPoint(s * 0.44, s * 0.69);
        tick.AddLineToPoint(s * 0.74, s * 0.33);
        gc->StrokePath(tick);
    } else if (verdict == Verdict::Invalid) {
        gc->StrokeLine(s * 0.32, s * 0.32, s * 0.68, s * 0.68);
        gc->StrokeLine(s * 0.68, s * 0.32, s * 0.32, s * 0.68);
    } else {
        gc->StrokeLine(s * 0.5, s * 0.22, s * 0.5, s * 0.6);
        gc->SetBrush(*wxWHITE_BRUSH);
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->DrawEllipse(s * 0.42, s * 0.7, s * 0.16, s * 0.16);
    }
    // The context is destroyed before the image is read, so that its drawing is written into the
    // image.
    gc.reset();
    return wxBitmap(image);
}

}  // namespace

wxBitmap verdictIcon(Verdict verdict, int size) {
    const char* name = verdict == Verdict::Valid ? "emblem-ok" : verdict == Verdict::Invalid ? "dialog-error" : "dialog-warning";
    const wxBitmap themed = wxArtProvider::GetBitmap(wxArtID(name), wxART_MENU, wxSize(size, size));
    return themed.IsOk() ? themed : drawnIcon(verdict, size);
}
