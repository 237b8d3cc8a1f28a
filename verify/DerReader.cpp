#include "verify/DerReader.h"

namespace Norvik::veloris::verify {

std::optional<DerElement> readDerElement(std::span<const std::uint8_t> data) {
    if (data.size() < 2) return std::nullopt;
    const std::uint8_t tag = data[0];
    if ((tag & 0x1F) == 0x1F) return std::nullopt;  // multi-octet tags do not occur here
    std::size_t at = 1;
    std::size_t length = data[at++];
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        // 0x80 is the indefinite form, which DER does not allow; more than
        // four length octets would describe more than this program reads.
        if (octets == 0 || octets > 4 || octets > data.size() - at) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | data[at++];
    }
    if (length > data.size() - at) return std::nullopt;
    DerElement element;
    element.tag = tag;
    element.content = data.subspan(at, length);
    element.encoding = data.subspan(0, at + length);
    return element;
}

std::optional<std::vector<DerElement>> readDerChildren(std::span<const std::uint8_t> content) {
    std::vector<DerElement> children;
    while (!content.empty()) {
        const std::optional<DerElement> child = readDerElement(content);
        if (!child) return std::nullopt;
        children.push_back(*child);
        content = content.subspan(child->encoding.size());
    }
    return children;
}

}  // namespace Norvik::veloris::verify
