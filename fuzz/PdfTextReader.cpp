/*
 * Turns a PDF literal string back into the text a reader would show. literalBytes undoes escapes
 * and line ends to recover the raw bytes. textStringUtf8 then reads those bytes as UTF-16BE or
 * PDFDocEncoding and writes UTF-8 through appendUtf8, so the two are called in that order.
 * validUtf8 stands apart and decides whether an input is well-formed enough to demand an exact
 * round trip.
 */
#include "fuzz/PdfTextReader.h"

#include <array>
#include <cstdint>
#include <utility>

namespace veloris::fuzz {

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// Picks 1 to 4 bytes by the code point's range; for example U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|(0xE9&0x3F) = 0xA9. It does not reject surrogates or values above 0x10FFFF, so callers
// pass only checked code points.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// PDFDocEncoding 0x80 .. 0xA0 (0x9F undefined), as readers map it.
constexpr std::array<char32_t, 33> highPdfDoc{
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC,
};

}  // namespace

std::optional<std::string> literalBytes(std::string_view body) {
    std::string out;
    // Counts unescaped parentheses still open: a ')' with none open, or any '(' left open at the
    // end, makes the body invalid.
    int depth = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\\') {
            // A backslash as the last character has nothing to escape, so the body is rejected.
            if (++i == body.size()) return std::nullopt;
            const char e = body[i];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case '\r':  // a backslash before a line end continues the line
                    // Consumes a CR LF pair after a backslash as one line end, so neither byte
                    // reaches the output.
                    if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                    break;
                case '\n': break;
                default:
                    if (isOctal(e)) {
                        int value = e - '0';
                        // Reads at most three octal digits in all, so "\101" gives 65 and "\0a"
                        // stops after one digit; "\777" is 511, and the mask below keeps 0xFF.
                        for (int k = 0; k < 2 && i + 1 < body.size() && isOctal(body[i + 1]); ++k) {
                            value = value * 8 + (body[++i] - '0');
                        }
                        out += static_cast<char>(value & 0xFF);
                    } else {
                        out += e;  // "\(", "\)", "\\" and an unknown escape: the character
                    }
            }
        } else if (c == '\r') {
            // An unescaped line end of any kind reads as one line feed.
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
            out += '\n';
        } else {
            if (c == '(') ++depth;
            // The decrement happens only for ')', so depth falls below zero on the first unmatched
            // close.
            if (c == ')' && --depth < 0) return std::nullopt;
            out += c;
        }
    }
    if (depth != 0) return std::nullopt;
    return out;
}

std::optional<std::string> textStringUtf8(std::string_view bytes) {
    std::string out;
    // The byte order mark FE FF selects UTF-16BE; without it the bytes are PDFDocEncoding.
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        // An even total length with a start at 2 and a step of 2 keeps bytes[i + 1] inside the
        // input.
        if (bytes.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            char32_t unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
            // A low surrogate with no high one before it is a lone surrogate.
            if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate needs a whole second unit after it; i + 3 past the end means
                // the pair is cut off.
                if (i + 3 >= bytes.size()) return std::nullopt;
                const char32_t low =
                    (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
                if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                // Joins the pair, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            appendUtf8(out, unit);
        }
        return out;
    }
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char32_t cp = byte;
        // Bytes 0x80 to 0xA0 go through the table; its zero entry at 0x9F is undefined and rejects
        // the input.
        if (byte >= 0x80 && byte <= 0xA0) {
            cp = highPdfDoc[byte - 0x80];
            if (cp == 0) return std::nullopt;
        } else if (byte == 0xAD || byte == 0x7F || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
            return std::nullopt;  // undefined, or a character the writer never uses in PDFDocEncoding
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int follow = 0;
        char32_t cp = 0, minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            follow = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            follow = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The lead needs `follow` continuation bytes after it; if i + follow reaches the end, the
        // sequence is truncated.
        if (i + static_cast<std::size_t>(follow) >= text.size()) return false;
        for (int k = 1; k <= follow; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Rejects overlong forms, e.g. C0 80 decodes to 0 < 0x80. It also rejects values past
        // U+10FFFF and surrogates, e.g. ED A0 80 decodes to 0xD800.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

}  // namespace veloris::fuzz
