#pragma once
// Readers for the value forms of seal template attributes and content. Each
// returns nothing when the text is not of its form; the caller reports that.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Norvik::veloris::templateValue {

// Like a stream extraction: leading white space skipped, the longest numeric
// prefix taken ("12.5mm" gives 12.5). Nothing for a text that does not begin
// with a number, and for values out of range or not finite.
std::optional<double> number(std::string_view text);
std::optional<std::int32_t> integer(std::string_view text);

// Exactly "true" or "false".
std::optional<bool> boolean(std::string_view text);

// Exactly "relative" (0) or "absolute" (1).
std::optional<std::int32_t> positionType(std::string_view text);

// "(R,G,B)" after all spaces are removed; the separators may be any single
// character. Red in the lowest byte, then green, then blue; a component that
// cannot be read counts as 0.
std::optional<std::uint32_t> colour(std::string_view text);

// Base64 (RFC 4648 alphabet, "=" padding) after removing CR, LF and spaces.
// Nothing when the text is empty, holds a character outside the alphabet,
// has padding anywhere but at its end, or is not a whole number of groups.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text);

}  // namespace Norvik::veloris::templateValue
