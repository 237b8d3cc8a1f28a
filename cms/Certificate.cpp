/*
 * Turns a card certificate into CMS pieces: its parsed DER element, its issuer Name, and the
 * IssuerAndSerialNumber made of that issuer followed by the serial INTEGER.
 */
#include "cms/Certificate.h"

namespace Norvik {

Certificate::Certificate(const slCertificate& certificate)
    : element_(ASN1Object::fromDer(certificate.der())), certificate_(certificate) {}

DistinguishedName::DistinguishedName(const Certificate& certificate) {
    element_.setContent(ASN1Object::fromDer(certificate.issuerNameDer()).content());
}

IssuerAndSerialNumber::IssuerAndSerialNumber(const DistinguishedName& issuer, const Bytes& serialMagnitude) {
    element_.add(issuer.asn1());
    element_.add(ASN1Integer(serialMagnitude));
}

}  // namespace Norvik
