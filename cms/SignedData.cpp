/*
 * Assembles a SignedData SEQUENCE: version, a set of distinct digest algorithms, the encapsulated
 * content info, certificates under implicit [0] when there are any, and the signer infos. The
 * digest algorithm set is filled only by addSignerInfo, so signers must be added before asn1 is
 * called.
 */
#include "cms/SignedData.h"

namespace Norvik {

SignedData::SignedData(const ContentInfo& encapsulatedContent) : encapsulatedContent_(encapsulatedContent) {}

void SignedData::addSignerInfo(const SignerInfo& signerInfo) {
    if (const auto& algorithm = signerInfo.digestAlgorithm()) {
        const Bytes encoded = algorithm->asn1().encode();
        bool listed = false;
        for (const DigestAlgorithmIdentifier& known : digestAlgorithms_) {
            // Identifiers are compared by their DER encoding, so equal OID and parameters count as
            // one; a signer with no digest algorithm adds none.
            listed = listed || known.asn1().encode() == encoded;
        }
        if (!listed) {
            digestAlgorithms_.push_back(*algorithm);
        }
    }
    signerInfos_.push_back(signerInfo);
}

ASN1Object SignedData::asn1() const {
    ASN1Sequence element;
    element.add(version_);

    ASN1Set digestAlgorithms;
    for (const DigestAlgorithmIdentifier& algorithm : digestAlgorithms_) {
        digestAlgorithms.add(algorithm.asn1());
    }
    element.add(digestAlgorithms);

    element.add(encapsulatedContent_.asn1());

    if (!certificates_.empty()) {
        // certificates [0] IMPLICIT CertificateSet
        ASN1Set certificates;
        for (const Certificate& certificate : certificates_) {
            certificates.add(certificate.asn1());
        }
        certificates.retag(0xA0);
        element.add(certificates);
    }

    ASN1Set signerInfos;
    for (const SignerInfo& signerInfo : signerInfos_) {
        signerInfos.add(signerInfo.asn1());
    }
    element.add(signerInfos);
    return element;
}

}  // namespace Norvik
