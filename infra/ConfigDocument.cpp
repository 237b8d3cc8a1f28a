/*
 * Turns settings text into an ordered list of keys, each a path of name components with named,
 * typed values, and writes that list back as text. ConfigDocument::parse reads line by line and
 * tracks the current section. Each value line goes through unescape and parseValue, then lands in
 * its section's key via findOrAddKey and setValue. serialize walks the same list, using escape and
 * formatValue so that parse reads the same bytes back. Paths and value names match with ASCII case
 * folding throughout, so differently cased spellings are one entry.
 */
#include "infra/ConfigDocument.h"

#include "infra/Hex.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace Norvik {

namespace {

// Which part of a line a text is written into; each part needs a different set of bytes escaped.
enum class Field { Name, Component, Value };

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares case-folded bytes as unsigned, so "a" sorts before "B", and bytes above 0x7f sort after
// all ASCII.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) {
                                            return static_cast<unsigned char>(lower(x)) <
                                                   static_cast<unsigned char>(lower(y));
                                        });
}

bool samePath(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!equalsNoCase(a[i], b[i])) return false;
    }
    return true;
}

// True when path begins with prefix (component-wise).
bool startsWithPath(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    if (path.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (!equalsNoCase(path[i], prefix[i])) return false;
    }
    return true;
}

// Decides whether byte i of an n-byte text must become %XX. '%' is always escaped, so unescape
// never misreads a literal percent. Control bytes include tab, which trim would otherwise strip.
bool needsEscape(unsigned char c, size_t i, size_t n, Field field) {
    if (c == '%' || c < 0x20 || c == 0x7f) return true;
    const bool first = i == 0;
    const bool last = i + 1 == n;
    switch (field) {
        case Field::Name:
            if (c == '=') return true;
            // Names are trimmed when parsed, so edge spaces would vanish. '=' must go because
            // parse splits the line at the first '='.
            if (c == ' ') return first || last;
            // parse tests only a line's first character for headers and comments, so these bytes
            // are harmless later in a name.
            return first && (c == '[' || c == ';' || c == '#');
        case Field::Component:
            // Backslash separates components in parseHeader and ']' ends the header, so both are
            // escaped anywhere in a component.
            if (c == ']' || c == '\\') return true;
            return c == ' ' && (first || last);
        case Field::Value:
            // parse trims the whole right-hand side, which would eat a trailing space. The string
            // payload's start is not trimmed, so leading spaces stay raw.
            return c == ' ' && last;
    }
    return false;
}

