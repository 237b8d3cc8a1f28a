#include "cms/Signature.h"

#include "infra/Base64.h"

namespace Norvik::veloris::cms {

std::string Signature::toBase64() const {
    std::string text = encodeBase64(octets_);
    const std::size_t end = text.find_last_not_of(std::string_view(" \t\0", 3));
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string Signature::toHex() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(octets_.size() * 2);
    for (const std::uint8_t octet : octets_) {
        text += kDigits[octet >> 4];
        text += kDigits[octet & 0x0F];
    }
    return text;
}

const Signature& emptySignature() {
    static const Signature none;
    return none;
}

}  // namespace Norvik::veloris::cms
