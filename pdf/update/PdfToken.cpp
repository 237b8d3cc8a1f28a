/*
 * Builds a generated object's text from its number, generation and body. length() adds the sizes
 * of the header, the body and "endobj" CR LF, so callers can reserve room without building the
 * string.
 */
#include "pdf/update/PdfToken.h"

#include "pdf/syntax/NumberText.h"

namespace Norvik::veloris::vlpdf {

namespace {
constexpr std::string_view trailer = "endobj\r\n";
}

std::string PdfObject::header() const { return intText(number_) + " " + intText(generation_) + " obj\r\n"; }

std::string PdfObject::toString() const { return header() + body_ + std::string(trailer); }

std::size_t PdfObject::length() const { return header().size() + body_.size() + trailer.size(); }

}  // namespace Norvik::veloris::vlpdf
