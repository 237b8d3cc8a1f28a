/*
 * Runs the archival conversion of a signing run: convertToArchive has pdf2pdf write into a fresh
 * temporary file and hands over its path only on success, and convertForSigning wraps that path in
 * a SigningInput, telling a requested stop apart from a failed conversion.
 */
#include "render/ArchivalConversion.h"

#include "infra/LogStream.h"
#include "render/ConversionLibrary.h"
#include "infra/TempFile.h"

namespace Norvik::veloris {

std::string convertToArchive(const std::string& documentPath, int resolution, const ConversionProgress& progress) {
    std::optional<TempFile> converted = TempFile::create("pdf");
    if (!converted) {
        logError("velorisPdf: Could not create a temporary file for the converted document");
        return {};
    }
    // Fixed arguments: options 0, pages 1 to -1, which is the whole document.
    const std::int32_t result = pdf2pdf(documentPath, converted->path(), std::string(kApplicationKeyPath),
                                        resolution, 0, 1, -1, progress);
    logMessage("pdf2pdf returned ", result);
    if (result != 0) return {};  // the empty temporary file goes with `converted`
    // release gives up ownership, so the file is kept and its path goes to the caller.
    return converted->release();
}

const char* describe(SigningInputError error) {
    switch (error) {
        case SigningInputError::none: return "no error";
        case SigningInputError::conversionFailed: return "the conversion into the archival format (PDF/A) failed";
        case SigningInputError::convertedUnreadable: return "the document converted into the archival format (PDF/A) could not be read";
        case SigningInputError::stopped: return "the conversion into the archival format (PDF/A) was stopped";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown error";
}

SigningInput convertForSigning(const std::string& documentPath, int resolution, const ConversionProgress& progress) {
    SigningInput input;
    std::string converted = convertToArchive(documentPath, resolution, progress);
    // An empty path counts as stopped only when a stop check is set and still answers true.
    if (converted.empty() && progress.stopRequested && progress.stopRequested()) {
        input.error = SigningInputError::stopped;
        return input;
    }
    if (converted.empty()) {
        logError("velorisPdf: Conversion into the archival format failed for ", documentPath);
        input.error = SigningInputError::conversionFailed;
        return input;
    }
    // adopt makes input own the file, so it is removed when input goes.
    input.converted = TempFile::adopt(std::move(converted));
    return input;
}

}  // namespace Norvik::veloris
