#pragma once
// PDF values as typed objects (ISO 32000-1, 7.3): null, booleans, integers,
// reals, names, strings, arrays, dictionaries and indirect references, read
// through the lexer from a text. Every value remembers the span of the text
// it was read from, so a caller that rewrites an object can splice into its
// original bytes (the signature update keeps everything it does not change).
//
// Values do not follow references; the document model resolves them
// (document/rawPdf.h). Names and strings are decoded (#xx escapes, string
// escapes, hexadecimal digits).

#include "pdf/syntax/PdfLexer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

class PdfValue {
public:
    enum class Type { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference, Keyword };

    // Arrays and dictionaries nested deeper than this are not read: no real
    // document comes near it, and a crafted one must not exhaust the stack.
    static constexpr int maxNesting = 256;

    Type type() const { return type_; }
    bool is(Type type) const { return type_ == type; }
    bool isNumber() const { return type_ == Type::Integer || type_ == Type::Real; }

    // [begin, end) of the value in the text it was read from.
    std::size_t begin() const { return begin_; }
    std::size_t end() const { return end_; }
    std::string_view textIn(std::string_view whole) const { return whole.substr(begin_, end_ - begin_); }

    std::optional<bool> boolean() const;
    // Integers, and the integer part of a real (as "%d" reads "12.5").
    std::optional<long long> integer() const;
    std::optional<double> number() const;
    // Name without "/" with #xx decoded; the bytes of a string; the word of
    // a keyword.
    std::optional<std::string_view> name() const;
    std::optional<std::string_view> string() const;
    bool isHexString() const { return hex_; }
    std::optional<lex::Reference> reference() const;

    // Elements of an array (empty for other types).
    const std::vector<PdfValue>& items() const { return items_; }
    // Keys (decoded, without "/") and values of a dictionary, in file order.
    const std::vector<std::string>& keys() const { return keys_; }
    // The first entry of a dictionary with the key (with or without "/");
    // nullptr when there is none or this is no dictionary.
    const PdfValue* get(std::string_view key) const;
    // [begin, end) of the key's name token, for entries found by get().
    std::optional<std::pair<std::size_t, std::size_t>> keySpan(std::string_view key) const;

    static PdfValue null() { return PdfValue(); }

    // Moves every span by delta (the value was read from a text that starts
    // delta bytes before the one it is kept with).
    void shift(std::ptrdiff_t delta);

private:
    friend std::optional<PdfValue> parseValue(std::string_view, std::size_t, std::size_t, int);
    static std::optional<PdfValue> parse(std::string_view text, std::size_t p, std::size_t end, int depth,
                                         bool& tooDeep);

    Type type_ = Type::Null;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool hex_ = false;
    long long integer_ = 0;
    double real_ = 0;
    std::string text_;  // name, string or keyword
    lex::Reference reference_{};
    std::vector<PdfValue> items_;       // array elements, dictionary values
    std::vector<std::string> keys_;     // dictionary keys
    std::vector<std::size_t> keyBegins_;  // where each key's "/" stands
};

// The value that starts at the first non-filler byte at or after p (before
// end); none for malformed input or nesting deeper than maxNesting.
std::optional<PdfValue> parseValue(std::string_view text, std::size_t p, std::size_t end, int depth = 0);

// The bytes a literal string token stands for, "(" and ")" included in the
// token (ISO 32000-1, 7.3.4.2: escapes, octal codes, line continuations).
std::string literalStringBytes(std::string_view token);
// The bytes of a hexadecimal string token "<...>" (7.3.4.3; an odd last
// digit counts as followed by 0).
std::string hexStringBytes(std::string_view token);

}  // namespace Norvik::veloris
