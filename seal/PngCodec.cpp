// PNG through libpng's simplified API, which keeps libpng's longjmp error
// handling inside libpng.
#include <png.h>

#include <cstring>

#include "seal/ImageCodec.h"

namespace Norvik::veloris {

namespace {

// Owns the libpng state behind a png_image.
struct PngImage {
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

std::optional<RgbBitmap> decodePng(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return std::nullopt;
    if (!acceptablePictureSize(png.image.width, png.image.height)) return std::nullopt;

    png.image.format = PNG_FORMAT_RGB;
    const int width = static_cast<int>(png.image.width);
    const int height = static_cast<int>(png.image.height);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(height));
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&png.image, &white, rgb.data(), static_cast<png_int_32>(stride), nullptr))
        return std::nullopt;

    RgbBitmap bitmap(width, height);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        bitmap.pixels[i] = packRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return bitmap;
}

std::vector<std::uint8_t> encodePng(const RgbBitmap& bitmap) {
    if (bitmap.empty()) return {};
    std::vector<std::uint8_t> rgb(bitmap.pixels.size() * 3);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const std::uint32_t p = bitmap.pixels[i];
        rgb[3 * i] = static_cast<std::uint8_t>(p >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(p >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(p);
    }
    PngImage png;
    png.image.width = static_cast<png_uint_32>(bitmap.width);
    png.image.height = static_cast<png_uint_32>(bitmap.height);
    png.image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    const png_int_32 stride = static_cast<png_int_32>(bitmap.width * 3);
    if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, rgb.data(), stride, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, rgb.data(), stride, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace Norvik::veloris
