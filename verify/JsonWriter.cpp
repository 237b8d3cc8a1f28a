/*
 * Builds indented JSON text piece by piece. jsonString turns arbitrary bytes into a quoted
 * literal: it copies well-formed UTF-8 sequences unchanged and replaces each ill-formed byte with
 * U+FFFD. JsonWriter appends tokens to out_, and every call that starts a value first goes through
 * beforeValue. beforeValue uses the empty_ stack, one flag per open container, to decide on a
 * comma and a new line, and afterKey_ to keep a value on its key's line. close reads and pops the
 * top of empty_, so each endObject or endArray needs a container still open.
 */
#include "verify/JsonWriter.h"

#include <array>
#include <cstdio>

namespace Norvik::veloris::verify {

namespace {

// Length of the well-formed UTF-8 sequence at text[at] (RFC 3629 table 3),
// 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    // Reading bytes as unsigned keeps the comparisons with 0x80 and above correct whether char is
    // signed or not.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // Bounds for the second byte only; they start as the plain continuation range and are narrowed
    // for the leads E0, ED, F0 and F4.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    // Leads C0 and C1 could only start overlong two-byte forms, and 80..BF, F5..FF never start a
    // sequence, so all of them fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The caller keeps at below size, so the subtraction cannot wrap; a sequence cut off by the
    // end is rejected, e.g. E2 82 at the last two bytes gives 3 > 2 and returns 0.
    if (length > text.size() - at) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        // Only byte 1 uses the narrowed range: E0 80 80 fails because 80 < A0, while E0 A0 80
        // passes.
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return 0;
    }
    return length;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        // On an ill-formed byte only that one byte is replaced and scanning resumes at the next,
        // so C3 followed by '(' becomes U+FFFD then '('.
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            ++at;
            continue;
        }
        // Multi-byte sequences are copied as they are; they are code points above U+007F, which
        // JSON strings may hold unescaped.
        if (length > 1) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        ++at;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                std::array<char, 8> escaped{};
                std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
                out += escaped.data();
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void JsonWriter::newLine() {
    out_ += '\n';
    // Indentation is two spaces per open container, so the depth is empty_.size().
    out_.append(2 * empty_.size(), ' ');
}

void JsonWriter::beforeValue() {
    // A value right after key() stays on the key's line; key() already wrote the comma and new
    // line.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // A top-level value needs no comma or new line.
    if (empty_.empty()) return;
    // Comma before every item but the first of its container; e.g. beginObject, member("a", 1),
    // endObject yields "{", new line, two spaces, "a": 1, new line, "}".
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    newLine();
}

void JsonWriter::close(char bracket) {
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    // An empty container closes on its own line as {} or []; otherwise the bracket goes on a new
    // line at the parent's indentation, because the flag is popped before newLine runs.
    if (!wasEmpty) newLine();
    out_ += bracket;
}

void JsonWriter::beginObject() {
    beforeValue();
    out_ += '{';
    empty_.push_back(true);
}

void JsonWriter::endObject() { close('}'); }

void JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    empty_.push_back(true);
}

void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(std::string_view name) {
    beforeValue();
    out_ += jsonString(name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    out_ += jsonString(text);
}

void JsonWriter::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
}

void JsonWriter::value(long long number) {
    beforeValue();
    out_ += std::to_string(number);
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

}  // namespace Norvik::veloris::verify
