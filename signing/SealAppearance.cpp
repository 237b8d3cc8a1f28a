/*
 * Draws the seal of a visible signature, turns it into the engine's image object and runs the
 * document preparation with it. Both prepareDocumentWithSeal overloads first log the parameters,
 * then draw the seal, and only when drawing succeeds call prepareDocument. One overload passes an
 * already computed digest prefix and the other does not. A drawing failure becomes the engine
 * status PDFSEAL_ERROR instead of an exception, and the preview path draws the same seal but
 * returns plain JPEG bytes.
 */
#include "signing/SealAppearance.h"

#include <memory>
#include <stdexcept>

#include "infra/LogStream.h"
#include "pdf/PdfStatus.h"
#include "pdf/update/ByteRangeDigest.h"
#include "seal/SealPicture.h"

namespace Norvik::veloris {

namespace {

// Shared by both overloads. Any std::exception while drawing is logged and reported as
// PDFSEAL_ERROR, and prepare is then never called. Otherwise prepare receives the drawn appearance
// and its status is returned.
template <typename Prepare>
int prepareWithSeal(const SignatureParameters& parameters, const SealDescriptor& seal, Prepare prepare) {
    logVisibleSignature(parameters, seal);
    vlpdf::SigImageObject appearance;
    try {
        appearance = sealAppearance(seal, parameters);
    } catch (const std::exception& e) {
        logError("LibVelorisPdf: the seal picture cannot be drawn: ", e.what());
        return PDFSEAL_ERROR;
    }
    return prepare(appearance);
}

}  // namespace

SealSignatureData sealData(const SignatureParameters& parameters) {
    return {parameters.signer(), parameters.reason(), parameters.location()};
}

vlpdf::SigImageObject sealAppearance(const SealDescriptor& seal, const SignatureParameters& parameters,
                                     const SealClock& clock) {
    return sealAppearance(renderSeal(sealData(parameters), seal, clock), seal);
}

vlpdf::SigImageObject sealAppearance(const SealPicture& picture, const SealDescriptor& seal) {
    // The JPEG bytes are held through a shared pointer to const data and handed to the image
    // object. An empty encoding is treated as a failure.
    auto jpeg = std::make_shared<const std::vector<std::uint8_t>>(picture.toJpeg());
    if (jpeg->empty()) throw std::runtime_error("the seal picture cannot be encoded as JPEG");
    return vlpdf::SigImageObject::fromPicture(std::move(jpeg), picture.width(), picture.height(), seal.x, seal.y,
                                              seal.w, seal.h, seal.positionType, seal.page);
}

// Catches only std::runtime_error. The empty result tells the window there is nothing to preview.
std::vector<std::uint8_t> sealPreviewJpeg(const SealDescriptor& seal, const SealSignatureData& data) {
    try {
        return renderSeal(data, seal).toJpeg();
    } catch (const std::runtime_error& e) {
        logError("velorisPdf: Error loading the signature picture: ", e.what());
        return {};
    }
}

void logVisibleSignature(const SignatureParameters& parameters, const SealDescriptor& seal) {
    logDebug("LibVelorisPdf: signer: ", parameters.signer());
    logDebug("LibVelorisPdf: location: ", parameters.location());
    logDebug("LibVelorisPdf: reason: ", parameters.reason());
    logDebug("LibVelorisPdf: description: ", parameters.description());
    dumpSeal(seal);
}

int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                            const SigningRequest& request, const SealDescriptor& seal, PreparationResult& result) {
    // The lambda runs at most once, so moving the by-value bytes out of it happens at most once.
    return prepareWithSeal(parameters, seal, [&](const vlpdf::SigImageObject& appearance) {
        return prepareDocument(std::move(fileBytes), parameters, request, appearance, result);
    });
}

int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix,
                            const SignatureParameters& parameters, const SigningRequest& request,
                            const SealDescriptor& seal, PreparationResult& result) {
    return prepareWithSeal(parameters, seal, [&](const vlpdf::SigImageObject& appearance) {
        return prepareDocument(std::move(fileBytes), std::move(prefix), parameters, request, appearance, result);
    });
}

}  // namespace Norvik::veloris
