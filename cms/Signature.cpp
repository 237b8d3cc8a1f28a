/*
 * Renders a Signature's octets as base64 or hex text, and keeps one shared empty Signature as the
 * failure value.
 */
#include "cms/Signature.h"

#include "infra/Base64.h"
#include "infra/Hex.h"

namespace Norvik::veloris::cms {

std::string Signature::toBase64() const {
    std::string text = encodeBase64(octets_);
    // The explicit length 3 keeps the embedded NUL in the set; if nothing survives the trim, npos
    // empties the text.
    const std::size_t end = text.find_last_not_of(std::string_view(" \t\0", 3));
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string Signature::toHex() const { return hexEncode(octets_); }

const Signature& emptySignature() {
    static const Signature none;
    return none;
}

}  // namespace Norvik::veloris::cms
