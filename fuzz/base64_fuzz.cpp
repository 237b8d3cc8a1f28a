// Base64 text from certificates, the card and seal templates: both decoders
// on arbitrary text, and the round trip of the input as bytes.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "infra/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)Norvik::decodeBase64(text);
    (void)Norvik::decodeBase64Strict(text);

    const std::span<const std::uint8_t> bytes(data, size);
    const std::string encoded = Norvik::encodeBase64(bytes);
    if (size == 0) return 0;
    const std::vector<std::uint8_t> relaxed = Norvik::decodeBase64(encoded);
    if (!std::equal(relaxed.begin(), relaxed.end(), bytes.begin(), bytes.end())) std::abort();
    const auto strict = Norvik::decodeBase64Strict(encoded);
    if (!strict || !std::equal(strict->begin(), strict->end(), bytes.begin(), bytes.end())) std::abort();
    return 0;
}
