#include "cms/ASN1Object.h"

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
    if (data == nullptr || size < 2) {
        return ASN1Object(0x05);
    }
    // Tag number 31 in the first octet announces further identifier octets
    // (tag numbers above 30); this family has single-octet identifiers only,
    // and reading the next octet as the length would mistake the tag for it.
    if ((data[0] & 0x1F) == 0x1F) {
        return ASN1Object(0x05);
    }
    std::size_t header = 2;
    if (data[1] & 0x80) {
        header += data[1] & 0x7F;
    }
    if (size < header) {
        return ASN1Object(0x05);
    }
    return ASN1Object(data[0], Bytes(data + header, data + size));
}

}  // namespace Norvik
