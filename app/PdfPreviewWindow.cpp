#include "app/PdfPreviewWindow.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>

#include "app/Dialogs.h"
#include "app/Translate.h"

using Norvik::veloris::app::ClientRect;
using Norvik::veloris::app::PageArea;
using Norvik::veloris::app::PageFit;
using Norvik::veloris::app::WheelOutcome;

namespace {

// Client pixels per scroll unit; a wheel notch scrolls three of them.
constexpr int kScrollUnit = 20;
constexpr int kWheelLines = 3;

}  // namespace

wxImage toImage(const Norvik::veloris::PageImage& page) {
    if (!page.isValid()) return wxImage();
    wxImage image(page.width, page.height, false);
    if (!image.IsOk()) return wxImage();
    std::memcpy(image.GetData(), page.rgb.data(), page.rgb.size());
    return image;
}

wxBEGIN_EVENT_TABLE(PdfPreviewWindow, wxScrolled<wxPanel>)
    EVT_SIZE(PdfPreviewWindow::OnSize)
    EVT_LEFT_DOWN(PdfPreviewWindow::OnLeftDown)
    EVT_LEFT_UP(PdfPreviewWindow::OnLeftUp)
    EVT_MOTION(PdfPreviewWindow::OnMotion)
    EVT_MOUSEWHEEL(PdfPreviewWindow::OnMouseWheel)
    EVT_PAINT(PdfPreviewWindow::OnPaint)
    EVT_KEY_DOWN(PdfPreviewWindow::OnKeyDown)
wxEND_EVENT_TABLE()

PdfPreviewWindow::PdfPreviewWindow(wxWindow* parent)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxWANTS_CHARS,
                          "panel") {
    // Every pixel is painted from the off-screen buffer.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetScrollRate(kScrollUnit, kScrollUnit);
    // A scroll repaints the whole area from the page picture rather than
    // moving the pixels on screen: nothing stale stays behind.
    EnableScrolling(false, false);
    updateScrolling();
}

bool PdfPreviewWindow::setPageImage(const wxImage& image) {
    if (!image.IsOk()) return false;
    pageImage_ = image;
    ++pagesSet_;
    const wxSize client = GetClientSize();
    geometry_.setClientSize(client.x, client.y);
    geometry_.setPage(image.GetWidth(), image.GetHeight());
    scaledPage_ = wxBitmap();
    updateScrolling();
    scrollToTop();
    return true;
}

void PdfPreviewWindow::updateScrolling() {
    // Fitted to the page nothing scrolls; fitted to the width the vertical
    // bar stays, so that its coming and going cannot change the width the
    // page is fitted to.
    const PageFit fit = geometry_.fit();
    ShowScrollbars(fit == PageFit::none ? wxSHOW_SB_DEFAULT : wxSHOW_SB_NEVER,
                   fit == PageFit::page    ? wxSHOW_SB_NEVER
                   : fit == PageFit::width ? wxSHOW_SB_ALWAYS
                                           : wxSHOW_SB_DEFAULT);
    SetVirtualSize(geometry_.canvasWidth(), geometry_.canvasHeight());
    syncScroll();
    Refresh();
}

void PdfPreviewWindow::syncScroll() {
    const wxPoint start = GetViewStart();
    geometry_.setScroll(start.x * kScrollUnit, start.y * kScrollUnit);
}

void PdfPreviewWindow::scrollToTop() {
    Scroll(GetViewStart().x, 0);
    syncScroll();
    Refresh();
}

void PdfPreviewWindow::scrollToBottom() {
    Scroll(GetViewStart().x, (geometry_.canvasHeight() + kScrollUnit - 1) / kScrollUnit);
    syncScroll();
    Refresh();
}

bool PdfPreviewWindow::canScroll(int step) {
    const wxPoint before = GetViewStart();
    Scroll(before.x, std::max(before.y + step, 0));
    const bool moved = GetViewStart() != before;
    syncScroll();
    if (moved) Refresh();
    return moved;
}

// A change of the view keeps the point in the middle of the window where
// it was on the page.
template <typename Change>
static void keepingTheMiddle(PdfPreviewWindow& window, Norvik::veloris::app::PreviewGeometry& geometry, Change change) {
    const wxSize client = window.GetClientSize();
    const double oldWidth = std::max(geometry.canvasWidth(), 1), oldHeight = std::max(geometry.canvasHeight(), 1);
    const wxPoint start = window.GetViewStart();
    const double middleX = (start.x * kScrollUnit + client.x / 2.0) / oldWidth;
    const double middleY = (start.y * kScrollUnit + client.y / 2.0) / oldHeight;
    change();
    const wxSize after = window.GetClientSize();
    window.Scroll(std::max(static_cast<int>((middleX * geometry.canvasWidth() - after.x / 2.0) / kScrollUnit), 0),
                  std::max(static_cast<int>((middleY * geometry.canvasHeight() - after.y / 2.0) / kScrollUnit), 0));
}

