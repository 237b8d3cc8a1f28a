/*
 * Computes the contents octets of the DER element classes and hands them to ASN1Object, which adds
 * the identifier and length octets only when encoding. The helpers in the anonymous namespace do
 * the integer and base-128 work. An object identifier goes first through parseArcs and then
 * encodeArcs, and either one returning empty leaves the element with empty content. UTF-8 text and
 * UTCTime build their content after the base constructor has run and store it with setContent.
 */
#include "cms/ASN1Elements.h"

#include <charconv>

namespace Norvik {

namespace {

// Writes all four big-endian octets, then drops leading octets that only repeat the sign. For
// example, 128 gives 00 00 00 80 and ends as 00 80, and -1 ends as FF.
Bytes twosComplement(std::int32_t value) {
    Bytes octets;
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) {
        octets.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    // Drop a leading octet while the next one carries the same sign.
    std::size_t first = 0;
    // The condition first + 1 < size keeps at least one octet, so zero encodes as 00.
    while (first + 1 < octets.size()) {
        const std::uint8_t lead = octets[first];
        const bool nextTopBit = (octets[first + 1] & 0x80) != 0;
        if ((lead == 0x00 && !nextTopBit) || (lead == 0xFF && nextTopBit)) {
            ++first;
        } else {
            break;
        }
    }
    return Bytes(octets.begin() + static_cast<std::ptrdiff_t>(first), octets.end());
}

// Empty input stands for the integer zero. Leading zero octets are dropped down to the last one,
// so 00 00 gives 00. For 00 80 01 the 00 is dropped and then put back because 80 has its top bit
// set.
Bytes fromMagnitude(const Bytes& magnitude) {
    if (magnitude.empty()) {
        return {0x00};
    }
    std::size_t first = 0;
    while (first + 1 < magnitude.size() && magnitude[first] == 0x00) {
        ++first;
    }
    Bytes octets;
    if (magnitude[first] & 0x80) {
        octets.push_back(0x00);
    }
    octets.insert(octets.end(), magnitude.begin() + static_cast<std::ptrdiff_t>(first), magnitude.end());
    return octets;
}

// Splits the arc into 7-bit groups, least significant first, then writes them most significant
// first with the top bit set on all but the last. 113549 gives 86 F7 0D and zero gives 00; five
// groups cover all 32 bits.
void appendBase128(Bytes& out, std::uint32_t arc) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(arc & 0x7F);
        arc >>= 7;
    } while (arc != 0);
    while (count > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

}  // namespace

ASN1Integer::ASN1Integer(std::int32_t value) : ASN1Object(0x02, twosComplement(value)) {}

ASN1Integer::ASN1Integer(const Bytes& magnitude) : ASN1Object(0x02, fromMagnitude(magnitude)) {}

std::vector<std::uint32_t> ASN1ObjectIdentifier::parseArcs(std::string_view dotted) {
    // These checks ensure every segment between dots holds at least one digit, so from_chars never
    // receives an empty range.
    if (dotted.empty() || dotted.find_first_not_of("0123456789.") != std::string_view::npos ||
        dotted.front() == '.' || dotted.back() == '.' || dotted.find("..") != std::string_view::npos) {
        return {};
    }
    std::vector<std::uint32_t> arcs;
    std::size_t start = 0;
    // After the last segment, start becomes size + 1, which ends the loop.
    while (start <= dotted.size()) {
        std::size_t end = dotted.find('.', start);
        if (end == std::string_view::npos) {
            end = dotted.size();
        }
        std::uint32_t arc = 0;
        const auto [ptr, ec] = std::from_chars(dotted.data() + start, dotted.data() + end, arc);
        if (ec != std::errc() || ptr != dotted.data() + end) {
            return {};  // overflows an unsigned 32-bit arc
        }
        arcs.push_back(arc);
        start = end + 1;
    }
    // These bounds keep 40 * arcs[0] + arcs[1] at most 119, so encodeArcs can write it as one
    // octet.
    if (arcs.size() < 2 || arcs[0] > 2 || arcs[1] > 39) {
        return {};
    }
    return arcs;
}

Bytes ASN1ObjectIdentifier::encodeArcs(const std::vector<std::uint32_t>& arcs) {
    // This is the same rule as in parseArcs, because encodeArcs is public and can receive arcs
    // that never passed through parseArcs.
    if (arcs.size() < 2 || arcs[0] > 2 || arcs[1] > 39) {
        return {};
    }
    // The first two arcs share one octet: "1.2" gives 40 * 1 + 2 = 0x2A.
    Bytes content{static_cast<std::uint8_t>(40 * arcs[0] + arcs[1])};
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        appendBase128(content, arcs[i]);
    }
    return content;
}

ASN1ObjectIdentifier::ASN1ObjectIdentifier(std::string_view dotted)
    : ASN1Object(0x06, encodeArcs(parseArcs(dotted))) {}

ASN1UTF8String::ASN1UTF8String(std::u16string_view text) : ASN1Object(0x0C) {
    Bytes utf8;
    // One octet per code unit is only a lower bound; two- and three-octet units grow the vector
    // beyond it.
    utf8.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit < 0x80) {
            utf8.push_back(static_cast<std::uint8_t>(unit));
        } else if (unit < 0x800) {
            utf8.push_back(static_cast<std::uint8_t>(0xC0 | (unit >> 6)));
            utf8.push_back(static_cast<std::uint8_t>(0x80 | (unit & 0x3F)));
        } else {
            utf8.push_back(static_cast<std::uint8_t>(0xE0 | (unit >> 12)));
            utf8.push_back(static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F)));
            utf8.push_back(static_cast<std::uint8_t>(0x80 | (unit & 0x3F)));
        }
    }
    setContent(std::move(utf8));
}

ASN1UtcTime::ASN1UtcTime() : ASN1UtcTime(std::time(nullptr)) {}

ASN1UtcTime::ASN1UtcTime(std::time_t instant) : ASN1Object(0x17) {
    std::tm utc{};
    gmtime_r(&instant, &utc);
    // The year is reduced to two digits; adding 100 before the second modulo keeps the result in
    // 0..99 when the first modulo is negative.
    const int fields[6] = {((utc.tm_year + 1900) % 100 + 100) % 100, utc.tm_mon + 1, utc.tm_mday,
                           utc.tm_hour, utc.tm_min, utc.tm_sec};
    char text[13];
    for (int i = 0; i < 6; ++i) {
        // Dividing by 10 and then taking % 10 keeps only the tens digit, so each field fills
        // exactly two characters.
        text[2 * i] = static_cast<char>('0' + fields[i] / 10 % 10);
        text[2 * i + 1] = static_cast<char>('0' + fields[i] % 10);
    }
    text[12] = 'Z';
    // All 13 characters go into the content, with no terminator.
    setContent(Bytes(text, text + 13));
}

// 0xA0 sets the context-specific class and the constructed bit; the mask keeps the tag number
// within the low five bits.
ASN1ExplicitTag::ASN1ExplicitTag(const ASN1Object& element, std::uint8_t tagNumber)
    : ASN1Object(static_cast<std::uint8_t>(0xA0 | (tagNumber & 0x1F)), element.encode()) {}

}  // namespace Norvik
