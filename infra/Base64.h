#pragma once
// Base64 as digests, certificates and signatures are exchanged as text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik {

// Standard alphabet. CR, LF and "=" are skipped wherever they stand; any
// other character outside the alphabet makes the whole result empty. A final
// group of two characters gives one byte, of three two bytes.
std::vector<std::uint8_t> decodeBase64(std::string_view text);

// The strict form for data whose damage must be noticed (pictures in seal
// templates): CR, LF and spaces are skipped; what remains must be groups of
// four characters of the alphabet, "=" padding only at the end of the last
// group. None otherwise, and for an empty text.
std::optional<std::vector<std::uint8_t>> decodeBase64Strict(std::string_view text);

// Standard alphabet with "=" padding, CR LF after every 76 characters (not
// after the last). Empty input or an encoder failure gives an empty text.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
std::string encodeBase64(std::string_view bytes);

}  // namespace Norvik
