#pragma once
// PNG pictures as packed 8-bit RGB, for seal pictures (in memory) and page
// pictures (as files), with one size limit for every picture the program
// decodes. Transparent parts are laid over white: seals and pages stand on
// paper.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Norvik {

// Largest picture decoded: a side of cairo's largest surface, and a pixel
// count far above any seal (10 × 5 cm at 600 dpi is 2362 × 1181) or page
// preview (A0 at 150 dpi is 4967 × 7022), far below what exhausts memory.
inline constexpr std::uint64_t kMaxPictureSide = 32767;
inline constexpr std::uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;

inline bool acceptablePictureSize(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// Tightly packed rows of 3 bytes per pixel, top row first, owned elsewhere.
struct RgbView {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgb;

    bool valid() const {
        return width > 0 && height > 0 &&
               rgb.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    }
};

// The same, owning its bytes.
struct RgbPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    RgbView view() const { return {width, height, rgb}; }
    bool valid() const { return view().valid(); }
};

enum class PngCompression {
    standard,  // for pictures that are kept (seal pictures)
    stored,    // no compression, no row filters: for files read back at once (page pictures)
};

// None for anything that is not a complete PNG within the size limit.
std::optional<RgbPixels> decodePngRgb(std::span<const std::uint8_t> bytes);
std::optional<RgbPixels> readPngRgbFile(const std::string& path);

// Empty, or false, when the picture is not valid or encoding fails.
std::vector<std::uint8_t> encodePngRgb(RgbView picture, PngCompression compression);
// Writes into the existing or new file at path (owner-only when created),
// replacing its content.
bool writePngRgbFile(const std::string& path, RgbView picture, PngCompression compression);

}  // namespace Norvik
