#pragma once
// Decoding and encoding of seal pictures. The format is found by content
// (PNG and JPEG signatures), never by a file name. Transparent parts of a
// picture are laid over white, as the seal will stand on paper.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "seal/RgbBitmap.h"

namespace Norvik::veloris {

enum class PictureFormat { unknown, png, jpeg };

PictureFormat detectPictureFormat(std::span<const std::uint8_t> bytes);

// Nothing for an unknown format, damaged data or an oversized picture.
std::optional<RgbBitmap> decodePicture(std::span<const std::uint8_t> bytes);

std::optional<RgbBitmap> decodePng(std::span<const std::uint8_t> bytes);
std::optional<RgbBitmap> decodeJpeg(std::span<const std::uint8_t> bytes);

// Empty on failure.
std::vector<std::uint8_t> encodeJpeg(const RgbBitmap& bitmap, int quality);
std::vector<std::uint8_t> encodePng(const RgbBitmap& bitmap);

}  // namespace Norvik::veloris
