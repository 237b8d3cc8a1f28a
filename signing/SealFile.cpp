/*
 * Loads a signature seal from a file path and checks whether the seal's text fits. The lower-cased
 * extension selects the loader: PNG and JPEG are loaded as pictures and XML as a template. Every
 * failure is returned as a SigningOutcome carrying the path rather than thrown.
 */
#include "signing/SealFile.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "infra/FileBytes.h"
#include "infra/LogStream.h"

namespace Norvik::veloris::signing {

namespace {

// Only the part after the last "/" counts, so "a.b/seal" has no extension and "Seal.PNG" gives
// "png".
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

SigningOutcome sealProblem(OutcomeKind kind, const std::string& path) {
    SigningOutcome outcome;
    outcome.kind = kind;
    outcome.path = path;
    return outcome;
}

}  // namespace

std::variant<SealDescriptor, SigningOutcome> loadSealFile(const std::string& path) {
    logMessage("velorisPdf: Loading signature seal from ", path);
    const std::string extension = lowerExtension(path);
    const bool picture = extension == "png" || extension == "jpg" || extension == "jpeg";
    // The kind is checked before the file is read, so an unsupported kind is reported even for a
    // file that does not exist.
    if (!picture && extension != "xml") return sealProblem(OutcomeKind::sealKindUnknown, path);
    const FileBytes content = readFileBytes(path);
    if (!content.ok()) {
        SigningOutcome outcome = sealProblem(OutcomeKind::sealUnreadable, path);
        outcome.detail = std::strerror(content.error);
        return outcome;
    }
    SealDescriptor seal;
    // A nonzero loader result is kept as the outcome's code and shown in the message as "(code
    // N)".
    const int result = picture ? seal.LoadFromImage(content.bytes) : seal.LoadFromXml(content.bytes);
    if (result != 0) {
        SigningOutcome outcome = sealProblem(OutcomeKind::sealTemplateInvalid, path);
        outcome.code = result;
        return outcome;
    }
    return seal;
}

bool sealTextFits(const SealDescriptor& seal, const SealSignatureData& data) {
    try {
        return sealTextFits(renderSeal(data, seal));
    } catch (const std::exception&) {
        return true;
    }
}

bool sealTextFits(const SealPicture& picture) {
    if (picture.allTextFits()) return true;
    logError("velorisPdf: The text does not fit completely into the seal");
    return false;
}

}  // namespace Norvik::veloris::signing
