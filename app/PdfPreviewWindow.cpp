#include "app/PdfPreviewWindow.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>

#include "app/Dialogs.h"

using Norvik::veloris::app::ClientRect;
using Norvik::veloris::app::PageArea;
using Norvik::veloris::app::WheelOutcome;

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
wxEND_EVENT_TABLE()

PdfPreviewWindow::PdfPreviewWindow(wxWindow* parent)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, "panel") {
    // Every pixel is painted from the off-screen buffer.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

bool PdfPreviewWindow::setPageImage(const wxImage& image) {
    if (!image.IsOk()) return false;
    pageImage_ = image;
    const wxSize client = GetClientSize();
    geometry_.setClientSize(client.x, client.y);
    geometry_.setPage(image.GetWidth(), image.GetHeight());
    scaledPage_ = wxBitmap();
    Refresh();
    return true;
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

void PdfPreviewWindow::OnDraw(wxDC& target) {
    if (!geometry_.hasPage()) return;
    const wxSize client = GetClientSize();
    wxBufferedDC dc(&target, client);
    wxColour background = GetBackgroundColour();
    if (!background.IsOk()) background = wxSystemSettings::GetColour(wxSYS_COLOUR_DESKTOP);
    dc.SetBackground(wxBrush(background));
    dc.Clear();

    const double scale = geometry_.scale();
    const int pageW = static_cast<int>(pageImage_.GetWidth() * scale);
    const int pageH = static_cast<int>(pageImage_.GetHeight() * scale);
    if (pageW <= 0 || pageH <= 0) return;
    if (!scaledPage_.IsOk() || scaledPage_.GetWidth() != pageW || scaledPage_.GetHeight() != pageH)
        scaledPage_ = wxBitmap(pageImage_.Scale(pageW, pageH, wxIMAGE_QUALITY_HIGH));
    dc.DrawBitmap(scaledPage_, 0, 0);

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
    Refresh();
    event.Skip();
}

void PdfPreviewWindow::OnLeftDown(wxMouseEvent& event) {
    lastMouseX_ = event.GetX();
    lastMouseY_ = event.GetY();
    event.Skip();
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
    event.Skip();
    const WheelOutcome outcome = geometry_.wheel(event.GetX(), event.GetY(), event.GetWheelRotation());
    // The callbacks run the frame's commands; nothing may escape into the
    // toolkit's event loop.
    guardedCall(this, [&] {
        if (outcome.zoomChanged) {
            if (zoomChanged) zoomChanged(outcome.zoom);
            Refresh();
        } else if (pageStep && outcome.pageStep != 0) {
            pageStep(outcome.pageStep);
        }
    });
}
