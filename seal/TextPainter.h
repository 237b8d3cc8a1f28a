#pragma once
// Draws single lines of UTF-8 text into an RgbBitmap with pango on cairo,
// headless (fonts come from fontconfig; "Arial" resolves to a metric-compatible
// face such as Liberation Sans).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "seal/RgbBitmap.h"

namespace Norvik::veloris {

struct SealFont {
    std::string family = "Arial";
    int points = 22;
    // Seal templates place their labels in pixels of the background picture,
    // laid out where 1 pt = 96/72 px (the desktop's logical resolution), so
    // 22 pt are 29.3 px high.
    double dpi = 96.0;
};

struct LineSize {
    int width = 0;   // logical width in pixels
    int height = 0;  // line height in pixels (also for an empty line)
};

class TextPainter {
public:
    // Draws onto bitmap, which must outlive the painter and not be resized
    // while it lives. Invalid UTF-8 is shown with replacement characters.
    TextPainter(RgbBitmap& bitmap, const SealFont& font);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    LineSize measure(std::string_view line);

    // Fills the line's cell (its logical extent) with background and draws
    // the text over it in foreground, top-left corner at (x, y). Colours are
    // red in the lowest byte, then green, then blue.
    void draw(std::string_view line, int x, int y, std::uint32_t foreground, std::uint32_t background);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Norvik::veloris
