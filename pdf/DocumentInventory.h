#pragma once
// What a document holds that rewriting the whole file would lose: its
// signatures (document timestamps included), a certification, and the link
// and form annotations of its pages. Read with the engine's object reader;
// nothing is changed and nothing is kept.

#include <cstdint>
#include <vector>

#include "pdf/PdfStatus.h"

namespace Norvik::veloris {

struct DocumentInventory {
    // The engine's load status (PDFENCRYPTED_ERROR for an encrypted file);
    // the counts below are read only when it is PDF_OK.
    int status = PDF_OK;
    int signatures = 0;         // signature fields with a value (/FT /Sig with /V)
    bool certified = false;     // the catalog's /Perms names a /DocMDP signature
    int linkAnnotations = 0;    // /Subtype /Link in the pages' /Annots
    int widgetAnnotations = 0;  // /Subtype /Widget (form fields) in the pages' /Annots
    // "/ByteRange" or "/DocMDP" occurs anywhere in the bytes: the only hint
    // at signatures in a file whose structure cannot be read.
    bool signatureKeysSeen = false;

    bool readable() const { return status == PDF_OK; }
    bool signedOrCertified() const { return signatures > 0 || certified; }
};

// Takes the file's bytes (moved in: the engine keeps no copy of its own).
DocumentInventory takeInventory(std::vector<std::uint8_t> bytes);

}  // namespace Norvik::veloris
