/*
 * Converts integers and doubles to text with std::to_chars, so the locale never changes the
 * output. shortText builds on fixedText when the general form would use an exponent.
 */
#include "pdf/syntax/NumberText.h"

#include <array>
#include <charconv>

namespace Norvik::veloris {

std::string intText(long long value) {
    // 24 bytes hold any long long: at most 19 digits plus a sign.
    std::array<char, 24> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string fixedText(double value) {
    // 400 bytes hold the fixed form of the largest double: about 309 integer digits, a sign, a
    // point and six decimals.
    std::array<char, 400> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return "0.000000";
    return std::string(buffer.data(), result.ptr);
}

std::string shortText(double value) {
    std::array<char, 400> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::general, 6);
    if (result.ec != std::errc()) return "0";
    std::string text(buffer.data(), result.ptr);
    // 1234567.0 gives "1.23457e+06" here, so it falls back to "1234567.000000", which is trimmed
    // to "1234567"; 1e-7 becomes "0.000000", then "0.", then "0".
    if (text.find_first_of("eE") == std::string::npos) return text;
    // Large or tiny magnitudes: six significant digits at most, no exponent.
    text = fixedText(value);
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
    // A tiny negative value such as -1e-7 trims to "-0", which is printed as "0".
    if (text == "-0") text = "0";
    return text;
}

std::string paddedText(long long value, int width, char pad) {
    // Negating in unsigned arithmetic avoids signed overflow for the long long minimum.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    std::array<char, 24> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude);
    std::string digits(buffer.data(), result.ptr);
    std::string sign = value < 0 ? "-" : "";
    std::size_t used = sign.size() + digits.size();
    // A width of zero or less, or one narrower than the number, adds no fill; digits are never
    // cut. For example, -42 at width 5 gives "-0042" with '0' and "  -42" with ' '.
    std::size_t fill = width > 0 && static_cast<std::size_t>(width) > used
                           ? static_cast<std::size_t>(width) - used : 0;
    if (pad == '0') return sign + std::string(fill, '0') + digits;
    return std::string(fill, ' ') + sign + digits;
}

}  // namespace Norvik::veloris
