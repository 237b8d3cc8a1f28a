/*
 * Builds a tree of PdfValue nodes from the lexer's tokens. parse takes one token from
 * lex::nextValue, decodes names, strings and numbers, and recurses into arrays and dictionaries
 * with a depth counter and a shared tooDeep flag. Each node keeps its begin_ and end_ offsets in
 * the source text. A dictionary holds keys_, keyBegins_ and items_ as parallel vectors in file
 * order. The accessors return a value only for the matching type, and shift moves every stored
 * offset of a subtree.
 */
#include "pdf/syntax/PdfValue.h"

#include <charconv>
#include <cstdlib>

namespace Norvik::veloris {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<double> realOf(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used, so "1.2.3" and "--4" give none.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<bool> PdfValue::boolean() const {
    if (type_ != Type::Boolean) return std::nullopt;
    // parse stores a boolean in integer_ as 1 or 0.
    return integer_ != 0;
}

std::optional<long long> PdfValue::integer() const {
    if (type_ == Type::Integer) return integer_;
    // A real is truncated toward zero (2.9 gives 2, -2.9 gives -2). The bounds lie just inside the
    // long long range, so 1e19 gives none.
    if (type_ == Type::Real && real_ > -9.2e18 && real_ < 9.2e18) return static_cast<long long>(real_);
    return std::nullopt;
}

std::optional<double> PdfValue::number() const {
    if (type_ == Type::Integer) return static_cast<double>(integer_);
    if (type_ == Type::Real) return real_;
    return std::nullopt;
}

std::optional<std::string_view> PdfValue::name() const {
    if (type_ != Type::Name && type_ != Type::Keyword) return std::nullopt;
    // A keyword's text is returned as well, so a word such as "obj" can be read through this
    // accessor.
    return std::string_view(text_);
}

std::optional<std::string_view> PdfValue::string() const {
    if (type_ != Type::String) return std::nullopt;
    // These are the bytes after escapes or hex digits are decoded, not necessarily UTF-8.
    return std::string_view(text_);
}

std::optional<lex::Reference> PdfValue::reference() const {
    if (type_ != Type::Reference) return std::nullopt;
    return reference_;
}

const PdfValue* PdfValue::get(std::string_view key) const {
    if (type_ != Type::Dictionary) return nullptr;
    const std::string wanted = lex::keyText(key);
    // A linear search in file order, so a repeated key finds its first entry.
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == wanted) return &items_[i];
    return nullptr;
}

std::optional<std::pair<std::size_t, std::size_t>> PdfValue::keySpan(std::string_view key) const {
    if (type_ != Type::Dictionary) return std::nullopt;
    const std::string wanted = lex::keyText(key);
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == wanted) return std::pair{keyBegins_[i], items_[i].begin_};
    return std::nullopt;
}

void PdfValue::shift(std::ptrdiff_t delta) {
    // Adds delta to every stored offset, nested values included, so the tree keeps matching a text
    // in which bytes were inserted or removed before it. The result must stay non-negative.
    begin_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(begin_) + delta);
    end_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(end_) + delta);
    for (std::size_t& key : keyBegins_) key = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(key) + delta);
    for (PdfValue& item : items_) item.shift(delta);
}

std::string literalStringBytes(std::string_view token) {
    std::string out;
    if (token.size() < 2) return out;
    // The token includes both parentheses, which are dropped here.
    const std::string_view body = token.substr(1, token.size() - 2);
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r') {
            // An end of line inside a string is read as one line feed.
            out.push_back('\n');
            // A carriage return and line feed pair gives a single line feed.
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
            continue;
        }
        // A backslash that is the last byte of the body is dropped.
        if (c != '\\' || i + 1 >= body.size()) {
            if (c != '\\') out.push_back(c);
            continue;
        }
        const char e = body[++i];
        switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            // A backslash before an end of line gives no byte at all.
            case '\r':  // a line continuation
                if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // Takes up to three octal digits: "\12" gives 10, and "\1234" gives 83
                    // followed by "4".
                    for (int digits = 1; digits < 3 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7';
                         ++digits)
                        value = value * 8 + (body[++i] - '0');
                    // Masked to one byte, so "\777" (511) gives 255.
                    out.push_back(static_cast<char>(value & 0xFF));
                } else {
                    out.push_back(e);  // \( \) \\ and an unknown escape: the byte itself
                }
        }
    }
    return out;
}

