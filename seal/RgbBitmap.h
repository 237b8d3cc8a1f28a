#pragma once
// An opaque RGB picture in memory, one 32-bit word per pixel (0x00RRGGBB in
// native byte order, rows without padding). That is cairo's RGB24 layout, so
// text can be drawn into it in place.

#include <cstdint>
#include <vector>

#include "infra/PngCodec.h"

namespace Norvik::veloris {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct RgbBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width * height, row by row from the top

    RgbBitmap() = default;
    RgbBitmap(int w, int h, std::uint32_t fill = 0xFFFFFF)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

    bool empty() const { return width <= 0 || height <= 0; }

    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    // The pixel at (x, y); bounds are the caller's to check.
    Rgb rgb(int x, int y) const {
        const std::uint32_t p = at(x, y);
        return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
    }
};

inline std::uint32_t packRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// Pictures are decoded within the program's one size limit.
using Norvik::acceptablePictureSize;

}  // namespace Norvik::veloris
