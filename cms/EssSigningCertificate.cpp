/*
 * Builds the ESS signing-certificate attribute. computeDigest hashes the certificate DER, and an
 * ESSCertID or ESSCertIDv2 sequence is assembled around that hash. When asked, issuerSerial
 * re-reads the certificate to append its issuer Name and serial. The result is one
 * SigningCertificate value inside a PKCS7Attribute.
 */
#include "cms/EssSigningCertificate.h"

#include "cms/AlgorithmIdentifier.h"
#include "token/slCertificate.h"

namespace Norvik {

namespace {

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber }, the issuer
// as the directoryName [4] choice holding the Name exactly as in the certificate.
std::optional<ASN1Sequence> issuerSerial(const Bytes& certificateDer) {
    slCertificate certificate;
    if (!certificate.fromDer(certificateDer)) {
        return std::nullopt;
    }
    ASN1Sequence generalNames;
    // The Name is parsed back from the certificate's own DER so its octets stay unchanged; the [4]
    // tag is explicit because Name is itself a CHOICE.
    generalNames.add(ASN1ExplicitTag(ASN1Object::fromDer(certificate.issuerNameDer()), 4));
    ASN1Sequence element;
    element.add(generalNames);
    element.add(ASN1Integer(certificate.serialMagnitude()));
    return element;
}

}  // namespace

PKCS7Attribute signingCertificateAttribute(const Bytes& certificateDer, HashAlgorithm code, bool withIssuerSerial) {
    const Bytes certHash = computeDigest(certificateDer, code, false).value_or(Bytes{});
    const bool version2 = code != HashAlgorithm::SHA1;

    ASN1Sequence certId;  // ESSCertID or ESSCertIDv2
    if (version2 && code != HashAlgorithm::SHA256) {
        certId.add(DigestAlgorithmIdentifier(DigestAlgorithm::of(code)).asn1());
    }
    certId.add(ASN1OctetString(certHash));
    if (withIssuerSerial) {
        if (const auto serial = issuerSerial(certificateDer)) {
            certId.add(*serial);
        }
    }
    ASN1Sequence certs;
    certs.add(certId);
    // The certs field is a SEQUENCE OF cert IDs, here exactly one, and the optional policies field
    // is omitted.
    ASN1Sequence signingCertificate;  // no policies
    signingCertificate.add(certs);

    PKCS7Attribute attribute(version2 ? kOidSigningCertificateV2 : kOidSigningCertificate);
    attribute.addValue(signingCertificate);
    return attribute;
}

}  // namespace Norvik
