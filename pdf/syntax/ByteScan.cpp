/*
 * Bounded substring search, a prefix test and a signed integer reader over a std::string_view.
 * Positions passed in and returned always count from the start of the whole text, so a result can
 * be fed straight into the next search or Cursor. Cursor::readInt moves the cursor only when it
 * returns a value.
 */
#include "pdf/syntax/ByteScan.h"

#include <algorithm>
#include <charconv>

namespace Norvik::veloris::scan {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::size_t find(std::string_view text, std::string_view key, std::size_t from, std::size_t end) {
    end = std::min(end, text.size());
    // An empty key, from at or past end, or a window shorter than key gives npos. For example,
    // from 10, end 12 and key "obj" leave 2 bytes for 3, so npos.
    if (key.empty() || from >= end || end - from < key.size()) return npos;
    std::string_view window = text.substr(from, end - from);
    std::size_t hit = window.find(key);
    return hit == std::string_view::npos ? npos : from + hit;
}

bool startsWith(std::string_view text, std::size_t pos, std::string_view key) {
    // pos equal to the size leaves an empty tail, so only an empty key matches there; pos past the
    // size returns false instead of letting substr throw.
    return pos <= text.size() && text.substr(pos).starts_with(key);
}

Cursor::Cursor(std::string_view text, std::size_t pos, std::size_t end)
    : text_(text), pos_(pos), end_(std::min(end, text.size())) {}

std::optional<long long> Cursor::readInt() {
    std::size_t p = pos_;
    while (p < end_ && isSpace(text_[p])) ++p;
    bool negative = false;
    if (p < end_ && (text_[p] == '+' || text_[p] == '-')) {
        negative = text_[p] == '-';
        ++p;
    }
    std::size_t digits = p;
    while (digits < end_ && isDigit(text_[digits])) ++digits;
    // A sign with no digit after it, as in "-x", yields nothing and consumes nothing.
    if (digits == p) return std::nullopt;
    unsigned long long magnitude = 0;
    auto [ptr, ec] = std::from_chars(text_.data() + p, text_.data() + digits, magnitude);
    // Magnitudes above the long long maximum are rejected even when negative, so
    // "-9223372036854775808" returns nothing.
    if (ec != std::errc() || magnitude > 9223372036854775807ULL) return std::nullopt;
    pos_ = digits;
    long long value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

}  // namespace Norvik::veloris::scan
