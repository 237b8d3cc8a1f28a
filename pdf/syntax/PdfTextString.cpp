/*
 * Converts between UTF-8 and the bytes of PDF text strings. Writing decodes the UTF-8 to code
 * points, tries PDFDocEncoding, falls back to UTF-16BE with a byte order mark, and then escapes
 * the bytes for a literal string. Reading picks UTF-16BE, UTF-8 or PDFDocEncoding by the leading
 * byte order mark and always yields valid UTF-8. The pdfDocSpecials table serves both directions.
 */
#include "pdf/syntax/PdfTextString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Norvik::veloris {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// UTF-8 to code points; malformed, overlong or surrogate sequences become
// U+FFFD one byte at a time.
std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    // A text never has more code points than bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int follow = 0;  // continuation bytes
        char32_t cp = 0;
        char32_t minimum = 0;  // smallest code point of this length (no overlong forms)
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The lead byte fixes the length and its payload bits: "\xC3\xA9" gives 0x03, then (0x03
        // << 6) | 0x29 = 0xE9.
        if ((lead & 0xE0) == 0xC0) {
            follow = 1;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            follow = 3;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead of 0xF8 or above, gives one U+FFFD.
            out.push_back(replacementCharacter);
            ++i;
            continue;
        }
        // All continuation bytes must lie before the end of the text.
        bool ok = i + static_cast<std::size_t>(follow) < text.size();
        for (int k = 1; ok && k <= follow; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // An overlong "\xC0\x80" yields 0, which is below its minimum of 0x80.
        if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(replacementCharacter);
            // Only one byte is consumed, so the following bytes are read again as leads:
            // "\xC0\x80" gives two U+FFFD.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(follow) + 1;
    }
    return out;
}

// PDFDocEncoding bytes 0x80 to 0xA0 whose characters differ from Latin-1
// (ISO 32000-1, Annex D.2); 0x9F is undefined.
constexpr std::array<std::pair<char32_t, unsigned char>, 32> pdfDocSpecials{{
    {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83}, {0x2014, 0x84}, {0x2013, 0x85},
    {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89}, {0x2212, 0x8A}, {0x2030, 0x8B},
    {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F}, {0x2019, 0x90}, {0x201A, 0x91},
    {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95}, {0x0152, 0x96}, {0x0160, 0x97},
    {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B}, {0x0153, 0x9C}, {0x0161, 0x9D},
    {0x017E, 0x9E}, {0x20AC, 0xA0},
}};

std::optional<unsigned char> pdfDocByte(char32_t cp) {
    // Tab, line feed and carriage return are the only control characters kept.
    if (cp == '\t' || cp == '\n' || cp == '\r') return static_cast<unsigned char>(cp);
    if (cp >= 0x20 && cp <= 0x7E) return static_cast<unsigned char>(cp);
    // Latin-1 letters and signs keep their byte; 0xAD is undefined.
    if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD) return static_cast<unsigned char>(cp);
    // The euro sign U+20AC, for example, becomes 0xA0.
    for (const auto& [character, byte] : pdfDocSpecials) {
        if (character == cp) return byte;
    }
    // None, for example, for U+00A0, U+00AD, other control characters or CJK text; the caller then
    // falls back to UTF-16BE.
    return std::nullopt;
}

void appendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '(':
        case ')':
        case '\\': out += '\\'; out += static_cast<char>(byte); break;
        case '\r': out += "\\r"; break;
        // Every other byte is written raw, line feeds and bytes above 0x7F included.
        default: out += static_cast<char>(byte);
    }
}

