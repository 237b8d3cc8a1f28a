#pragma once
// The signing glue: joins the card (acPKCS11), the trusted store and the CMS
// classes into one detached CAdES signature (ETSI EN 319 122-1, PAdES form)
// over a document digest. Log lines carry the prefix "CadesUtil: ". Nothing
// is thrown; every failure ends in an empty result.
//
// One signature opens two card sessions in turn: one to read the certificate
// (no PIN) and one to sign, where the token asks its PinPrompt.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cms/ASN1Object.h"
#include "cms/SigningFailure.h"
#include "token/acPKCS11.h"
#include "token/slCertificate.h"

namespace Norvik::veloris::cms {

// The signer certificate of the slot for the chosen key (qualified: "C.CH.SIG",
// else "C.CH.EKEY"); empty on failure.
slCertificate getCertificate(bool qualified, acPKCS11& token, int slotIndex);

// The issuers of the certificate found in the process-wide trusted store,
// direct issuer first; possibly partial or empty.
std::vector<slCertificate> getCertChain(const slCertificate& certificate);

// The card's raw signature over data (SHA-256 is applied on the way to the
// card): r || s for ECDSA, PKCS #1 v1.5 octets for RSA. Empty on failure.
Bytes signData(bool qualified, const Bytes& data, acPKCS11& token, int slotIndex);

// The base64 text (CR LF after every 76 characters) of the DER CMS over the
// digest given in base64; empty on failure.
std::string getSignature(const std::string& digestBase64, bool qualified, acPKCS11& token, int slotIndex);

// --- the same steps with the reason of a failure ---------------------------

// A raw signature as a key returns it, with the key type (kKeyTypeRsa or
// kKeyTypeEc) the key reported.
struct RawSignature {
    Bytes value;  // empty on failure
    int keyType = -1;
    SigningFailure failure = SigningFailure::None;
    unsigned long returnValue = 0;  // CK_RV of the failing card call; 0 otherwise
};

// Signs the DER of the signed attributes (the explicitly tagged SET) with a
// key: the card for the real signer, an in-memory key in tests.
using RawSigner = std::function<RawSignature(const Bytes& signedAttributesDer)>;

struct CadesResult {
    std::string base64;  // empty on failure
    SigningFailure failure = SigningFailure::None;
    unsigned long returnValue = 0;
};

struct CertificateResult {
    slCertificate certificate;  // empty on failure
    SigningFailure failure = SigningFailure::None;
    unsigned long returnValue = 0;
};

// What reading the certificate does after a failed OpenSession: stop there
// (the glue), or still ask the token, which then fails for want of a session
// (the signer's own GetCertificate).
enum class AfterFailedSession {
    Stop,
    AskAnyway,
};

// getCertificate with the reason of a failure; log lines start with logPrefix.
CertificateResult readSignerCertificate(bool qualified, acPKCS11& token, int slotIndex,
                                        std::string_view logPrefix = "CadesUtil: ",
                                        AfterFailedSession afterFailedSession = AfterFailedSession::Stop);
RawSignature signDataWithCard(bool qualified, const Bytes& data, acPKCS11& token, int slotIndex);
CadesResult createCadesSignature(const std::string& digestBase64, bool qualified, acPKCS11& token, int slotIndex);

// Builds the signed attributes for the digest and the certificate, has the
// key sign them and assembles the CMS: certificates from the chain's last
// (the root, when reached) to its first, then the signer certificate.
// qualified decides the signature algorithm (ecdsa-with-SHA256 or
// rsaEncryption) and the key type the raw signature must come from.
CadesResult assembleCadesSignature(const Bytes& digest, bool qualified, const slCertificate& certificate,
                                   const std::vector<slCertificate>& chain, const RawSigner& signer);

// The signature value for the SignerInfo: for ECDSA the raw r || s becomes
// Ecdsa-Sig-Value SEQUENCE { r INTEGER, s INTEGER } (RFC 5480 2.2); RSA octets
// stay as they are. Empty for an ECDSA value of odd length, which no key
// produces.
Bytes formatSignatureValue(const Bytes& raw, bool qualified);

}  // namespace Norvik::veloris::cms
