// Seal pictures in JPEG: the seal decoder (libjpeg under it).

#include <cstdint>
#include <cstdlib>
#include <span>

#include "infra/PngCodec.h"
#include "seal/ImageCodec.h"

using namespace Norvik::veloris;

// A failed decode just ends the run. A decoded bitmap must be non-empty, hold exactly width ×
// height pixels and pass acceptablePictureSize, or the run aborts so the fuzzer records it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto bitmap = decodeJpeg(std::span<const std::uint8_t>(data, size))) {
        if (bitmap->empty() || bitmap->pixels.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height)
            std::abort();
        if (!Norvik::acceptablePictureSize(bitmap->width, bitmap->height)) std::abort();
    }
    return 0;
}
