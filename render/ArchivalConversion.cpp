#include "render/ArchivalConversion.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "infra/LogStream.h"
#include "render/ConversionLibrary.h"
#include "infra/TempFile.h"

namespace Norvik::veloris {

namespace {

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string convertToArchive(const std::string& documentPath, int resolution, const ConversionProgress& progress) {
    std::optional<TempFile> converted = TempFile::create("pdf");
    if (!converted) {
        logError("velorisPdf: Could not create a temporary file for the converted document");
        return {};
    }
    const std::int32_t result = pdf2pdf(documentPath, converted->path(), std::string(kApplicationKeyPath),
                                        resolution, 0, 1, -1, progress);
    logMessage("pdf2pdf returned ", result);
    if (result != 0) return {};  // the empty temporary file goes with `converted`
    return converted->release();
}

const char* describe(SigningInputError error) {
    switch (error) {
        case SigningInputError::none: return "no error";
        case SigningInputError::conversionFailed: return "the conversion into the archival format (PDF/A) failed";
        case SigningInputError::convertedUnreadable: return "the document converted into the archival format (PDF/A) could not be read";
        case SigningInputError::stopped: return "the conversion into the archival format (PDF/A) was stopped";
    }
    return "unknown error";
}

SigningInput readDocumentForSigning(const std::string& documentPath, ArchivalConversion conversion,
                                    int resolution, const ConversionProgress& progress) {
    SigningInput input;
    if (conversion == ArchivalConversion::off) {
        input.bytes = readWholeFile(documentPath).value_or(std::vector<std::uint8_t>{});
        return input;
    }

    const std::string converted = convertToArchive(documentPath, resolution, progress);
    if (converted.empty() && progress.stopRequested && progress.stopRequested()) {
        input.error = SigningInputError::stopped;
        return input;
    }
    if (converted.empty()) {
        logError("velorisPdf: Conversion into the archival format failed for ", documentPath);
        input.error = SigningInputError::conversionFailed;
        return input;
    }
    std::optional<std::vector<std::uint8_t>> bytes = readWholeFile(converted);
    if (::unlink(converted.c_str()) != 0) {
        logError("velorisPdf: Error deleting temporary file ", converted);
    }
    if (!bytes) {
        logError("velorisPdf: Could not read the converted document ", converted);
        input.error = SigningInputError::convertedUnreadable;
        return input;
    }
    input.bytes = std::move(*bytes);
    return input;
}

}  // namespace Norvik::veloris