void PdfPreviewWindow::setFit(PageFit fit) {
    keepingTheMiddle(*this, geometry_, [&] {
        const wxSize client = GetClientSize();
        geometry_.setFit(fit);
        updateScrolling();
        // The bars shown or hidden change the client size.
        const wxSize now = GetClientSize();
        if (now != client) {
            geometry_.setClientSize(now.x, now.y);
            updateScrolling();
        }
    });
    syncScroll();
}

void PdfPreviewWindow::setViewPercent(double percent) {
    keepingTheMiddle(*this, geometry_, [&] {
        geometry_.setViewPercent(percent);
        updateScrolling();
    });
    syncScroll();
}

// The steps are the geometry's; the window keeps the middle while taking them.
void PdfPreviewWindow::zoomIn() {
    Norvik::veloris::app::PreviewGeometry probe = geometry_;
    if (probe.zoomIn()) setViewPercent(probe.viewPercent());
}

void PdfPreviewWindow::zoomOut() {
    Norvik::veloris::app::PreviewGeometry probe = geometry_;
    if (probe.zoomOut()) setViewPercent(probe.viewPercent());
}

void PdfPreviewWindow::setSealImage(const wxImage& image) {
    sealImage_ = image;
    geometry_.setSeal(image.IsOk() ? image.GetWidth() : 0, image.IsOk() ? image.GetHeight() : 0);
    // A seal redrawn with other texts may have other proportions.
    if (fixedArea_) geometry_.fitSealInto(*fixedArea_);
    scaledSeal_ = wxBitmap();
    Refresh();
}

void PdfPreviewWindow::setShowSeal(bool show) {
    showSeal_ = show;
    Refresh();
}

void PdfPreviewWindow::setOutlines(std::vector<Outline> outlines) {
    outlines_ = std::move(outlines);
    Refresh();
}

void PdfPreviewWindow::setZoom(double value) {
    geometry_.setZoom(value);
    if (zoomChanged) zoomChanged(value);
}

void PdfPreviewWindow::placeSeal(double x, double y) {
    geometry_.placeSeal(x, y);
    Refresh();
}

void PdfPreviewWindow::setFieldOutlines(std::vector<PageArea> areas, std::optional<std::size_t> chosen) {
    geometry_.setOutlines(std::move(areas));
    chosenOutline_ = chosen;
    Refresh();
}

void PdfPreviewWindow::fixSealInto(const PageArea& area) {
    fixedArea_ = area;
    geometry_.fitSealInto(area);
    geometry_.setSealFixed(true);
    dragging_ = false;
    Refresh();
}

void PdfPreviewWindow::releaseSeal() {
    fixedArea_.reset();
    geometry_.setSealFixed(false);
    Refresh();
}

void PdfPreviewWindow::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    OnDraw(dc);
}

void PdfPreviewWindow::OnDraw(wxDC& dc) {
    const wxSize client = GetClientSize();
    syncScroll();
    wxColour background = GetBackgroundColour();
    if (!background.IsOk()) background = wxSystemSettings::GetColour(wxSYS_COLOUR_DESKTOP);
    dc.SetBackground(wxBrush(background));
    dc.Clear();

    if (!geometry_.hasPage()) {
        // An empty window says how to start.
        wxFont font = GetFont();
        font.SetPointSize(font.GetPointSize() + 2);
        dc.SetFont(font);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawLabel(_("PDF-Dokument hierher ziehen\noder Datei → PDF Dokument auswählen ..."),
                     wxRect(client).Deflate(12), wxALIGN_CENTRE);
        return;
    }

    const int pageW = geometry_.canvasWidth();
    const int pageH = geometry_.canvasHeight();
    if (pageW <= 0 || pageH <= 0) return;
    if (!scaledPage_.IsOk() || scaledPage_.GetWidth() != pageW || scaledPage_.GetHeight() != pageH)
        scaledPage_ = wxBitmap(pageImage_.Scale(pageW, pageH, wxIMAGE_QUALITY_HIGH));
    dc.DrawBitmap(scaledPage_, geometry_.originX(), geometry_.originY());

    // The prepared fields a signature can go into: dashed, the chosen one solid.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const std::vector<PageArea>& outlines = geometry_.outlines();
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        const bool chosen = chosenOutline_ == i;
        dc.SetPen(wxPen(wxColour(31, 95, 191), chosen ? 2 : 1, chosen ? wxPENSTYLE_SOLID : wxPENSTYLE_SHORT_DASH));
        const ClientRect r = geometry_.onClient(outlines[i]);
        dc.DrawRectangle(r.x, r.y, std::max(r.width, 2), std::max(r.height, 2));
    }

    // The verified signatures' places, framed in their indication's colour.
    for (const Outline& outline : outlines_) {
        dc.SetPen(wxPen(outline.colour, 2));
        const ClientRect r = geometry_.onClient(outline.box);
        dc.DrawRectangle(r.x, r.y, std::max(r.width, 2), std::max(r.height, 2));
    }

    if (showSeal_ && geometry_.hasSeal()) {
        const ClientRect seal = geometry_.keepSealOnPage();
        if (seal.width > 0 && seal.height > 0) {
            if (!scaledSeal_.IsOk() || scaledSealSize_ != wxSize(seal.width, seal.height)) {
                scaledSeal_ = wxBitmap(sealImage_.Scale(seal.width, seal.height, wxIMAGE_QUALITY_HIGH));
                scaledSealSize_ = wxSize(seal.width, seal.height);
            }
            dc.DrawBitmap(scaledSeal_, seal.x, seal.y);
        }
    }
}