std::string escape(std::string_view text, Field field) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (needsEscape(c, i, text.size(), field)) {
            out += '%';
            out += hexDigit(c >> 4);
            out += hexDigit(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Two hexadecimal digits as an octet; none unless both are digits.
std::optional<std::uint8_t> octetOf(char high, char low) {
    const std::optional<int> hi = hexValue(high);
    const std::optional<int> lo = hexValue(low);
    if (!hi || !lo) return std::nullopt;
    return static_cast<std::uint8_t>(*hi * 16 + *lo);
}

// Every '%' must be followed by two hex digits, otherwise the whole text is rejected. For example,
// "ab%4" fails because i+2 reaches the end, while "%41" yields the single byte 0x41.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const std::optional<std::uint8_t> octet = octetOf(text[i + 1], text[i + 2]);
        if (!octet) return std::nullopt;
        out += static_cast<char>(*octet);
        i += 2;
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Little-endian: 0x12345678 becomes 78 56 34 12, and -1 becomes four 0xff bytes.
std::vector<std::uint8_t> wordBytes(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Missing high bytes stay zero, so data {0x2a} gives 42.
std::uint32_t wordOf(const std::vector<std::uint8_t>& data) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= std::uint32_t{data[i]} << (8 * i);
    return v;
}

// Builds a value from the type word and the payload after the first ':'. The caller fills in the
// name. An unknown type or bad payload yields nothing, and parse counts the line as skipped.
std::optional<ConfigValue> parseValue(std::string_view typeWord, std::string_view payload) {
    ConfigValue value;
    typeWord = trim(typeWord);
    if (equalsNoCase(typeWord, "string")) {
        // String payloads are not trimmed, so spaces right after "string:" belong to the value.
        auto text = unescape(payload);
        if (!text) return std::nullopt;
        value.type = ConfigValueType::String;
        value.data.assign(text->begin(), text->end());
        value.data.push_back(0);
        return value;
    }
    payload = trim(payload);
    if (equalsNoCase(typeWord, "integer")) {
        std::int32_t n = 0;
        const char* end = payload.data() + payload.size();
        // from_chars takes a leading '-' but no '+', and rejects values outside int32. So "42"
        // becomes 2a 00 00 00, while "3000000000" fails, and so does "4x" because ptr stops short
        // of end.
        const auto [ptr, ec] = std::from_chars(payload.data(), end, n);
        if (payload.empty() || ec != std::errc() || ptr != end) return std::nullopt;
        value.type = ConfigValueType::Integer;
        value.data = wordBytes(static_cast<std::uint32_t>(n));
        return value;
    }
    if (equalsNoCase(typeWord, "boolean")) {
        bool flag;
        // Accepts true and false in any case, plus 1 and 0; an empty payload fails.
        if (equalsNoCase(payload, "true") || payload == "1") {
            flag = true;
        } else if (equalsNoCase(payload, "false") || payload == "0") {
            flag = false;
        } else {
            return std::nullopt;
        }
        value.type = ConfigValueType::Boolean;
        value.data = wordBytes(flag ? 1 : 0);
        return value;
    }
    if (equalsNoCase(typeWord, "binary")) {
        // "00ff10" gives three bytes; an odd length or a non-hex digit rejects the line, and an
        // empty payload gives empty data.
        if (payload.size() % 2 != 0) return std::nullopt;
        value.type = ConfigValueType::Binary;
        for (size_t i = 0; i < payload.size(); i += 2) {
            const std::optional<std::uint8_t> octet = octetOf(payload[i], payload[i + 1]);
            if (!octet) return std::nullopt;
            value.data.push_back(*octet);
        }
        return value;
    }
    return std::nullopt;
}

std::string formatValue(const ConfigValue& value) {
    std::string line = escape(value.name, Field::Name) + " = ";
    switch (value.type) {
        case ConfigValueType::Integer:
            line += "integer:" + std::to_string(static_cast<std::int32_t>(wordOf(value.data)));
            break;
        case ConfigValueType::Boolean:
            // Only the lowest byte decides, so data 00 01 00 00 is written as false.
            line += (wordOf(value.data) & 0xff) != 0 ? "boolean:true" : "boolean:false";
            break;
        case ConfigValueType::String: {
            std::string_view text(reinterpret_cast<const char*>(value.data.data()), value.data.size());
            // One trailing NUL is dropped because parseValue appends it again; any earlier NUL is
            // a control byte and gets escaped.
            if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
            line += "string:" + escape(text, Field::Value);
            break;
        }
        case ConfigValueType::Binary:
            line += "binary:" + hexEncode(value.data, HexCase::lower);
            break;
    }
    return line + "\n";
}

// "[A\B]" -> {"A", "B"}; "[]" is the application's key.
std::optional<std::vector<std::string>> parseHeader(std::string_view inner) {
    std::vector<std::string> path;
    if (trim(inner).empty()) return path;
    size_t start = 0;
    // After a trailing backslash, start equals inner.size() and yields one more, empty component.
    // So "A\" and "A\\B" are rejected rather than shortened.
    while (start <= inner.size()) {
        size_t end = inner.find('\\', start);
        if (end == std::string_view::npos) end = inner.size();
        auto component = unescape(trim(inner.substr(start, end - start)));
        if (!component || component->empty()) return std::nullopt;
        path.push_back(std::move(*component));
        start = end + 1;
    }
    return path;
}

}  // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::vector<std::string> splitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        // Unlike parseHeader, empty components are dropped here, so "\A\B\" gives {"A","B"} and an
        // empty text gives the root path.
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

ConfigDocument ConfigDocument::parse(std::string_view text) {
    ConfigDocument doc;
    // A parsed document always has its application key, even from empty text; keyExists relies on
    // this for the empty path.
    doc.rootExists = true;
    // Lines before any header belong to the empty path. A nullopt section means the last header
    // was unreadable.
    std::optional<std::vector<std::string>> section = std::vector<std::string>{};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;

        if (line.front() == '[') {
            // A bad header sets the section to nullopt, so its values are dropped instead of being
            // filed under the previous section.
            section = line.size() >= 2 && line.back() == ']'
                          ? parseHeader(line.substr(1, line.size() - 2))
                          : std::nullopt;
            if (section) {
                doc.findOrAddKey(*section);
            } else {
                ++doc.skippedLines_;
            }
            continue;
        }

        const size_t eq = line.find('=');
        // The type ':' is searched for only after '=', so a colon inside the name doesn't count;
        // lines lacking either are skipped.
        const size_t colon = eq == std::string_view::npos ? eq : line.find(':', eq + 1);
        if (!section || colon == std::string_view::npos) {
            ++doc.skippedLines_;
            continue;
        }
        auto name = unescape(trim(line.substr(0, eq)));
        const std::string_view rhs = trim(line.substr(eq + 1));
        const size_t typeEnd = rhs.find(':');
        auto value = parseValue(rhs.substr(0, typeEnd), rhs.substr(typeEnd + 1));
        if (!name || !value) {
            ++doc.skippedLines_;
            continue;
        }
        value->name = std::move(*name);
        // A repeated name in one section replaces the earlier value but keeps the first spelling's
        // case.
        setValue(doc.findOrAddKey(*section), std::move(*value));
    }
    return doc;
}

