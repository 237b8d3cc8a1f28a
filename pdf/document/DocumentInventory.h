#pragma once
// What a document holds that rewriting the whole file would lose: its
// signatures (document timestamps included), a certification, and the link
// and form annotations of its pages. Read through the document model
// (rawPdf: typed values, references followed, positioned reads); nothing is
// changed and nothing is kept.

#include <cstdint>
#include <vector>

#include "pdf/PdfStatus.h"
#include "pdf/document/DocumentSource.h"

namespace Norvik::veloris {

struct DocumentInventory {
    // The engine's load status (PDFENCRYPTED_ERROR for an encrypted file);
    // the counts below are read only when it is PDF_OK.
    int status = PDF_OK;
    int signatures = 0;         // signature fields with a value (/FT /Sig with /V)
    bool certified = false;     // the catalog's /Perms names a /DocMDP signature
    int linkAnnotations = 0;    // /Subtype /Link in the pages' /Annots
    int widgetAnnotations = 0;  // /Subtype /Widget (form fields) in the pages' /Annots
    // "/ByteRange" or "/DocMDP" occurs somewhere in the bytes: the only hint
    // at signatures in a file whose structure cannot be read (looked for
    // only then).
    bool signatureKeysSeen = false;

    bool readable() const { return status == PDF_OK; }
    bool encrypted() const { return status == PDFENCRYPTED_ERROR; }
    bool signedOrCertified() const { return signatures > 0 || certified; }
};

// The inventory of a document read from source (a file is read by position:
// its tail, its cross-reference data and the objects walked).
DocumentInventory takeInventory(const DocumentSource& source);
// The same for a whole file in memory (moved in: no copy is made).
DocumentInventory takeInventory(std::vector<std::uint8_t> bytes);

}  // namespace Norvik::veloris
