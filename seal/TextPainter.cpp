/*
 * Wraps a caller-owned RGB bitmap in a cairo image surface and prepares one pango layout with the
 * configured font family, size and resolution. Both measure and draw put the line's text on that
 * layout and read its logical pixel extent. draw then fills that extent with the background colour
 * and shows the layout over it in the foreground colour. The surface writes straight into the
 * bitmap's pixel storage, so the constructor insists on rows of exactly four bytes per pixel, and
 * the destructor flushes the surface so every drawing reaches those pixels.
 */
#include "seal/TextPainter.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Norvik::veloris {

namespace {

// Each deleter hands its object back to the library that made it, so every object built so far is
// freed, also when the constructor throws partway.
struct CairoSurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct FontOptionsFree {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};

// Far outside any canvas, yet well inside cairo's fixed-point range.
constexpr int kCoordinateLimit = 1 << 20;

// A far-off position such as 5,000,000 becomes 1,048,576, so rectangle and text coordinates stay
// within what cairo can represent.
int clampCoordinate(int v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

void setSource(cairo_t* cr, std::uint32_t colour) {
    // Red comes from the lowest byte: 0x102030 gives red 0x30/255, green 0x20/255 and blue
    // 0x10/255.
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
}

// pango wants valid UTF-8 without NUL characters.
std::string validUtf8(std::string_view text) {
    // NULs are dropped first because the repaired text is read back as a zero-terminated string
    // below, which would cut the line at its first NUL.
    std::string noNul;
    noNul.reserve(text.size());
    for (char c : text)
        if (c != '\0') noNul += c;
    std::unique_ptr<gchar, GFree> valid(g_utf8_make_valid(noNul.data(), static_cast<gssize>(noNul.size())));
    // A null result from glib becomes an empty line instead of a crash.
    return valid ? std::string(valid.get()) : std::string();
}

}  // namespace

// Members are destroyed in reverse order, so the layout goes before the pango context, the cairo
// context and finally the surface it draws on.
struct TextPainter::Impl {
    std::unique_ptr<cairo_surface_t, CairoSurfaceFree> surface;
    std::unique_ptr<cairo_t, CairoFree> cr;
    std::unique_ptr<PangoContext, GObjectUnref> context;
    std::unique_ptr<PangoLayout, GObjectUnref> layout;

    // Measuring and drawing both go through here, so draw fills exactly the cell it measured and
    // shows the text it measured.
    LineSize setLine(std::string_view line) {
        const std::string text = validUtf8(line);
        pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
        PangoRectangle logical{};
        // The logical extent includes the font's ascent and descent, which is why an empty line
        // still has a height.
        pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
        return {logical.width, logical.height};
    }
};

TextPainter::TextPainter(RgbBitmap& bitmap, const SealFont& font) : impl_(std::make_unique<Impl>()) {
    // cairo may pad rows for alignment; the bitmap is assumed packed, so a width of 100 needs a
    // stride of exactly 400 bytes, and an empty bitmap is refused.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, bitmap.width);
    if (bitmap.empty() || stride != bitmap.width * 4) throw std::invalid_argument("TextPainter: unusable canvas");
    // No pixels are copied: the surface draws into bitmap.pixels itself.
    impl_->surface.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.pixels.data()),
                                                             CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height,
                                                             stride));
    impl_->cr.reset(cairo_create(impl_->surface.get()));
    // cairo_create reports failure through the context's status rather than a null pointer, and an
    // unusable surface also shows up here.
    if (cairo_status(impl_->cr.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("TextPainter: cairo failed");

    // The process-wide (per thread) font map; pango owns it.
    PangoFontMap* fontMap = pango_cairo_font_map_get_default();
    impl_->context.reset(pango_font_map_create_context(fontMap));
    pango_cairo_context_set_resolution(impl_->context.get(), font.dpi);
    std::unique_ptr<cairo_font_options_t, FontOptionsFree> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    // Hinted metrics keep glyph advances on whole pixels, so measured widths match what is drawn.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(impl_->context.get(), options.get());
    // Copies the surface's font settings into the pango context, so the layout measures for this
    // target.
    pango_cairo_update_context(impl_->cr.get(), impl_->context.get());

    impl_->layout.reset(pango_layout_new(impl_->context.get()));
    std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(pango_font_description_new());
    pango_font_description_set_family(description.get(), font.family.c_str());
    pango_font_description_set_style(description.get(), PANGO_STYLE_NORMAL);
    pango_font_description_set_weight(description.get(), PANGO_WEIGHT_NORMAL);
    // pango counts sizes in 1/PANGO_SCALE of a point.
    pango_font_description_set_size(description.get(), font.points * PANGO_SCALE);
    pango_layout_set_font_description(impl_->layout.get(), description.get());
    // Newlines are shown as glyphs instead of starting new lines, so every line keeps a single
    // line's height.
    pango_layout_set_single_paragraph_mode(impl_->layout.get(), TRUE);
}

TextPainter::~TextPainter() {
    // Flushing makes all pending cairo drawing land in the bitmap before the painter goes away.
    if (impl_ && impl_->surface) cairo_surface_flush(impl_->surface.get());
}

LineSize TextPainter::measure(std::string_view line) { return impl_->setLine(line); }

void TextPainter::draw(std::string_view line, int x, int y, std::uint32_t foreground, std::uint32_t background) {
    const LineSize size = impl_->setLine(line);
    cairo_t* cr = impl_->cr.get();
    // Only the position is clamped; the cell keeps its measured size.
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    setSource(cr, background);
    cairo_rectangle(cr, x, y, size.width, size.height);
    cairo_fill(cr);
    setSource(cr, foreground);
    // pango_cairo_show_layout draws with the layout's top-left at the current point set here.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, impl_->layout.get());
}

}  // namespace Norvik::veloris
