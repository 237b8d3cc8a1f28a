// The entry points of the signing engine. Each preparation has its own
// engine object, released before the call returns.

#include "pdf/SigningFacade.h"

#include "infra/LogStream.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/pdfTools.h"
#include "pdf/update/ByteRangeDigest.h"
#include "pdf/update/SigImageObject.h"

#include <memory>

namespace Norvik::veloris {

namespace {

// Loads the document into a new engine and runs `step` on it, with the log
// lines of an invisible or a visible preparation.
template <typename Step>
int withEngine(const std::shared_ptr<pdfTools>& pdf, int loadStatus, const SignatureParameters& parameters,
               const vlpdf::SigImageObject& appearance, Step step) {
    // The default appearance instance counts as invisible; only a real seal makes the preparation
    // log the signature's texts.
    const bool visible = !vlpdf::isInvisible(appearance);
    // A load failure ends the preparation here, so `step` never runs and the caller gets the load
    // status unchanged.
    if (loadStatus != 0) {
        logError("LibVelorisPdf: pdf->load returned ", loadStatus);
        return loadStatus;
    }
    // Invisible preparation logs only a failing status, as an error; a visible one logs its texts
    // and its status at debug level, whatever the outcome.
    if (!visible) {
        const int status = step(*pdf);
        if (status != 0) logError("LibVelorisPdf: pdf->MobSig_getHash returned ", status);
        return status;
    }
    logDebug("LibVelorisPdf: signer = ", parameters.signer());
    logDebug("LibVelorisPdf: location = ", parameters.location());
    logDebug("LibVelorisPdf: reason = ", parameters.reason());
    const int status = step(*pdf);
    logDebug("LibVelorisPdf: pdf->MobSig_getHash returned ", status);
    return status;
}

// `prefix` may be null, meaning no digest was begun and the byte ranges are hashed whole.
int prepareInMemory(std::vector<std::uint8_t> fileBytes, PrefixDigest* prefix, const SignatureParameters& parameters,
                    const SigningRequest& request, const vlpdf::SigImageObject& appearance,
                    PreparationResult& result) {
    auto pdf = std::make_shared<pdfTools>();
    const int loaded = pdf->load(std::move(fileBytes), "");
    // The lambda captures by reference, which is sound only because `withEngine` calls it before
    // returning, while `parameters`, `request`, `result` and `prefix` are still alive.
    return withEngine(pdf, loaded, parameters, appearance, [&](pdfTools& engine) {
        return engine.MobSig_getHash(parameters, request, result, appearance, prefix);
    });
}

}  // namespace

int prepareUpdate(std::shared_ptr<const DocumentSource> source, const SignatureParameters& parameters,
                  const SigningRequest& request, const vlpdf::SigImageObject& appearance, PreparedUpdate& result) {
    auto pdf = std::make_shared<pdfTools>();
    // The source is moved into the engine, so the engine shares ownership of it for the rest of
    // the call.
    const int loaded = pdf->load(std::move(source), "");
    return withEngine(pdf, loaded, parameters, appearance, [&](pdfTools& engine) {
        return engine.prepareUpdate(parameters, request, appearance, result);
    });
}

// This overload and the one with a prefix but no appearance pass the shared default instance, so
// they always prepare an invisible signature.
int prepareDocument(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result) {
    return prepareInMemory(std::move(fileBytes), nullptr, parameters, request, vlpdf::SigImageObject::defaultInstance(),
                           result);
}

int prepareDocument(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                    const SigningRequest& request, const vlpdf::SigImageObject& appearance,
                    PreparationResult& result) {
    return prepareInMemory(std::move(fileBytes), nullptr, parameters, request, appearance, result);
}

// `prefix` is a by-value parameter and its address is handed down; it stays valid because
// `prepareInMemory` finishes the engine call before this function returns.
int prepareDocument(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result) {
    return prepareInMemory(std::move(fileBytes), &prefix, parameters, request, vlpdf::SigImageObject::defaultInstance(),
                           result);
}

int prepareDocument(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix, const SignatureParameters& parameters,
                    const SigningRequest& request, const vlpdf::SigImageObject& appearance,
                    PreparationResult& result) {
    return prepareInMemory(std::move(fileBytes), &prefix, parameters, request, appearance, result);
}

}  // namespace Norvik::veloris
