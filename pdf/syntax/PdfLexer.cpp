/*
 * Finds the extent and kind of PDF values inside a text without building them. nextValue picks a
 * value's kind from its first byte, and measures arrays and dictionaries with an iterative scan
 * that skips strings and comments. lookup walks the top-level entries of one dictionary, using
 * nextValue to step over each value whole. referenceOf and integerOf turn single tokens into
 * numbers. Each public function first clamps end to the text size, and every scan stops there.
 */
#include "pdf/syntax/PdfLexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace Norvik::veloris::lex {

namespace {

bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Stops at the first white space or delimiter, or at end; names, numbers and keywords all end this
// way.
std::size_t regularRunEnd(std::string_view t, std::size_t p, std::size_t end) {
    while (p < end && isRegular(t[p])) ++p;
    return p;
}

// End (one past ")") of the literal string opening at p; a backslash
// escapes the next byte, unescaped parentheses nest (7.3.4.2).
std::size_t literalEnd(std::string_view t, std::size_t p, std::size_t end) {
    // Only unescaped parentheses change depth. The "(" at p raises it to 1, and the ")" that
    // brings it back to 0 closes the string: "(a(b)c)" at 0 gives 7.
    int depth = 0;
    while (p < end) {
        const char c = t[p];
        if (c == '\\') {
            // The escaped byte is skipped with the backslash, so "\)" cannot close the string. A
            // backslash just before end steps past end, and the loop then ends with npos.
            p += 2;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return p + 1;
        }
        ++p;
    }
    return npos;
}

std::size_t hexEnd(std::string_view t, std::size_t p, std::size_t end) {
    // The search is cut at end, so a ">" beyond the limit cannot close the string: "<4F>" at 0
    // gives 4.
    const std::size_t close = t.substr(0, end).find('>', p + 1);
    return close == std::string_view::npos ? npos : close + 1;
}

// Bytes that change the nesting state inside an array or dictionary; all
// others are passed over in one tight loop.
constexpr std::array<bool, 256> structuralBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("%(<>[]")) table[c] = true;
    return table;
}();

// End of the array or dictionary opening at p, everything nested included.
// Iterative: the nesting depth of a crafted file cannot exhaust the stack.
std::size_t compositeEnd(std::string_view t, std::size_t p, std::size_t end) {
    // One counter serves arrays and dictionaries alike. The opening "[" or "<<" at p brings it to
    // 1, and the close that brings it back to 0 ends the value.
    long long depth = 0;
    while (p < end) {
        while (p < end && !structuralBytes[static_cast<unsigned char>(t[p])]) ++p;
        if (p >= end) break;
        const char c = t[p];
        // Brackets inside a comment do not count; the comment runs to the end of its line.
        if (c == '%') {
            while (p < end && t[p] != '\r' && t[p] != '\n') ++p;
        } else if (c == '(') {
            // Strings are skipped whole, so parentheses and brackets inside them do not change
            // depth.
            p = literalEnd(t, p, end);
            if (p == npos) return npos;
        } else if (c == '<' && p + 1 < end && t[p + 1] == '<') {
            ++depth;
            p += 2;
        } else if (c == '<') {
            p = hexEnd(t, p, end);
            if (p == npos) return npos;
        } else if (c == '>' && p + 1 < end && t[p + 1] == '>') {
            p += 2;
            if (--depth <= 0) return depth == 0 ? p : npos;
        } else if (c == '[') {
            ++depth;
            ++p;
        } else if (c == ']') {
            ++p;
            if (--depth <= 0) return depth == 0 ? p : npos;
        } else {
            // A single ">" outside a hex string does not change depth.
            ++p;
        }
    }
    return npos;
}

std::size_t unsignedEnd(std::string_view t, std::size_t p, std::size_t end) {
    std::size_t q = p;
    while (q < end && isDigit(t[q])) ++q;
    // Needs at least one digit, ending at white space, a delimiter or end: the "0" in "0 R"
    // passes, "0x" fails.
    if (q == p || (q < end && isRegular(t[q]))) return npos;
    return q;
}

}  // namespace

std::size_t skipFiller(std::string_view text, std::size_t p, std::size_t end) {
    end = std::min(end, text.size());
    while (p < end) {
        if (isWhite(text[p])) {
            ++p;
        } else if (text[p] == '%') {
            while (p < end && text[p] != '\r' && text[p] != '\n') ++p;
        } else {
            break;
        }
    }
    // The min covers a p that already lay beyond end on entry.
    return std::min(p, end);
}

