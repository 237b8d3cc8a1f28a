#pragma once
// The seal of a visible signature as the signing engine takes it: drawn here
// with the signature's texts and encoded once as JPEG, then handed over
// with its corners, position kind and page. The engine itself knows nothing
// of seal templates.

#include <cstdint>
#include <vector>

#include "pdf/SigningFacade.h"
#include "pdf/update/SigImageObject.h"
#include "seal/SealClock.h"
#include "seal/SealDescriptor.h"
#include "seal/SealRenderer.h"

namespace Norvik::veloris {

class PrefixDigest;

// The visible appearance of the seal. Throws std::runtime_error when the
// seal cannot be drawn or encoded.
vlpdf::SigImageObject sealAppearance(const SealDescriptor& seal, const SignatureParameters& parameters,
                                     const SealClock& clock = systemLocalTime);
// The same for a seal already drawn (with the signature's texts).
vlpdf::SigImageObject sealAppearance(const SealPicture& picture, const SealDescriptor& seal);
// The texts a seal shows for these signature parameters.
SealSignatureData sealData(const SignatureParameters& parameters);

// The seal picture as the window previews it, JPEG; empty when it cannot be
// drawn (the reason is logged).
std::vector<std::uint8_t> sealPreviewJpeg(const SealDescriptor& seal, const SealSignatureData& data);

// The signature parameters and the seal at DEBUG, as every visible
// preparation logs them before the document is read.
void logVisibleSignature(const SignatureParameters& parameters, const SealDescriptor& seal);

// prepareDocument (pdf/SigningFacade.h) of a document in memory with a
// visible signature showing the seal; PDFSEAL_ERROR when the seal cannot be
// drawn.
int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                            const SigningRequest& request, const SealDescriptor& seal, PreparationResult& result);
int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix,
                            const SignatureParameters& parameters, const SigningRequest& request,
                            const SealDescriptor& seal, PreparationResult& result);

}  // namespace Norvik::veloris