// The text in PDFDocEncoding; none when a character has no byte there or
// the bytes would begin like a UTF-16 or UTF-8 byte order mark.
std::optional<std::string> pdfDocText(const std::vector<char32_t>& text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (char32_t cp : text) {
        auto byte = pdfDocByte(cp);
        if (!byte) return std::nullopt;
        encoded += static_cast<char>(*byte);
    }
    // The text "þÿ" (U+00FE U+00FF) encodes to FE FF, which a reader would take for UTF-16BE.
    if (encoded.starts_with("\xFE\xFF") || encoded.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    return encoded;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Callers pass at most 0x10FFFF: U+00E9 becomes C3 A9.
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

char32_t pdfDocCharacter(unsigned char byte) {
    // The accents at 0x18 to 0x1F (Annex D.2).
    static constexpr std::array<char32_t, 8> accents{0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    if (byte >= 0x18 && byte <= 0x1F) return accents[byte - 0x18];
    // The other control bytes and 0x7F have no character.
    if (byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte <= 0x7E)) return byte;
    // 0xA1 to 0xFF, except 0xAD, keep their Latin-1 code point, matching pdfDocByte.
    if (byte > 0xA0 && byte != 0xAD) return byte;
    for (const auto& [character, code] : pdfDocSpecials) {
        if (code == byte) return character;
    }
    // 0x7F, the remaining control bytes, 0x9F and 0xAD end here.
    return replacementCharacter;
}

std::string utf8FromUtf16(std::string_view units) {
    std::string out;
    std::size_t i = 0;
    const auto unitAt = [&units](std::size_t at) {
        // Big-endian: the first byte is the high half of the unit.
        return static_cast<char32_t>((static_cast<unsigned char>(units[at]) << 8) | static_cast<unsigned char>(units[at + 1]));
    };
    while (i + 1 < units.size()) {
        const char32_t unit = unitAt(i);
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
            const char32_t low = unitAt(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate becomes U+FFFD. When a high surrogate is not followed by a low one,
        // only the high one is replaced, and the next unit is read on the next pass.
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? replacementCharacter : unit);
    }
    if (i < units.size()) appendUtf8(out, replacementCharacter);  // half a code unit
    return out;
}

}  // namespace

std::string utf8FromPdfText(std::string_view bytes) {
    // The byte order mark is stripped before decoding.
    if (bytes.starts_with("\xFE\xFF")) return utf8FromUtf16(bytes.substr(2));
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        // Re-encoded, so that invalid sequences cannot reach the caller.
        std::string out;
        for (char32_t cp : decodeUtf8(bytes.substr(3))) appendUtf8(out, cp);
        return out;
    }
    std::string out;
    out.reserve(bytes.size());
    // Each byte maps to exactly one code point.
    for (char c : bytes) appendUtf8(out, pdfDocCharacter(static_cast<unsigned char>(c)));
    return out;
}

// This is also true for PDFDocEncoding text whose bytes would begin like a byte order mark.
bool needsUnicode(std::string_view utf8) { return !pdfDocText(decodeUtf8(utf8)); }

std::string pdfLiteralText(std::string_view utf8) {
    const std::vector<char32_t> text = decodeUtf8(utf8);
    std::string encoded;
    // PDFDocEncoding comes first, so ASCII comes out byte for byte.
    if (auto pdfDoc = pdfDocText(text)) {
        encoded = std::move(*pdfDoc);
    } else {
        encoded.assign("\xFE\xFF");
        for (char32_t cp : text) {
            auto unit = [&encoded](char32_t u) {
                encoded += static_cast<char>((u >> 8) & 0xFF);
                encoded += static_cast<char>(u & 0xFF);
            };
            // U+1F600 gives v = 0xF600, and so the units D83D and DE00.
            if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                unit(0xD800 + (v >> 10));
                unit(0xDC00 + (v & 0x3FF));
            } else {
                // decodeUtf8 never yields surrogates, so any other code point fits one unit.
                unit(cp);
            }
        }
    }
    std::string out;
    // The extra eighth is only capacity for escapes.
    out.reserve(encoded.size() + encoded.size() / 8);
    // Escaping runs after encoding, so UTF-16 bytes that equal "(", ")", "\" or a carriage return
    // are escaped too.
    for (char c : encoded) appendEscaped(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace Norvik::veloris
