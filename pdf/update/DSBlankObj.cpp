#include "pdf/update/DSBlankObj.h"

namespace Norvik::veloris::vlpdf {

namespace {
// The 11 stream bytes are "% DSBlank" CR LF; the LF after them is the
// end-of-line before "endstream" (ISO 32000-1, 7.3.8.1).
constexpr const char* blankBody =
    "<</Subtype /Form /Length 11 /Matrix [1.0 0.0 0.0 1.0 0.0 0.0] /Resources"
    "<</ProcSet [/PDF] >>/Type /XObject /BBox [0.0 0.0 100.0 100.0] /FormType 1>>stream\r\n"
    "% DSBlank\r\n"
    "\n"
    "endstream\r\n";
}  // namespace

DSBlankObj::DSBlankObj(int number) : PdfObject(blankBody, number, 0) {}

}  // namespace Norvik::veloris::vlpdf
