#pragma once
// SignerInfo (RFC 5652 5.3), version 1 with issuerAndSerialNumber. The digest
// and the signature algorithm must be set before the element is used.

#include <optional>

#include "cms/AlgorithmIdentifier.h"
#include "cms/Certificate.h"

namespace Norvik {

class SignerInfo : public PKCS7Component {
public:
    // Names the signer by the issuer and serial number of this certificate.
    explicit SignerInfo(const Certificate& certificate);

    void setDigestAlgorithm(const DigestAlgorithmIdentifier& algorithm) { digestAlgorithm_ = algorithm; }
    void setSignatureAlgorithm(const SignatureAlgorithmIdentifier& algorithm) {
        signatureAlgorithm_ = algorithm.asn1();
    }
    void setSignature(const Bytes& signature) { signature_ = ASN1OctetString(signature); }
    // Taken as is: the signed attributes in their implicit [0] form (0xA0).
    void setSignedAttributes(const ASN1Object& signedAttributes) { signedAttributes_ = signedAttributes; }

    const std::optional<DigestAlgorithmIdentifier>& digestAlgorithm() const { return digestAlgorithm_; }

    ASN1Object asn1() const override;

private:
    ASN1Integer version_{1};
    IssuerAndSerialNumber issuerAndSerialNumber_;
    std::optional<DigestAlgorithmIdentifier> digestAlgorithm_;
    std::optional<ASN1Object> signatureAlgorithm_;
    ASN1OctetString signature_{Bytes{}};
    std::optional<ASN1Object> signedAttributes_;
};

}  // namespace Norvik
