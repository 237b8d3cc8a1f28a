#include "seal/TemplateValues.h"

#include "infra/Base64.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Norvik::veloris::templateValue {

namespace {

bool isStreamSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Strips the leading white space a stream skips and a '+' sign, which
// from_chars does not accept but a stream does.
std::string_view numericStart(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isStreamSpace(text[i])) ++i;
    text.remove_prefix(i);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return {};  // "+-1" is no number
    }
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number begins with a digit, or with a point followed by a digit, after an
// optional minus; this keeps out "inf" and "nan", which a stream refuses too.
bool beginsWithNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    if (isDigit(text.front())) return true;
    return text.size() > 1 && text[0] == '.' && isDigit(text[1]);
}

}  // namespace

std::optional<double> number(std::string_view text) {
    text = numericStart(text);
    if (!beginsWithNumber(text)) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::general);
    if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int32_t> integer(std::string_view text) {
    text = numericStart(text);
    if (text.empty() || !(isDigit(text.front()) || (text.front() == '-' && text.size() > 1 && isDigit(text[1]))))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

std::optional<bool> boolean(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::optional<std::int32_t> positionType(std::string_view text) {
    if (text == "relative") return 0;
    if (text == "absolute") return 1;
    return std::nullopt;
}

std::optional<std::uint32_t> colour(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ') compact += c;
    if (compact.size() < 2 || compact.front() != '(' || compact.back() != ')') return std::nullopt;

    // Each component follows exactly one skipped character: the "(" and the
    // two separators, whatever they are.
    std::uint32_t value = 0;
    size_t pos = 0;
    for (int component = 0; component < 3; ++component) {
        ++pos;
        std::int32_t part = 0;
        if (pos < compact.size()) {
            const char* first = compact.data() + pos;
            const char* last = compact.data() + compact.size();
            if (*first == '+') ++first;
            const auto [end, ec] = std::from_chars(first, last, part);
            if (ec == std::errc{})
                pos = static_cast<size_t>(end - compact.data());
            else
                part = 0;
        }
        value |= (static_cast<std::uint32_t>(part) & 0xFFu) << (8 * component);
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) { return decodeBase64Strict(text); }

}  // namespace Norvik::veloris::templateValue
