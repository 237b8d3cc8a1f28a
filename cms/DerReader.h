#pragma once
// The one reader of ASN.1 elements inside a buffer (X.690), for everything
// that takes DER or BER apart: the CMS structures this program extends, the
// structures OpenSSL has no parser for (the revocation archive attribute,
// QC statements), and where a signature's encoding ends in its zero-padded
// /Contents. One-octet tags only; every element is checked to lie within
// its parent.
//
// Writing is DER only. Reading accepts BER's indefinite lengths where the
// caller allows them: signatures made by other producers use them (X.690
// 8.1.3.6, constructed encodings ended by two zero octets), and what is
// read that way is judged, never rewritten.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Norvik::veloris::cms {

enum class Encoding {
    Der,  // definite lengths only
    Ber,  // also the indefinite form of constructed elements
};

struct DerElement {
    std::uint8_t tag = 0;                    // the identifier octet
    std::span<const std::uint8_t> content;   // the contents octets (without an end-of-contents)
    std::span<const std::uint8_t> encoding;  // header, contents and end-of-contents
    bool indefinite = false;                 // the length was given in the indefinite form

    std::size_t headerSize() const { return encoding.size() - content.size() - (indefinite ? 2 : 0); }
    bool constructed() const { return (tag & 0x20) != 0; }
};

// An element's identifier and length octets.
struct DerHeader {
    std::uint8_t tag = 0;
    std::size_t size = 0;                   // identifier and length octets
    std::optional<std::size_t> length;      // none: the indefinite form
};

// The header at the start of data; none when it is cut short, the tag needs
// more than one octet, the length takes more than four octets, or the
// indefinite form is used where `rules` does not allow it (or for a
// primitive element). The length is not checked against data.
std::optional<DerHeader> readDerHeader(std::span<const std::uint8_t> data, Encoding rules = Encoding::Der);

// The element at the start of data; none when the header is malformed or the
// element runs past the end of data. With Encoding::Ber an indefinite
// element's children are read to find its end (nested at most kDeepestBer).
std::optional<DerElement> readDerElement(std::span<const std::uint8_t> data, Encoding rules = Encoding::Der);

// Every element in a constructed element's contents, in order; none when one
// of them is malformed or they do not fill the contents exactly.
std::optional<std::vector<DerElement>> readDerChildren(std::span<const std::uint8_t> content,
                                                       Encoding rules = Encoding::Der);

// The DER form of an element read as BER (X.690 10, 11): definite lengths
// in the fewest octets, strings in one primitive piece, the components of
// every SET sorted by their encodings (for SET OF the rule of 11.6; for the
// SETs of CMS, whose components differ in their tags, the order of 10.3).
// What cannot be brought into that form (a constructed BIT STRING, nesting
// deeper than kDeepestBer) gives none. This is what signed attributes are
// hashed as (RFC 5652 5.4), however their signer wrote them.
std::optional<std::vector<std::uint8_t>> derReencoding(std::span<const std::uint8_t> element);

// Indefinite elements nested deeper than this are refused: real signatures
// nest a dozen levels, crafted input must not exhaust the stack.
inline constexpr int kDeepestBer = 64;

}  // namespace Norvik::veloris::cms
