/*
 * Builds the signed attributes of one signature and keeps them in attributes_. The two accessors
 * forward its encodings, or return empty while nothing has been built.
 */
#include "cms/CadesSignedAttributes.h"

#include "cms/EssSigningCertificate.h"
#include "cms/HashAlgorithm.h"
#include "infra/Base64.h"
#include "infra/LogStream.h"

namespace Norvik {

void CadesSignedAttributes::buildSignedAttributesWithHash(const std::string& dataBase64, const std::string& mimeType,
                                                          const Bytes& signerCertificateDer, bool isHash,
                                                          bool pades) {
    // Cleared first, so that if anything below throws, no earlier set is left to be read.
    attributes_.reset();

    const Bytes data = decodeBase64(dataBase64);
    // With isHash set, the decoded octets are the digest itself. Otherwise the digest is their
    // SHA-256, or empty when computeDigest gives no value.
    const Bytes digest = isHash ? data : computeDigest(data, HashAlgorithm::SHA256, false).value_or(Bytes{});

    const ContentTypeAttribute contentType;
    const MessageDigestAttribute messageDigest{ASN1OctetString(digest)};
    const PKCS7Attribute signingCertificate =
        signingCertificateAttribute(signerCertificateDer, HashAlgorithm::SHA256, true);

    // content-type and message-digest come first; the other attributes follow in the order of the
    // addAttribute calls.
    auto attributes = std::make_unique<SignedAttributes>(contentType, messageDigest);
    if (pades) {
        logDebug("CadesSignedAttributes: buildSignedAttributesWithHash PAdES");
    } else {
        logDebug("CadesSignedAttributes: buildSignedAttributesWithHash not PAdES");
        PKCS7Attribute signingTime(kOidSigningTime);
        signingTime.addValue(ASN1UtcTime());
        attributes->addAttribute(signingTime);
        attributes->addAttribute(MimeTypeAttribute(mimeType));
    }
    attributes->addAttribute(signingCertificate);
    attributes_ = std::move(attributes);
}

Bytes CadesSignedAttributes::derForSigning() const { return attributes_ ? attributes_->derForSigning() : Bytes{}; }

Bytes CadesSignedAttributes::derImplicit() const { return attributes_ ? attributes_->derImplicit() : Bytes{}; }

}  // namespace Norvik
