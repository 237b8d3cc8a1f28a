#pragma once
// Texts of the signature (signer, location, reason, field title) written as
// PDF text strings inside literal strings (ISO 32000-1, 7.3.4.2 and 7.9.2.2).

#include <string>
#include <string_view>

namespace Norvik::veloris {

// The bytes to put between "(" and ")" so that a reader decodes exactly the
// UTF-8 text given. Plain ASCII stays as it is; text that PDFDocEncoding can
// represent is written in it, any other text as UTF-16BE with a byte order
// mark. "(", ")" and "\" are escaped with a backslash, and so is a carriage
// return (an unescaped one would be read as a line feed). Bytes that are not
// valid UTF-8 are taken as U+FFFD.
std::string pdfLiteralText(std::string_view utf8);

// True when the text has to be written as UTF-16BE (PDFDocEncoding cannot
// represent it); false for ASCII.
bool needsUnicode(std::string_view utf8);

// The UTF-8 text of the bytes of a PDF text string (a field's name, a
// signer's /Name): UTF-16BE after its byte order mark, UTF-8 after its own
// (PDF 2.0), else PDFDocEncoding. Undefined bytes and broken sequences
// become U+FFFD.
std::string utf8FromPdfText(std::string_view bytes);

}  // namespace Norvik::veloris
