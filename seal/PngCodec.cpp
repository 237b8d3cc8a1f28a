// Seal pictures as PNG: the shared codec works in packed RGB; seal pictures
// live in cairo's pixel layout (RgbBitmap), so only the layout is changed here.
#include "infra/PngCodec.h"
#include "seal/ImageCodec.h"

namespace Norvik::veloris {

std::optional<RgbBitmap> decodePng(std::span<const std::uint8_t> bytes) {
    const std::optional<RgbPixels> picture = decodePngRgb(bytes);
    if (!picture) return std::nullopt;
    RgbBitmap bitmap(picture->width, picture->height);
    const std::vector<std::uint8_t>& rgb = picture->rgb;
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        bitmap.pixels[i] = packRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return bitmap;
}

std::vector<std::uint8_t> encodePng(const RgbBitmap& bitmap) {
    if (bitmap.empty()) return {};
    RgbPixels picture{bitmap.width, bitmap.height, std::vector<std::uint8_t>(bitmap.pixels.size() * 3)};
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const std::uint32_t p = bitmap.pixels[i];
        picture.rgb[3 * i] = static_cast<std::uint8_t>(p >> 16);
        picture.rgb[3 * i + 1] = static_cast<std::uint8_t>(p >> 8);
        picture.rgb[3 * i + 2] = static_cast<std::uint8_t>(p);
    }
    return encodePngRgb(picture.view(), PngCompression::standard);
}

}  // namespace Norvik::veloris
