#pragma once
// A small lexer for PDF's object syntax (ISO 32000-1, 7.2 and 7.3): white
// space and comments, names with #xx escapes, literal strings with escapes
// and nested parentheses, hexadecimal strings, numbers, arrays, dictionaries
// and indirect references. It works on positions inside a text and never
// copies; the caller lexes only the dictionaries it actually queries.
//
// Every function takes an explicit end and never reads at or beyond it.
// Malformed input (an unclosed string, array or dictionary) gives no token.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Norvik::veloris::lex {

inline constexpr std::size_t npos = std::string_view::npos;

// White space (ISO 32000-1, Table 1) and delimiters (Table 2).
inline bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
inline bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// First position at or after p (before end) that is neither white space nor
// part of a comment.
std::size_t skipFiller(std::string_view text, std::size_t p, std::size_t end);

enum class Kind { Name, Number, LiteralString, HexString, Array, Dictionary, Reference, Keyword };

// One complete value: [begin, end) covers the whole of it (a whole array or
// dictionary with everything nested, "n g R" for a reference).
struct Token {
    Kind kind = Kind::Keyword;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view text(std::string_view whole) const { return whole.substr(begin, end - begin); }
};

// The value that starts at the first non-filler position at or after p.
// A number followed by a second unsigned number and "R" is one Reference
// token. None at the end of the text or for malformed input.
std::optional<Token> nextValue(std::string_view text, std::size_t p, std::size_t end);

// The bytes of a name token without its "/", #xx escapes decoded (7.3.5).
std::string nameText(std::string_view nameToken);

// Key normalised for comparison: a leading "/" removed, #xx decoded.
std::string keyText(std::string_view key);

// The value of key (with or without "/") among the top-level entries of the
// dictionary whose "<<" lies at open. None when the key is absent or the
// dictionary is malformed before the key is reached.
std::optional<Token> dictValue(std::string_view text, std::size_t open, std::size_t end, std::string_view key);

// The same, telling an absent key (wellFormed, no value) from a dictionary
// that cannot be read up to its end or up to the key.
struct Lookup {
    bool wellFormed = false;
    std::optional<Token> value;
    std::size_t close = npos;  // the ">>" of the dictionary when the key is absent
};
Lookup lookup(std::string_view text, std::size_t open, std::size_t end, std::string_view key);

// The "<<" of the first dictionary at or after p (filler skipped), npos when
// the next value is something else.
std::size_t dictionaryAt(std::string_view text, std::size_t p, std::size_t end);

struct Reference {
    std::int32_t number = 0;
    std::int32_t generation = 0;
};
// The object and generation numbers of a Reference token.
std::optional<Reference> referenceOf(std::string_view text, const Token& token);
// The value of a Number token that is an integer within 64 bits.
std::optional<long long> integerOf(std::string_view text, const Token& token);

}  // namespace Norvik::veloris::lex
