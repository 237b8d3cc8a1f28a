#pragma once
// Hexadecimal digits: the /Contents of a signature, the CMS in text form and
// the binary values and escapes of the settings file all use them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Norvik {

enum class HexCase { upper, lower };

// The digit of a nibble (0..15).
inline char hexDigit(unsigned nibble, HexCase letters = HexCase::upper) {
    constexpr char kUpper[] = "0123456789ABCDEF";
    constexpr char kLower[] = "0123456789abcdef";
    return (letters == HexCase::upper ? kUpper : kLower)[nibble & 0x0F];
}

// Two digits per octet, high nibble first.
inline std::string hexEncode(std::span<const std::uint8_t> octets, HexCase letters = HexCase::upper) {
    std::string text;
    text.reserve(octets.size() * 2);
    for (const std::uint8_t octet : octets) {
        text += hexDigit(octet >> 4, letters);
        text += hexDigit(octet, letters);
    }
    return text;
}

// The value of one digit of either case; none for any other character.
inline std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

}  // namespace Norvik
