/*
 * Implements the card signer over acPKCS11: the constructors initialise the module, the destructor
 * releases it, and both only log failures. sign and GetCertificate first make sure the token has
 * listed its slots, then delegate to the CAdES helpers. Each of them stores the failure and CK_RV
 * of its call, so lastFailure and lastReturnValue describe whichever of the two ran last.
 */
#include "cms/VelorisClientSigner.h"

#include "cms/CadesSignature.h"
#include "cms/CadesUtil.h"
#include "infra/Base64.h"
#include "infra/LogStream.h"
#include "token/TrustedCertStore.h"

namespace Norvik::veloris::cms {

namespace {

void initOnceMore(acPKCS11& token) {
    if (!token.init())
        logError("LibVelorisPdf: pkcs11.init() returned false");
}

}  // namespace

VelorisClientSigner::VelorisClientSigner(int slotIndex, bool qualified, std::vector<std::uint8_t> digest)
    : digest_(std::move(digest)), slotIndex_(slotIndex), qualified_(qualified) {
    // A failed init is only logged; construction still completes.
    initOnceMore(token_);
}

VelorisClientSigner::VelorisClientSigner(int slotIndex, bool qualified, std::vector<std::uint8_t> digest,
                                         std::vector<std::string> moduleCandidates)
    : token_(std::move(moduleCandidates)), digest_(std::move(digest)), slotIndex_(slotIndex), qualified_(qualified) {
    initOnceMore(token_);
}

VelorisClientSigner::~VelorisClientSigner() {
    if (!token_.destroy())
        logError("LibVelorisPdf: pkcs11.destroy() returned false");
}

bool VelorisClientSigner::addTrustedCertificates(const std::string& path) {
    return TrustedCertStore::instance().loadTrustedFile(path);
}

// Slot indexes refer to the list of the last GetSlots; a signer that never
// listed the slots (the command-line signer) lists them before first use.
void VelorisClientSigner::listSlotsIfNone() {
    // Listing only when the token holds no slots keeps the indexes a caller got from an earlier
    // GetSlots.
    if (token_.slots().empty()) {
        std::vector<TokenSlot> slots;
        token_.GetSlots(slots);
    }
}

Signature VelorisClientSigner::sign() {
    listSlotsIfNone();
    // The digest goes to the card code as Base64 text, and the signature comes back as Base64 for
    // CadesSignature to take.
    const CadesResult result = createCadesSignature(encodeBase64(digest_), qualified_, token_, slotIndex_);
    CadesSignature signature(result.base64);
    lastFailure_ = result.failure;
    lastReturnValue_ = result.returnValue;
    // An empty signature with no reported failure is recorded as UnexpectedSignature, so that it
    // is not taken for a success.
    if (signature.empty() && lastFailure_ == SigningFailure::None)
        lastFailure_ = SigningFailure::UnexpectedSignature;  // a text that did not decode
    return signature;
}

bool VelorisClientSigner::GetSlots(std::vector<TokenSlot>& slots) {
    if (token_.GetSlots(slots))
        return true;
    logError("LibVelorisPdf: pkcs11.GetSlots() returned false");
    return false;
}

slCertificate VelorisClientSigner::GetCertificate(int slotIndex) {
    listSlotsIfNone();
    CertificateResult result =
        readSignerCertificate(qualified_, token_, slotIndex, "LibVelorisPdf: ", AfterFailedSession::AskAnyway);
    lastFailure_ = result.failure;
    lastReturnValue_ = result.returnValue;
    return std::move(result.certificate);
}

std::string signerListEntry(const slCertificate& certificate) {
    return certificate.commonName() + " (" + certificate.serialHex() + ")";
}

}  // namespace Norvik::veloris::cms
