#pragma once
// What a PDF reader makes of a literal string holding a text string: the
// escapes and line ends of the literal undone, then the bytes read as
// UTF-16BE (with its byte order mark) or PDFDocEncoding, given as UTF-8.
// The other half of the text-string round trip the fuzzer checks.

#include <optional>
#include <string>
#include <string_view>

namespace veloris::fuzz {

// The bytes of a literal string whose text (without the outer parentheses)
// is given. None when the text is no valid literal body (an unbalanced
// parenthesis, a backslash at the very end).
std::optional<std::string> literalBytes(std::string_view body);

// The text string's characters as UTF-8; none for an odd UTF-16 length,
// a lone surrogate or a byte PDFDocEncoding leaves undefined.
std::optional<std::string> textStringUtf8(std::string_view bytes);

// True for well-formed UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view text);

}  // namespace veloris::fuzz
