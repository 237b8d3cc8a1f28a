/*
 * Turns a status code from the PDF signing engine into a fixed phrase followed by the code:
 * wordsFor chooses the phrase and describeEngineStatus appends the number.
 */
#include "cli/EngineStatusText.h"

#include "pdf/PdfStatus.h"

namespace Norvik::veloris::cli {

namespace {

// The five cross-reference-stream codes share one phrase; any code not listed falls to the generic
// default.
const char* wordsFor(int status) {
    switch (status) {
    case PDFMEMORY_ERROR: return "not enough memory to read the document";
    case PDFPARSE_ERROR: return "the PDF document cannot be parsed";
    case PDFFORMAT_ERROR: return "the file is not a well-formed PDF document";
    case PDFUPDATEFULL_ERROR: return "the signature update does not fit its buffer";
    case PDFOBJNUM_ERROR: return "the objects of the signature update cannot be numbered";
    case PDFENCRYPTED_ERROR: return "encrypted PDF documents cannot be signed";
    case PDFOFFSET_ERROR: return "the document is too large to be signed";
    case PDFHASH_ERROR: return "the document digest cannot be computed";
    case PDFPAGE_ERROR: return "the page for the signature does not exist";
    case PDFSIGNATURESIZE_ERROR: return "the signature does not fit the space reserved for it";
    case PDFSEAL_ERROR: return "the seal picture cannot be drawn";
    case PDFXREFSTREAM_ERROR:
    case PDFXREFINDEX_ERROR:
    case PDFPREDICTOR_ERROR:
    case PDFPNGPREDICTOR_ERROR:
    case PDFXREFDATA_ERROR: return "the cross-reference stream of the document cannot be read";
    case PDFXREFDAMAGED_ERROR:
        return "the cross-reference table of the document is damaged; open and save it in a PDF program first";
    case PDFCERTIFIED_ERROR:
        return "the document is certified and allows no changes; a signature would break its certification";
    default: return "the PDF engine failed";
    }
}

}  // namespace

std::string describeEngineStatus(int status) {
    // The number is kept because several codes share a phrase; an unlisted code n gives "the PDF
    // engine failed (n)".
    return std::string(wordsFor(status)) + " (" + std::to_string(status) + ")";
}

}  // namespace Norvik::veloris::cli
