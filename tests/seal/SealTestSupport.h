#pragma once
// Helpers of the seal tests: capturing log lines, making pictures with cairo
// and Ghostscript, wrapping pictures into templates.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "seal/RgbBitmap.h"
#include "tests/support/TestSupport.h"

typedef struct _cairo cairo_t;

namespace veloris::test {

// Opens the process logger on a temporary file for the lifetime of the
// object and closes it afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when a line holds the level name and ends with the text.
    bool has(const std::string& level, const std::string& text) const;
    int count(const std::string& text) const;  // lines that contain text

private:
    TempDir dir_;
    std::string file_;
};

// A PNG made by cairo: a w x h picture filled with fill (0xRRGGBB), then
// whatever draw adds.
std::vector<std::uint8_t> cairoPng(int w, int h, std::uint32_t fill,
                                   const std::function<void(cairo_t*)>& draw = {});

// A JPEG made by Ghostscript: a w x h picture filled with fill (0xRRGGBB).
std::vector<std::uint8_t> ghostscriptJpeg(int w, int h, std::uint32_t fill);

// base64 of bytes, broken into lines as mail does.
std::string base64Lines(const std::vector<std::uint8_t>& bytes);

// "<Seal><B64bgImage>...</B64bgImage>" + body + "</Seal>".
std::string templateWithBackground(const std::vector<std::uint8_t>& background, const std::string& body);

// Reads a pixel as 0xRRGGBB.
std::uint32_t pixelAt(const Norvik::veloris::RgbBitmap& bitmap, int x, int y);

// True when each of red, green and blue differ by at most tolerance.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 2);

// Rows and columns where the bitmap differs from colour, as bounding box
// [x0, x1) x [y0, y1); all zero when nothing differs.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
Box inkBox(const Norvik::veloris::RgbBitmap& bitmap, std::uint32_t background, int x0 = 0, int y0 = 0,
           int x1 = -1, int y1 = -1);

}  // namespace veloris::test
