/*
 * Splits X.690 buffers into elements without copying. readDerHeader parses the identifier and
 * length octets, readElement checks that the element fits, and readIndefinite walks an indefinite
 * element's children recursively to find its end-of-contents. readDerChildren repeats
 * readDerElement across a contents span. derReencoding reads an element as BER and rebuilds it
 * bottom-up through reencode, which joins string pieces with joinPieces, sorts SET components with
 * encodedBefore and writes minimal headers with appendHeader. Every returned DerElement span
 * points into the caller's buffer, so that buffer must outlive them.
 */
#include "cms/DerReader.h"

#include <algorithm>

namespace Norvik::veloris::cms {

namespace {

// Declared ahead because readElement and readIndefinite call each other.
std::optional<DerElement> readElement(std::span<const std::uint8_t> data, Encoding rules, int depth);

// The contents of an indefinite element: its children up to the
// end-of-contents octets 00 00 (X.690 8.1.5).
std::optional<DerElement> readIndefinite(std::span<const std::uint8_t> data, const DerHeader& header, int depth) {
    // depth counts the indefinite elements enclosing this one; at kDeepestBer the element is
    // refused before any child is read, which bounds the recursion.
    if (depth >= kDeepestBer) return std::nullopt;
    std::size_t at = header.size;
    while (true) {
        // Fewer than two octets left means the end-of-contents never came; each child read is
        // limited to the remaining span, so at never passes data.size().
        if (data.size() - at < 2) return std::nullopt;
        if (data[at] == 0x00 && data[at + 1] == 0x00) break;
        // Children are always read as BER, so definite and indefinite children may be mixed inside
        // an indefinite parent.
        const std::optional<DerElement> child = readElement(data.subspan(at), Encoding::Ber, depth + 1);
        if (!child) return std::nullopt;
        at += child->encoding.size();
    }
    DerElement element;
    element.tag = header.tag;
    // content stops before the 00 00 pair while encoding includes it: header 30 80, one 3-octet
    // child, then 00 00 gives content of 3 octets and encoding of 7, and headerSize() yields 2.
    element.content = data.subspan(header.size, at - header.size);
    element.encoding = data.subspan(0, at + 2);
    element.indefinite = true;
    return element;
}

std::optional<DerElement> readElement(std::span<const std::uint8_t> data, Encoding rules, int depth) {
    const std::optional<DerHeader> header = readDerHeader(data, rules);
    if (!header) return std::nullopt;
    // An empty length means the indefinite form, which readDerHeader returns only under BER rules
    // and for constructed tags.
    if (!header->length) return readIndefinite(data, *header, depth);
    // Written as a subtraction so a huge declared length cannot wrap around; readDerHeader never
    // returns a header size larger than data.size().
    if (*header->length > data.size() - header->size) return std::nullopt;
    DerElement element;
    element.tag = header->tag;
    element.content = data.subspan(header->size, *header->length);
    element.encoding = data.subspan(0, header->size + *header->length);
    return element;
}

void appendHeader(std::vector<std::uint8_t>& out, std::uint8_t tag, std::size_t length) {
    out.push_back(tag);
    // Short form for lengths up to 127; otherwise the long form with the fewest length octets, so
    // a length of 300 is written as 82 01 2C after the tag.
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::vector<std::uint8_t> octets;
    // Each pass prepends the low octet and shifts it off, so the octets end up most significant
    // first with no leading zero.
    for (std::size_t rest = length; rest != 0; rest >>= 8) octets.insert(octets.begin(), static_cast<std::uint8_t>(rest));
    out.push_back(static_cast<std::uint8_t>(0x80 | octets.size()));
    out.insert(out.end(), octets.begin(), octets.end());
}

// The universal string and time types, which BER may split into pieces
// (X.690 8.23.6; BIT STRING's pieces each carry their own unused-bits
// octet and are refused).
bool isStringType(std::uint8_t primitiveTag) {
    switch (primitiveTag) {
    case 0x04: case 0x0C: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1E: return true;
    default: return false;
    }
}

// The pieces of a constructed string joined, however deep BER nests them.
bool joinPieces(const DerElement& element, std::uint8_t primitiveTag, std::vector<std::uint8_t>& out, int depth) {
    // The same depth cap as reading, since BER may nest constructed pieces inside pieces.
    if (depth > kDeepestBer) return false;
    if (!element.constructed()) {
        // A primitive piece must carry exactly the outer string's primitive tag; a piece of any
        // other type makes the whole join fail.
        if (element.tag != primitiveTag) return false;
        out.insert(out.end(), element.content.begin(), element.content.end());
        return true;
    }
    // Clearing the constructed bit gives the primitive tag that a constructed piece must match.
    if ((element.tag & ~0x20) != primitiveTag) return false;
    const auto pieces = readDerChildren(element.content, Encoding::Ber);
    if (!pieces) return false;
    for (const DerElement& piece : *pieces)
        if (!joinPieces(piece, primitiveTag, out, depth + 1)) return false;
    return true;
}

// X.690 11.6: encodings compared octet by octet, a shorter one first when
// it is the start of the longer.
bool encodedBefore(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return a.size() < b.size();
}

// Returns the DER octets of one element rebuilt from its children; depth here counts nesting
// levels on its own, apart from the depth readElement tracked.
std::optional<std::vector<std::uint8_t>> reencode(const DerElement& element, int depth) {
    if (depth > kDeepestBer) return std::nullopt;
    std::vector<std::uint8_t> out;
    const std::uint8_t primitive = static_cast<std::uint8_t>(element.tag & ~0x20);
    // A primitive element keeps its tag and contents, and only its length octets may change: a
    // length written as 81 05 becomes 05.
    if (!element.constructed()) {
        appendHeader(out, element.tag, element.content.size());
        out.insert(out.end(), element.content.begin(), element.content.end());
        return out;
    }
    if (element.tag == 0x23) return std::nullopt;  // a BIT STRING in pieces
    // A constructed string collapses into one primitive element of the same type, holding every
    // piece's contents in order.
    if (isStringType(primitive)) {
        std::vector<std::uint8_t> joined;
        if (!joinPieces(element, primitive, joined, depth)) return std::nullopt;
        appendHeader(out, primitive, joined.size());
        out.insert(out.end(), joined.begin(), joined.end());
        return out;
    }
    // content excludes any end-of-contents, so well-formed children fill it exactly and
    // readDerChildren succeeds.
    const auto children = readDerChildren(element.content, Encoding::Ber);
    if (!children) return std::nullopt;
    std::vector<std::vector<std::uint8_t>> parts;
    std::size_t length = 0;
    for (const DerElement& child : *children) {
        std::optional<std::vector<std::uint8_t>> part = reencode(child, depth + 1);
        if (!part) return std::nullopt;
        length += part->size();
        parts.push_back(std::move(*part));
    }
    // Only a constructed SET has its components reordered, and only after each was reencoded, so
    // the comparison sees final DER octets; SEQUENCE order is kept as read.
    if (element.tag == 0x31) std::ranges::sort(parts, encodedBefore);
    appendHeader(out, element.tag, length);
    for (const std::vector<std::uint8_t>& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> derReencoding(std::span<const std::uint8_t> element) {
    const std::optional<DerElement> read = readDerElement(element, Encoding::Ber);
    // The span must hold exactly one element; octets trailing it give none rather than being
    // dropped.
    if (!read || read->encoding.size() != element.size()) return std::nullopt;
    return reencode(*read, 0);
}

std::optional<DerHeader> readDerHeader(std::span<const std::uint8_t> data, Encoding rules) {
    if (data.size() < 2) return std::nullopt;
    DerHeader header;
    header.tag = data[0];
    if ((header.tag & 0x1F) == 0x1F) return std::nullopt;  // multi-octet tags do not occur here
    std::size_t at = 1;
    // The first length octet; at now points past it.
    const std::size_t first = data[at++];
    if (first == 0x80) {
        // The indefinite form: BER only, and only for constructed elements.
        if (rules != Encoding::Ber || (header.tag & 0x20) == 0) return std::nullopt;
        // No length is stored, so the empty header.length marks the indefinite form.
        header.size = at;
        return header;
    }
    std::size_t length = first;
    if (first & 0x80) {
        // More than four length octets would describe more than this
        // program reads.
        const std::size_t octets = first & 0x7F;
        // The second test keeps the length octets inside data; for example 82 01 00 gives length
        // 256 and a header size of 4.
        if (octets > 4 || octets > data.size() - at) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | data[at++];
    }
    header.size = at;
    header.length = length;
    return header;
}

std::optional<DerElement> readDerElement(std::span<const std::uint8_t> data, Encoding rules) {
    return readElement(data, rules, 0);
}

std::optional<std::vector<DerElement>> readDerChildren(std::span<const std::uint8_t> content, Encoding rules) {
    std::vector<DerElement> children;
    // Each child is cut off the front of the span, and a child overrunning the contents fails in
    // readDerElement, so success means the children fill the contents exactly; empty contents give
    // an empty vector, not none.
    while (!content.empty()) {
        const std::optional<DerElement> child = readDerElement(content, rules);
        if (!child) return std::nullopt;
        children.push_back(*child);
        content = content.subspan(child->encoding.size());
    }
    return children;
}

}  // namespace Norvik::veloris::cms
