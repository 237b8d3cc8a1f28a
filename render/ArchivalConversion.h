#pragma once
// The archival conversion before signing ("PDF in sicheres Format
// umwandeln"): the document is converted to PDF/A-2b and the converted copy,
// not the chosen file, is what gets signed. The chosen file is never changed.

#include <cstdint>
#include <string>
#include <vector>

#include "render/ConversionLibrary.h"

namespace Norvik::veloris {

// Converts the document through the conversion library (pdf2pdf) into a new
// owner-only temporary file "pdfXXXXXX" in the user's temporary folder, with
// images downsampled to resolution (dots per inch; the setting Signature/dpi,
// default 180). Returns that file's path — the caller owns and removes it —
// or an empty path on failure, in which case no temporary file is left.
std::string convertToArchive(const std::string& documentPath, int resolution,
                             const ConversionProgress& progress = {});

enum class ArchivalConversion { off, on };

enum class SigningInputError {
    none,
    conversionFailed,    // the archival conversion did not produce a document
    convertedUnreadable, // the converted copy could not be read back
    stopped,             // the caller stopped the conversion
};

// What a signing run signs: the whole document as bytes.
struct SigningInput {
    std::vector<std::uint8_t> bytes;
    SigningInputError error = SigningInputError::none;
    bool ok() const { return error == SigningInputError::none; }
};

// A short English description of the failure for logs and the command line.
const char* describe(SigningInputError error);

// Reads the document a signing run signs. With conversion on, the archival
// copy is made, read whole and deleted (a copy that cannot be deleted is
// logged and signing goes on); a failed conversion is an error, and the
// caller stops the signing with its preparation error. With conversion off,
// the chosen file is read whole; one that cannot be read gives empty bytes,
// which the signing facade rejects with its own status.
SigningInput readDocumentForSigning(const std::string& documentPath, ArchivalConversion conversion,
                                    int resolution, const ConversionProgress& progress = {});

}  // namespace Norvik::veloris
