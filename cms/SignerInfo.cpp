/*
 * Encodes one SignerInfo in RFC 5652 field order, writing each optional part only when it was set.
 */
#include "cms/SignerInfo.h"

namespace Norvik {

SignerInfo::SignerInfo(const Certificate& certificate)
    : issuerAndSerialNumber_(DistinguishedName(certificate), certificate.serialMagnitude()) {}

ASN1Object SignerInfo::asn1() const {
    ASN1Sequence element;
    element.add(version_);
    element.add(issuerAndSerialNumber_.asn1());
    if (digestAlgorithm_) {
        element.add(digestAlgorithm_->asn1());
    }
    if (signedAttributes_) {
        element.add(*signedAttributes_);
    }
    if (signatureAlgorithm_) {
        element.add(*signatureAlgorithm_);
    }
    element.add(signature_);
    return element;
}

}  // namespace Norvik