std::string hexStringBytes(std::string_view token) {
    std::string out;
    int high = -1;
    for (char c : token.substr(1, token.size() >= 2 ? token.size() - 2 : 0)) {
        const int digit = hexDigitValue(c);
        // Any byte that is not a hex digit is ignored.
        if (digit < 0) continue;  // white space (anything else makes no digit either)
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    // With an odd count, the last digit becomes the high half: "<ABC>" gives AB C0.
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    return out;
}

std::optional<PdfValue> parseValue(std::string_view text, std::size_t p, std::size_t end, int depth) {
    bool tooDeep = false;
    auto value = PdfValue::parse(text, p, end, depth, tooDeep);
    // Exceeding the depth limit anywhere gives no value at all rather than a partial tree.
    if (tooDeep) return std::nullopt;
    return value;
}

// tooDeep is set once nesting passes the limit; every level then gives up.
std::optional<PdfValue> PdfValue::parse(std::string_view text, std::size_t p, std::size_t end, int depth,
                                        bool& tooDeep) {
    auto token = lex::nextValue(text, p, end);
    if (!token) return std::nullopt;
    // The limit is checked before recursing; scalars are allowed at any depth.
    if ((token->kind == lex::Kind::Array || token->kind == lex::Kind::Dictionary) && depth >= maxNesting) {
        tooDeep = true;
        return std::nullopt;
    }
    PdfValue value;
    // The offsets span the whole token, so keySpan and shift can work on the source text.
    value.begin_ = token->begin;
    value.end_ = token->end;
    const std::string_view raw = token->text(text);
    switch (token->kind) {
        case lex::Kind::Name:
            value.type_ = PdfValue::Type::Name;
            value.text_ = lex::nameText(raw);
            break;
        case lex::Kind::LiteralString:
            value.type_ = PdfValue::Type::String;
            value.text_ = literalStringBytes(raw);
            break;
        case lex::Kind::HexString:
            value.type_ = PdfValue::Type::String;
            // hex_ records that the string was written in hex; text_ holds the same decoded bytes
            // either way.
            value.hex_ = true;
            value.text_ = hexStringBytes(raw);
            break;
        case lex::Kind::Reference: {
            auto ref = lex::referenceOf(text, *token);
            // Object or generation numbers outside int32 give no value.
            if (!ref) return std::nullopt;
            value.type_ = PdfValue::Type::Reference;
            value.reference_ = *ref;
            break;
        }
        case lex::Kind::Number:
            // Integer is tried first, so "3" is an Integer and "3.0" a Real.
            if (auto integer = lex::integerOf(text, *token)) {
                value.type_ = PdfValue::Type::Integer;
                value.integer_ = *integer;
            } else if (auto real = realOf(raw)) {
                value.type_ = PdfValue::Type::Real;
                value.real_ = *real;
            } else {
                // A malformed number ("1.2.3", "--4") is kept as a word.
                value.type_ = PdfValue::Type::Keyword;
                value.text_ = std::string(raw);
            }
            break;
        case lex::Kind::Keyword:
            if (raw == "null") {
                value.type_ = PdfValue::Type::Null;
            } else if (raw == "true" || raw == "false") {
                value.type_ = PdfValue::Type::Boolean;
                value.integer_ = raw == "true" ? 1 : 0;
            } else {
                value.type_ = PdfValue::Type::Keyword;
                value.text_ = std::string(raw);
            }
            break;
        case lex::Kind::Array: {
            value.type_ = PdfValue::Type::Array;
            // close is the index of "]". Items are parsed with close as their end, so nothing
            // reads past the array.
            const std::size_t close = token->end - 1;
            std::size_t at = lex::skipFiller(text, token->begin + 1, close);
            while (at < close) {
                auto item = parse(text, at, close, depth + 1, tooDeep);
                if (tooDeep) return std::nullopt;
                if (!item) {
                    // A byte that starts no value (a stray ">"): passed over,
                    // as readers do.
                    at = lex::skipFiller(text, at + 1, close);
                    continue;
                }
                at = lex::skipFiller(text, item->end_, close);
                value.items_.push_back(std::move(*item));
            }
            break;
        }
        case lex::Kind::Dictionary: {
            value.type_ = PdfValue::Type::Dictionary;
            // close is the first ">" of ">>".
            const std::size_t close = token->end - 2;
            std::size_t at = lex::skipFiller(text, token->begin + 2, close);
            while (at < close) {
                auto key = lex::nextValue(text, at, close);
                if (!key || key->kind != lex::Kind::Name) {
                    // Not a key: passed over (readers warn and go on).
                    at = lex::skipFiller(text, key ? key->end : at + 1, close);
                    continue;
                }
                // The value is whatever follows the key, so in "/Type /Page" it is the Name
                // "Page".
                auto item = parse(text, key->end, close, depth + 1, tooDeep);
                if (tooDeep) return std::nullopt;
                PdfValue entry;  // a key without a value ("/Key>>") stands for null
                // Without a value, the entry's span is empty at the key's end, so keySpan stops
                // there and scanning resumes right after the key.
                entry.begin_ = entry.end_ = key->end;
                if (item) entry = std::move(*item);
                // Keys are stored decoded, as get and keySpan compare them; keyBegins_ records the
                // offset of the key's "/".
                value.keys_.push_back(lex::nameText(key->text(text)));
                value.keyBegins_.push_back(key->begin);
                at = lex::skipFiller(text, entry.end_, close);
                value.items_.push_back(std::move(entry));
            }
            break;
        }
    }
    return value;
}

}  // namespace Norvik::veloris
