// The three entry points of the signing engine. Each preparation has its own
// engine object, released before the call returns.

#include "pdf/SigningFacade.h"

#include "infra/LogStream.h"
#include "pdf/ByteRangeDigest.h"
#include "pdf/SigImageObject.h"
#include "pdf/pdfTools.h"
#include "seal/SealDescriptor.h"

#include <memory>
#include <stdexcept>

namespace Norvik::veloris {

namespace {

int prepareInvisible(std::vector<std::uint8_t> fileBytes, PrefixDigest* prefix,
                     const SignatureParameters& parameters, const SigningRequest& request,
                     PreparationResult& result) {
    auto pdf = std::make_shared<pdfTools>();
    int status = pdf->load(std::move(fileBytes), "");
    if (status != 0) {
        logError("LibVelorisPdf: pdf->load returned ", status);
        return status;
    }
    status = signatureHashWithPrefix(*pdf, parameters, request, result, vlpdf::SigImageObject::defaultInstance(),
                                     prefix);
    if (status != 0) logError("LibVelorisPdf: pdf->MobSig_getHash returned ", status);
    return status;
}

int prepareVisible(std::vector<std::uint8_t> fileBytes, PrefixDigest* prefix, const SignatureParameters& parameters,
                   const SigningRequest& request, const SealDescriptor& seal, PreparationResult& result) {
    logDebug("LibVelorisPdf: signer: ", parameters.signer());
    logDebug("LibVelorisPdf: location: ", parameters.location());
    logDebug("LibVelorisPdf: reason: ", parameters.reason());
    logDebug("LibVelorisPdf: description: ", parameters.description());
    dumpSeal(seal);
    vlpdf::SigImageObject appearance;
    try {
        appearance = vlpdf::SigImageObject::fromSeal(seal, parameters);
    } catch (const std::exception& e) {
        logError("LibVelorisPdf: the seal picture cannot be drawn: ", e.what());
        return PDFSEAL_ERROR;
    }

    auto pdf = std::make_shared<pdfTools>();
    int status = pdf->load(std::move(fileBytes), "");
    if (status != 0) {
        logError("LibVelorisPdf: pdf->load returned ", status);
        return status;
    }
    logDebug("LibVelorisPdf: signer = ", parameters.signer());
    logDebug("LibVelorisPdf: location = ", parameters.location());
    logDebug("LibVelorisPdf: reason = ", parameters.reason());
    status = signatureHashWithPrefix(*pdf, parameters, request, result, appearance, prefix);
    logDebug("LibVelorisPdf: pdf->MobSig_getHash returned ", status);
    return status;
}

}  // namespace

int prepareDocument(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result) {
    return prepareInvisible(std::move(fileBytes), nullptr, parameters, request, result);
}

int prepareDocument(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result) {
    return prepareInvisible(std::move(fileBytes), &prefix, parameters, request, result);
}

int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                            const SigningRequest& request, const SealDescriptor& seal,
                            PreparationResult& result) {
    return prepareVisible(std::move(fileBytes), nullptr, parameters, request, seal, result);
}

int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix,
                            const SignatureParameters& parameters, const SigningRequest& request,
                            const SealDescriptor& seal, PreparationResult& result) {
    return prepareVisible(std::move(fileBytes), &prefix, parameters, request, seal, result);
}

}  // namespace Norvik::veloris
