/*
 * Gives the seal tests their helpers: a scoped capture of the process log into a temporary file
 * that can be searched afterwards, PNG and JPEG pictures of a solid colour made by cairo and
 * Ghostscript, a template wrapping a picture as base64, and pixel checks on decoded bitmaps.
 * Colours travel as 0xRRGGBB throughout, so inkBox can compare bitmap pixels, through pixelAt and
 * near, against the same fill value given to cairoPng or ghostscriptJpeg.
 */
#include "SealTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestSupport.h"
#include "infra/Base64.h"
#include "infra/Logger.h"

namespace veloris::test {

namespace {

// Cairo's stream callback: the closure is the caller's byte vector, each chunk is appended in
// order, and success is always reported, so the write is never cut short from here.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// dir_ is declared before file_, so the directory already exists when the log path inside it is
// built.
LogCapture::LogCapture() : file_((dir_ / "seal.log").string()) {
    Norvik::Logger::instance().open(file_, false);
    Norvik::Logger::instance().enabled = true;
}

LogCapture::~LogCapture() {
    Norvik::Logger::close();  // before dir_ goes with the file
}

// Rereads the file on every call, so lines logged after an earlier call are seen too.
std::vector<std::string> LogCapture::lines() const {
    std::ifstream in(file_);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The level must stand between spaces and text must be the line's ending, so a longer message that
// merely contains text does not match.
bool LogCapture::has(const std::string& level, const std::string& text) const {
    for (const std::string& line : lines())
        if (line.find(" " + level + " ") != std::string::npos && line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0)
            return true;
    return false;
}

// Counts matching lines, not occurrences: a line holding text twice adds one.
int LogCapture::count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

std::vector<std::uint8_t> cairoPng(int w, int h, std::uint32_t fill, const std::function<void(cairo_t*)>& draw) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), &cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    // Splits 0xRRGGBB into cairo's 0..1 components, e.g. 0xFF8000 gives (1.0, 0.502, 0.0);
    // painting before draw puts its marks on that background.
    cairo_set_source_rgb(cr.get(), ((fill >> 16) & 0xFF) / 255.0, ((fill >> 8) & 0xFF) / 255.0,
                         (fill & 0xFF) / 255.0);
    cairo_paint(cr.get());
    if (draw) draw(cr.get());
    // Pending drawing must reach the surface before its pixels are encoded.
    cairo_surface_flush(surface.get());
    std::vector<std::uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo could not write the PNG");
    return png;
}

std::vector<std::uint8_t> ghostscriptJpeg(int w, int h, std::uint32_t fill) {
    TempDir dir;
    const auto out = dir / "picture.jpg";
    std::ostringstream colour;
    colour << ((fill >> 16) & 0xFF) / 255.0 << " " << ((fill >> 8) & 0xFF) / 255.0 << " " << (fill & 0xFF) / 255.0
           << " setrgbcolor clippath fill showpage";
    // At 72 dpi one point is one pixel, so a page of w x h points becomes a w x h pixel JPEG,
    // which clippath fill covers entirely.
    const CommandResult r = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-dJPEGQ=95",
                                 "-r72", "-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=" + std::to_string(w),
                                 "-dDEVICEHEIGHTPOINTS=" + std::to_string(h), "-o", out.string(), "-c",
                                 colour.str()});
    if (r.exitCode != 0) throw std::runtime_error("gs failed: " + r.err);
    return readBytes(out);
}

std::string base64Lines(const std::vector<std::uint8_t>& bytes) { return Norvik::encodeBase64(bytes); }

std::string templateWithBackground(const std::vector<std::uint8_t>& background, const std::string& body) {
    return "<Seal><B64bgImage>\n" + base64Lines(background) + "\n</B64bgImage>" + body + "</Seal>";
}

std::uint32_t pixelAt(const Norvik::veloris::RgbBitmap& bitmap, int x, int y) {
    return bitmap.at(x, y) & 0xFFFFFF;
}

// Compares blue, green and red bytes separately: 0x102030 against 0x10202A differs by 6 in blue,
// so it fails the default tolerance of 2.
bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

Box inkBox(const Norvik::veloris::RgbBitmap& bitmap, std::uint32_t background, int x0, int y0, int x1, int y1) {
    // A negative end stands for the bitmap's full width or height.
    if (x1 < 0) x1 = bitmap.width;
    if (y1 < 0) y1 = bitmap.height;
    // Starts inverted so the first differing pixel sets every edge; a single differing pixel at
    // (3,5) yields {3,5,4,6}. Tolerance 8 ignores slight colour shifts.
    Box box{x1, y1, x0, y0};
    bool any = false;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!near(pixelAt(bitmap, x, y), background, 8)) {
                any = true;
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
    return any ? box : Box{};
}

}  // namespace veloris::test

// fontconfig keeps its configuration and caches for the life of the process
// (pango fills them from a background thread, so they cannot be released
// reliably before exit). The leak checker is told to ignore allocations made
// inside libfontconfig; leaks of pango, cairo or our own objects still show.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
