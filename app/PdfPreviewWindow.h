#pragma once
// The page preview: the rendered page fitted into the window (whole page or
// its width) or at a view zoom with scroll bars and, for a visible
// signature, the seal picture on top of it, which the user drags with the
// mouse and resizes with the wheel. Without a document it says how to open
// one. The arithmetic is PreviewGeometry's; this panel draws and turns
// mouse and key events into its calls.

#include <wx/image.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <functional>
#include <optional>
#include <vector>

#include "app/PreviewGeometry.h"
#include "render/PageImage.h"

// A page picture of the rendering layer as a toolkit image; invalid when
// the picture is.
wxImage toImage(const Norvik::veloris::PageImage& page);

class PdfPreviewWindow : public wxScrolled<wxPanel> {
public:
    explicit PdfPreviewWindow(wxWindow* parent);

    // Ignored (false) when the image is invalid; otherwise shown, fitted.
    bool setPageImage(const wxImage& image);
    void setSealImage(const wxImage& image);
    const wxImage& sealImage() const { return sealImage_; }
    void setShowSeal(bool show);
    bool showSeal() const { return showSeal_; }
    bool hasPage() const { return geometry_.hasPage(); }
    // Frames drawn around places of the page (the visible signatures), in
    // page picture pixels; an empty list draws none.
    struct Outline {
        Norvik::veloris::app::PageArea box;
        wxColour colour;
    };
    void setOutlines(std::vector<Outline> outlines);
    const std::vector<Outline>& outlines() const { return outlines_; }

    // zoom = value but at least 0.01; zoomChanged hears the value as given.
    void setZoom(double value);

    // The view (the seal keeps its place on the page through all of these).
    void setFit(Norvik::veloris::app::PageFit fit);
    void setViewPercent(double percent);
    void zoomIn();
    void zoomOut();
    // Scrolls to the page's top or bottom edge.
    void scrollToTop();
    void scrollToBottom();

    double sealX() const { return geometry_.sealX(); }
    double sealY() const { return geometry_.sealY(); }
    void placeSeal(double x, double y);
    double zoom() const { return geometry_.zoom(); }
    double scale() const { return geometry_.scale(); }
    const Norvik::veloris::app::PreviewGeometry& geometry() const { return geometry_; }

    // The seal moved onto the page as a paint would; the percentages below
    // are read for signing, which must not depend on a paint having come first.
    void keepSealOnPage() { geometry_.keepSealOnPage(); }
    double sealLeftPercent() const { return geometry_.sealLeftPercent(); }
    double sealTopPercent() const { return geometry_.sealTopPercent(); }
    double sealRightPercent() const { return geometry_.sealRightPercent(); }
    double sealBottomPercent() const { return geometry_.sealBottomPercent(); }

    // The empty signature fields of the shown page, in page units, and the
    // chosen one among them (drawn stronger).
    void setFieldOutlines(std::vector<Norvik::veloris::app::PageArea> areas, std::optional<std::size_t> chosen);
    // The seal of a chosen field: fitted into its area and fixed there.
    void fixSealInto(const Norvik::veloris::app::PageArea& area);
    void releaseSeal();

    // Told the new zoom after a wheel turn over the seal or setZoom.
    std::function<void(double)> zoomChanged;
    // Told the index of the outline clicked (outside a seal that can be dragged).
    std::function<void(std::size_t)> fieldClicked;
    // Told +1 or -1 when the wheel turns outside the seal (and the page
    // cannot scroll further that way), or for Page Down/Up at the edge.
    std::function<void(double)> pageStep;
    // Home and End.
    std::function<void()> firstPage;
    std::function<void()> lastPage;
    // Told after the view changed here (Ctrl + wheel, Ctrl +/−).
    std::function<void()> viewChanged;

    // Draws the whole client area (the paint handler's work), double
    // buffered so that a moved seal leaves no trace.
    void OnDraw(wxDC& dc) override;

protected:
    virtual void OnSize(wxSizeEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    virtual void OnMotion(wxMouseEvent& event);
    virtual void OnMouseWheel(wxMouseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnKeyDown(wxKeyEvent& event);

private:
    // The scroll area and the scroll bars after the page or the view changed.
    void updateScrolling();
    // The geometry learns the current scroll position.
    void syncScroll();
    // Whether the view can scroll further down (step > 0) or up.
    bool canScroll(int step);
    // A page step from the wheel or a key: the next page starts at its top,
    // the previous one at its bottom.
    void stepPage(int step);

    Norvik::veloris::app::PreviewGeometry geometry_;
    wxImage pageImage_;
    wxImage sealImage_;
    // Scaled copies, remade only when the scale or the zoom changes.
    wxBitmap scaledPage_;
    wxBitmap scaledSeal_;
    wxSize scaledSealSize_;
    int lastMouseX_ = 0;
    int lastMouseY_ = 0;
    bool showSeal_ = false;
    bool dragging_ = false;
    std::optional<std::size_t> chosenOutline_;
    std::optional<Norvik::veloris::app::PageArea> fixedArea_;  // the chosen field's, holding the seal
    std::vector<Outline> outlines_;
    unsigned pagesSet_ = 0;  // counts setPageImage, to see whether a step turned the page

    wxDECLARE_EVENT_TABLE();
};
