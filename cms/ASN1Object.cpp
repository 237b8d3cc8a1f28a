#include "cms/ASN1Object.h"

#include <optional>
#include <span>

#include "cms/DerReader.h"

namespace Norvik {

Bytes encodeLength(std::size_t length) {
    if (length < 0x80) {
        return {static_cast<std::uint8_t>(length)};
    }
    Bytes octets;
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
        octets.insert(octets.begin(), static_cast<std::uint8_t>(rest & 0xFF));
    }
    octets.insert(octets.begin(), static_cast<std::uint8_t>(0x80 | octets.size()));
    return octets;
}

ASN1Object::ASN1Object(std::uint8_t identifier, Bytes content) : content_(std::move(content)) {
    retag(identifier);
}

Bytes ASN1Object::encode() const {
    const Bytes length = encodeLength(content_.size());
    Bytes out;
    out.reserve(1 + length.size() + content_.size());
    out.push_back(identifier_);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content_.begin(), content_.end());
    return out;
}

void ASN1Object::add(const ASN1Object& child) {
    const Bytes encoded = child.encode();
    content_.insert(content_.end(), encoded.begin(), encoded.end());
}

void ASN1Object::retag(std::uint8_t identifier) {
    identifier_ = identifier;
    tagClass_ = identifier >> 6;
    constructed_ = (identifier >> 5) & 1;
    tagNumber_ = identifier & 0x1F;
}

ASN1Object ASN1Object::fromDer(const Bytes& der) { return fromDer(der.data(), der.size()); }

ASN1Object ASN1Object::fromDer(const std::uint8_t* data, std::size_t size) {
    // Tag numbers above 30 (a first octet ending in 11111) would need further
    // identifier octets, which this family does not have: reading the next
    // octet as the length would mistake the tag for it. The header reader
    // refuses them, and the indefinite form, which DER does not allow.
    const std::optional<veloris::cms::DerHeader> header =
        data == nullptr ? std::nullopt : veloris::cms::readDerHeader(std::span(data, size));
    if (!header || size < header->size) {
        return ASN1Object(0x05);
    }
    return ASN1Object(header->tag, Bytes(data + header->size, data + size));
}

}  // namespace Norvik
