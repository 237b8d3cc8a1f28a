#pragma once
// A certificate, its issuer name and the IssuerAndSerialNumber (RFC 5652
// 10.2.4) that names it, each exactly as encoded by the certificate's issuer.

#include "cms/ASN1Elements.h"
#include "cms/PKCS7Component.h"
#include "token/slCertificate.h"

namespace Norvik {

class Certificate : public PKCS7Component {
public:
    explicit Certificate(const slCertificate& certificate);
    ASN1Object asn1() const override { return element_; }

    Bytes issuerNameDer() const { return certificate_.issuerNameDer(); }
    Bytes serialMagnitude() const { return certificate_.serialMagnitude(); }
    const slCertificate& certificate() const { return certificate_; }

private:
    ASN1Object element_;
    slCertificate certificate_;
};

// The issuer Name of a certificate, octet for octet.
class DistinguishedName : public PKCS7Component {
public:
    explicit DistinguishedName(const Certificate& certificate);
    ASN1Object asn1() const override { return element_; }

private:
    ASN1Sequence element_;
};

class IssuerAndSerialNumber : public PKCS7Component {
public:
    // The serial number is an unsigned big-endian magnitude of any length.
    IssuerAndSerialNumber(const DistinguishedName& issuer, const Bytes& serialMagnitude);
    ASN1Object asn1() const override { return element_; }

private:
    ASN1Sequence element_;
};

}  // namespace Norvik
