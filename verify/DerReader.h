#pragma once
// A bounds-checked reader of DER elements inside a buffer, for the few
// structures OpenSSL has no parser for (the revocation archive attribute)
// and for finding where a signature's DER ends in its zero-padded
// /Contents. Definite lengths and one-octet tags only; every element is
// checked to lie within its parent.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Norvik::veloris::verify {

struct DerElement {
    std::uint8_t tag = 0;                    // the identifier octet
    std::span<const std::uint8_t> content;   // the contents octets
    std::span<const std::uint8_t> encoding;  // header and contents
};

// The element at the start of data; none when the header is malformed, the
// length is indefinite, or the element runs past the end of data.
std::optional<DerElement> readDerElement(std::span<const std::uint8_t> data);

// Every element in a constructed element's contents, in order; none when
// one of them is malformed or they do not fill the contents exactly.
std::optional<std::vector<DerElement>> readDerChildren(std::span<const std::uint8_t> content);

}  // namespace Norvik::veloris::verify
