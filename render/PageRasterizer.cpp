// Page count and page pictures of the conversion library (poppler-cpp).
#include <poppler-image.h>
#include <poppler-page-renderer.h>

#include <cstring>

#include "infra/LogStream.h"
#include "render/ConversionLibrary.h"
#include "render/PngFile.h"
#include "render/PopplerDocument.h"

namespace Norvik::veloris {

namespace {

// Upper bound on the dpi pdf2tiff accepts; resolutions outside 1 to this bound are rejected before
// the document is opened.
constexpr std::int32_t kMaxResolution = 2400;

// Copies poppler's rows (padded, in one of its pixel layouts) into tight RGB.
PageImage toRgb(const poppler::image& rendered) {
    PageImage picture;
    const int w = rendered.width();
    const int h = rendered.height();
    const int stride = rendered.bytes_per_row();
    const char* data = rendered.const_data();
    const poppler::image::format_enum format = rendered.format();
    // An empty image or missing data yields a default PageImage, which isValid rejects.
    if (w <= 0 || h <= 0 || data == nullptr) return {};

    picture.width = w;
    picture.height = h;
    picture.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    // Each input row starts at its own stride, which may exceed 3 × width, and is written tightly,
    // so no padding reaches the output; for width 100, each output row is exactly 300 bytes.
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(data) + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = picture.rgb.data() + static_cast<std::size_t>(y) * w * 3;
        // An unrecognised format abandons the partly filled picture and returns an invalid one.
        switch (format) {
            case poppler::image::format_rgb24:
                std::memcpy(out, in, static_cast<std::size_t>(w) * 3);
                break;
            case poppler::image::format_bgr24:
                for (int x = 0; x < w; ++x, in += 3, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
                break;
            case poppler::image::format_argb32:  // 32-bit words 0xAARRGGBB, little-endian: B G R A
                for (int x = 0; x < w; ++x, in += 4, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
                break;
            case poppler::image::format_gray8:
                // A gray value is copied into all three channels.
                for (int x = 0; x < w; ++x, ++in, out += 3) out[0] = out[1] = out[2] = in[0];
                break;
            default:
                return {};
        }
    }
    return picture;
}

}  // namespace

std::int32_t getPageCount(const std::string& pdfPath) {
    PopplerDocumentPtr document = openPopplerDocument(pdfPath);
    // Returns 0 when the document is missing, damaged or locked, since openPopplerDocument then
    // returns null.
    return document ? document->pages() : 0;
}

std::int32_t pdf2tiff(const std::string& pdfPath, const std::string& outputPath,
                      const std::string& /*keyPath*/, std::int32_t resolution, std::int32_t /*options*/,
                      std::int32_t firstPage, std::int32_t lastPage) {
    if (resolution < 1 || resolution > kMaxResolution || firstPage != lastPage || outputPath.empty()) {
        logError("pdf2pdf: unusable arguments: resolution ", resolution, ", pages ", firstPage, " to ", lastPage);
        return PDF2PDF_ARGUMENT_ERROR;
    }
    PopplerDocumentPtr document = openPopplerDocument(pdfPath);
    if (!document) return PDF2PDF_OPEN_ERROR;

    const int pages = document->pages();
    // firstPage is 1-based, while poppler pages are 0-based, hence firstPage - 1 below.
    if (firstPage < 1 || firstPage > pages) {
        logError("pdf2pdf: page ", firstPage, " outside 1 to ", pages);
        return PDF2PDF_PAGE_ERROR;
    }
    PopplerPagePtr page(document->create_page(firstPage - 1));
    if (!page) {
        logError("pdf2pdf: page ", firstPage, " cannot be read");
        return PDF2PDF_RENDER_ERROR;
    }

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    // Requests rgb24, the layout toRgb copies row by row without reordering channels.
    renderer.set_image_format(poppler::image::format_rgb24);
    // rotate_0 adds nothing to the page's own /Rotate, which poppler applies.
    const poppler::image rendered = renderer.render_page(page.get(), resolution, resolution);
    const PageImage picture = rendered.is_valid() ? toRgb(rendered) : PageImage{};
    if (!picture.isValid()) {
        logError("pdf2pdf: page ", firstPage, " could not be rendered");
        return PDF2PDF_RENDER_ERROR;
    }
    // Whatever the output path's extension, the file written is a PNG.
    if (!writePng(outputPath, picture)) {
        logError("pdf2pdf: cannot write the picture to ", outputPath);
        return PDF2PDF_WRITE_ERROR;
    }
    return PDF2PDF_OK;
}

}  // namespace Norvik::veloris
