#pragma once
// The archival conversion before signing ("PDF in sicheres Format
// umwandeln"): the document is converted to PDF/A-2b and the converted copy,
// not the chosen file, is what gets signed. The chosen file is never changed.

#include <optional>
#include <string>

#include "infra/TempFile.h"
#include "render/ConversionLibrary.h"

namespace Norvik::veloris {

// Converts the document through the conversion library (pdf2pdf) into a new
// owner-only temporary file "pdfXXXXXX" in the user's temporary folder, with
// images downsampled to resolution (dots per inch; the setting Signature/dpi,
// default 180). Returns that file's path — the caller owns and removes it —
// or an empty path on failure, in which case no temporary file is left.
std::string convertToArchive(const std::string& documentPath, int resolution,
                             const ConversionProgress& progress = {});

enum class SigningInputError {
    none,
    conversionFailed,    // the archival conversion did not produce a document
    convertedUnreadable, // the converted copy could not be read back
    stopped,             // the caller stopped the conversion
};

// What a signing run signs after the archival conversion: the converted
// copy, an owner-only temporary file that is removed when its owner goes
// (whatever way the run ends).
struct SigningInput {
    std::optional<TempFile> converted;
    SigningInputError error = SigningInputError::none;
    bool ok() const { return error == SigningInputError::none; }
};

// A short English description of the failure for logs and the command line.
const char* describe(SigningInputError error);

// Converts the document a signing run signs into its archival copy; a failed
// conversion is an error, and the caller stops the signing with its
// preparation error. The copy is read from the file where it lies: a large
// document is never held in memory.
SigningInput convertForSigning(const std::string& documentPath, int resolution,
                               const ConversionProgress& progress = {});

}  // namespace Norvik::veloris
