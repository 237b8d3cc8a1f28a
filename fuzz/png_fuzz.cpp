// Seal pictures in PNG: the seal decoder and the shared RGB decoder under it.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "infra/PngCodec.h"
#include "seal/ImageCodec.h"

using namespace Norvik::veloris;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto bitmap = decodePng(bytes)) {
        if (bitmap->empty() || bitmap->pixels.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height)
            std::abort();
        if (!Norvik::acceptablePictureSize(bitmap->width, bitmap->height)) std::abort();
    }
    if (auto rgb = Norvik::decodePngRgb(bytes)) {
        if (!rgb->valid()) std::abort();
    }
    return 0;
}
