// Signature texts (signer, location, reason) into PDF literal strings: the
// lexer must see exactly one string, and a reader must decode the text the
// user typed, for every valid UTF-8 input.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/PdfTextReader.h"
#include "pdf/syntax/PdfLexer.h"
#include "pdf/syntax/PdfTextString.h"

using namespace Norvik::veloris;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view utf8(reinterpret_cast<const char*>(data), size);
    const std::string literal = "(" + pdfLiteralText(utf8) + ")";
    (void)needsUnicode(utf8);

    const auto token = lex::nextValue(literal, 0, literal.size());
    if (!token || token->kind != lex::Kind::LiteralString || token->begin != 0 || token->end != literal.size())
        std::abort();

    const auto bytes = veloris::fuzz::literalBytes(std::string_view(literal).substr(1, literal.size() - 2));
    if (!bytes) std::abort();
    const auto decoded = veloris::fuzz::textStringUtf8(*bytes);
    if (!decoded) std::abort();
    if (veloris::fuzz::validUtf8(utf8) && *decoded != utf8) std::abort();
    return 0;
}