std::optional<Token> nextValue(std::string_view text, std::size_t p, std::size_t end) {
    end = std::min(end, text.size());
    p = skipFiller(text, p, end);
    if (p >= end) return std::nullopt;
    const char c = text[p];
    // The token starts as a keyword without an end. A byte that no branch takes (")", a lone ">",
    // "{", "}") leaves end at npos, and no token is given.
    Token token{Kind::Keyword, p, npos};
    if (c == '/') {
        token.kind = Kind::Name;
        token.end = regularRunEnd(text, p + 1, end);
    } else if (c == '(') {
        token.kind = Kind::LiteralString;
        token.end = literalEnd(text, p, end);
    } else if (c == '<' && p + 1 < end && text[p + 1] == '<') {
        token.kind = Kind::Dictionary;
        token.end = compositeEnd(text, p, end);
    } else if (c == '<') {
        token.kind = Kind::HexString;
        token.end = hexEnd(text, p, end);
    } else if (c == '[') {
        token.kind = Kind::Array;
        token.end = compositeEnd(text, p, end);
    } else if (isDigit(c) || c == '+' || c == '-' || c == '.') {
        token.kind = Kind::Number;
        // The run is not checked for number syntax here, so "1.2.3" is a single Number token.
        token.end = regularRunEnd(text, p + 1, end);
        // "n g R" (7.3.10): two unsigned integers and the keyword R.
        if (std::all_of(text.begin() + static_cast<long>(p), text.begin() + static_cast<long>(token.end), isDigit)) {
            const std::size_t g = skipFiller(text, token.end, end);
            // g > token.end requires filler between the two numbers.
            const std::size_t gEnd = g > token.end ? unsignedEnd(text, g, end) : npos;
            const std::size_t r = gEnd == npos ? npos : skipFiller(text, gEnd, end);
            // For "12 0 R": "12" ends at 2, g is 3, gEnd is 4 and r is 5. The "R" must end there,
            // so "12 0 Rx" stays a Number.
            if (r != npos && r < end && text[r] == 'R' && (r + 1 == end || !isRegular(text[r + 1]))) {
                token.kind = Kind::Reference;
                token.end = r + 1;
            }
        }
    } else if (isRegular(c)) {
        token.end = regularRunEnd(text, p, end);
    }
    if (token.end == npos || token.end > end) return std::nullopt;
    return token;
}

std::string nameText(std::string_view nameToken) {
    if (!nameToken.empty() && nameToken.front() == '/') nameToken.remove_prefix(1);
    std::string out;
    out.reserve(nameToken.size());
    for (std::size_t i = 0; i < nameToken.size(); ++i) {
        // A "#" without two hex digits after it is kept as it is; "#20" becomes the byte 32.
        if (nameToken[i] == '#' && i + 2 < nameToken.size() && hexDigit(nameToken[i + 1]) >= 0 &&
            hexDigit(nameToken[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(nameToken[i + 1]) * 16 + hexDigit(nameToken[i + 2])));
            i += 2;
        } else {
            out.push_back(nameToken[i]);
        }
    }
    return out;
}

std::string keyText(std::string_view key) { return nameText(key); }

std::size_t dictionaryAt(std::string_view text, std::size_t p, std::size_t end) {
    end = std::min(end, text.size());
    p = skipFiller(text, p, end);
    if (p + 1 < end && text[p] == '<' && text[p + 1] == '<') return p;
    return npos;
}

Lookup lookup(std::string_view text, std::size_t open, std::size_t end, std::string_view key) {
    end = std::min(end, text.size());
    // An open that is not a "<<" within end gives the default: not well-formed, no value.
    if (open == npos || open + 1 >= end || text[open] != '<' || text[open + 1] != '<') return {};
    const std::string wanted = keyText(key);
    std::size_t p = open + 2;
    while (true) {
        p = skipFiller(text, p, end);
        // Reaching ">>" before the key means the key is absent, and close records where the
        // dictionary ends.
        if (p + 1 < end && text[p] == '>' && text[p + 1] == '>') return {true, std::nullopt, p};
        if (p >= end || text[p] != '/') return {};
        const std::size_t nameEnd = regularRunEnd(text, p + 1, end);
        // Both sides are decoded, so "Type" and "/Type" find the same entry.
        const bool match = nameText(text.substr(p, nameEnd - p)) == wanted;
        // A key without a value ("/Key>>") leaves the dictionary malformed.
        auto value = nextValue(text, nameEnd, end);
        if (!value) return {};
        // When a key repeats, its first entry wins.
        if (match) return {true, value, npos};
        p = value->end;
    }
}

std::optional<Token> dictValue(std::string_view text, std::size_t open, std::size_t end, std::string_view key) {
    return lookup(text, open, end, key).value;
}

std::optional<Reference> referenceOf(std::string_view text, const Token& token) {
    if (token.kind != Kind::Reference) return std::nullopt;
    long long number = 0;
    long long generation = 0;
    const char* begin = text.data() + token.begin;
    const char* stop = text.data() + token.end;
    // Parsing stops at the filler after the object number; a number beyond long long is an error
    // and gives none.
    auto [afterNumber, ec1] = std::from_chars(begin, stop, number);
    if (ec1 != std::errc()) return std::nullopt;
    const std::size_t g = skipFiller(text, static_cast<std::size_t>(afterNumber - text.data()), token.end);
    auto [afterGeneration, ec2] = std::from_chars(text.data() + g, stop, generation);
    if (ec2 != std::errc()) return std::nullopt;
    // The values are parsed as long long so that, for example, 2147483648 parses and is then
    // refused rather than wrapped.
    constexpr long long limit = std::numeric_limits<std::int32_t>::max();
    if (number < 0 || number > limit || generation < 0 || generation > limit) return std::nullopt;
    return Reference{static_cast<std::int32_t>(number), static_cast<std::int32_t>(generation)};
}

std::optional<long long> integerOf(std::string_view text, const Token& token) {
    if (token.kind != Kind::Number) return std::nullopt;
    std::string_view digits = text.substr(token.begin, token.end - token.begin);
    // std::from_chars does not accept a leading "+", so it is removed; a "-" stays.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole token must be used: "1.5" stops at "." and gives none, so a caller can try it as a
    // real.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace Norvik::veloris::lex