void PdfPreviewWindow::OnSize(wxSizeEvent& event) {
    const wxSize client = GetClientSize();
    geometry_.setClientSize(client.x, client.y);
    updateScrolling();
    event.Skip();
}

void PdfPreviewWindow::OnLeftDown(wxMouseEvent& event) {
    lastMouseX_ = event.GetX();
    lastMouseY_ = event.GetY();
    event.Skip();
    SetFocus();  // for the page keys
    syncScroll();
    // A hidden seal is not dragged: the click may be meant for a field under it.
    const bool onSeal = showSeal_ && geometry_.hits(lastMouseX_, lastMouseY_);
    if (onSeal && !geometry_.sealFixed()) {
        dragging_ = true;
        return;
    }
    const std::optional<std::size_t> outline = geometry_.outlineAt(lastMouseX_, lastMouseY_);
    if (!outline || !fieldClicked) return;
    // The callback runs the frame's command; nothing may escape into the
    // toolkit's event loop.
    guardedCall(this, [&] { fieldClicked(*outline); });
}

void PdfPreviewWindow::OnLeftUp(wxMouseEvent& event) {
    dragging_ = false;
    event.Skip();
}

void PdfPreviewWindow::OnMotion(wxMouseEvent& event) {
    if (event.Dragging() && dragging_) {
        geometry_.drag(lastMouseX_, lastMouseY_, event.GetX(), event.GetY());
        lastMouseX_ = event.GetX();
        lastMouseY_ = event.GetY();
        Refresh();
    }
    event.Skip();
}

void PdfPreviewWindow::OnMouseWheel(wxMouseEvent& event) {
    // Sideways the toolkit scrolls as it does elsewhere.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0) {
        event.Skip();
        return;
    }
    // Ctrl + wheel zooms the view, as in every viewer.
    if (event.ControlDown()) {
        if (event.GetWheelRotation() > 0)
            zoomIn();
        else
            zoomOut();
        if (viewChanged) guardedCall(this, [&] { viewChanged(); });
        return;
    }
    syncScroll();
    const WheelOutcome outcome = geometry_.wheel(event.GetX(), event.GetY(), event.GetWheelRotation());
    if (outcome.zoomChanged) {
        // The callback runs the frame's command; nothing may escape into
        // the toolkit's event loop.
        guardedCall(this, [&] {
            if (zoomChanged) zoomChanged(outcome.zoom);
        });
        Refresh();
        return;
    }
    // The page scrolls first; at its edge the wheel turns the page.
    if (outcome.pageStep != 0 && !canScroll(outcome.pageStep * kWheelLines)) stepPage(outcome.pageStep);
}

void PdfPreviewWindow::stepPage(int step) {
    if (!pageStep) return;
    const unsigned before = pagesSet_;
    guardedCall(this, [&] { pageStep(step); });
    // Going back, the previous page is met at its end.
    if (step < 0 && pagesSet_ != before) scrollToBottom();
}

void PdfPreviewWindow::OnKeyDown(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const int screen = std::max(GetClientSize().y / kScrollUnit - 1, 1);
    if (event.ControlDown() && (code == '+' || code == '=' || code == WXK_NUMPAD_ADD || code == '-' ||
                                code == WXK_NUMPAD_SUBTRACT)) {
        if (code == '-' || code == WXK_NUMPAD_SUBTRACT)
            zoomOut();
        else
            zoomIn();
        if (viewChanged) guardedCall(this, [&] { viewChanged(); });
        return;
    }
    switch (code) {
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        if (!canScroll(screen)) stepPage(1);
        return;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        if (!canScroll(-screen)) stepPage(-1);
        return;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        if (firstPage) guardedCall(this, [&] { firstPage(); });
        return;
    case WXK_END:
    case WXK_NUMPAD_END:
        if (lastPage) guardedCall(this, [&] { lastPage(); });
        return;
    case WXK_DOWN:
        canScroll(1);
        return;
    case WXK_UP:
        canScroll(-1);
        return;
    default: event.Skip();
    }
}
