/*
 * Finds a picture's format from its leading signature bytes and passes the bytes to the matching
 * decoder. Input shorter than a signature, or matching neither signature, decodes to nothing.
 */
#include "seal/ImageCodec.h"

#include <algorithm>
#include <array>

namespace Norvik::veloris {

PictureFormat detectPictureFormat(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // All eight bytes of the PNG signature must match, so a seven-byte fragment counts as unknown.
    if (bytes.size() >= kPng.size() && std::equal(kPng.begin(), kPng.end(), bytes.begin()))
        return PictureFormat::png;
    // JPEG: start-of-image marker followed by the next marker's 0xFF.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return PictureFormat::jpeg;
    return PictureFormat::unknown;
}

std::optional<RgbBitmap> decodePicture(std::span<const std::uint8_t> bytes) {
    switch (detectPictureFormat(bytes)) {
        case PictureFormat::png: return decodePng(bytes);
        case PictureFormat::jpeg: return decodeJpeg(bytes);
        case PictureFormat::unknown: break;
    }
    return std::nullopt;
}

}  // namespace Norvik::veloris