std::string ConfigDocument::serialize(const std::string& applicationName) const {
    std::string text = "; Settings of " + (applicationName.empty() ? std::string("Norvik GmbH") : applicationName) +
                       ", rewritten by the program on every change.\n"
                       "; Values before the first [section] belong to the application itself;\n"
                       "; special characters are written as %XX.\n";
    // Root values come first and have no header, because parse files lines before the first header
    // under the empty path.
    if (const ConfigKey* root = findKey({})) {
        for (const ConfigValue& v : root->values) text += formatValue(v);
    }
    for (const ConfigKey& key : keys_) {
        if (key.path.empty()) continue;
        text += "\n[";
        for (size_t i = 0; i < key.path.size(); ++i) {
            if (i > 0) text += '\\';
            text += escape(key.path[i], Field::Component);
        }
        text += "]\n";
        for (const ConfigValue& v : key.values) text += formatValue(v);
    }
    return text;
}

bool ConfigDocument::keyExists(const std::vector<std::string>& path) const {
    // Deeper keys make a path exist: with only [A\B] stored, {"A"} exists although findKey({"A"})
    // returns null.
    if (path.empty()) return rootExists || !keys_.empty();
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const ConfigKey& k) { return startsWithPath(k.path, path); });
}

const ConfigKey* ConfigDocument::findKey(const std::vector<std::string>& path) const {
    for (const ConfigKey& k : keys_) {
        if (samePath(k.path, path)) return &k;
    }
    return nullptr;
}

ConfigKey& ConfigDocument::findOrAddKey(const std::vector<std::string>& path) {
    for (ConfigKey& k : keys_) {
        if (samePath(k.path, path)) return k;
    }
    // push_back may move the stored keys, so references from earlier findKey or findOrAddKey calls
    // must not be held across this call.
    keys_.push_back(ConfigKey{path, {}});
    return keys_.back();
}

bool ConfigDocument::hasSubKeys(const std::vector<std::string>& path) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const ConfigKey& k) {
        return k.path.size() > path.size() && startsWithPath(k.path, path);
    });
}

std::vector<std::string> ConfigDocument::subKeyNames(const std::vector<std::string>& path) const {
    std::vector<std::string> names;
    for (const ConfigKey& k : keys_) {
        // Example under the root with keys [b\x], [A] and [a\y]: the loop collects "b" and "A",
        // drops "a" as a duplicate of "A", and the sort gives "A", "b".
        if (k.path.size() <= path.size() || !startsWithPath(k.path, path)) continue;
        const std::string& child = k.path[path.size()];
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& n) { return equalsNoCase(n, child); });
        if (!known) names.push_back(child);
    }
    // Registry keys enumerate in case-insensitive order.
    std::stable_sort(names.begin(), names.end(), lessNoCase);
    return names;
}

void ConfigDocument::removeKey(const std::vector<std::string>& path) {
    // Only the exact path is removed; deeper keys stay, so the path can still exist through them.
    std::erase_if(keys_, [&](const ConfigKey& k) { return samePath(k.path, path); });
}

const ConfigValue* ConfigDocument::findValue(const ConfigKey& key, std::string_view name) {
    for (const ConfigValue& v : key.values) {
        if (equalsNoCase(v.name, name)) return &v;
    }
    return nullptr;
}

void ConfigDocument::setValue(ConfigKey& key, ConfigValue value) {
    for (ConfigValue& v : key.values) {
        if (equalsNoCase(v.name, value.name)) {
            v.type = value.type;  // the stored name keeps its case
            v.data = std::move(value.data);
            return;
        }
    }
    key.values.push_back(std::move(value));
}

bool ConfigDocument::removeValue(ConfigKey& key, std::string_view name) {
    const auto before = key.values.size();
    std::erase_if(key.values, [&](const ConfigValue& v) { return equalsNoCase(v.name, name); });
    return key.values.size() != before;
}

}  // namespace Norvik
