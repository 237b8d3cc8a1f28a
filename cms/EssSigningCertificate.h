#pragma once
// The ESS signing-certificate attribute (RFC 2634 5.4, RFC 5035 3): binds the
// signature to the signer's certificate by its hash and, optionally, its
// issuer and serial number.

#include "cms/HashAlgorithm.h"
#include "cms/PKCS7Attribute.h"

namespace Norvik {

// SHA-1 (code 0) gives version 1 (id-aa-signingCertificate); any other code
// version 2 (id-aa-signingCertificateV2) with the hashAlgorithm field left out
// for its default SHA-256. IssuerSerial is left out when the certificate octets
// cannot be read as a certificate.
PKCS7Attribute signingCertificateAttribute(const Bytes& certificateDer, HashAlgorithm code, bool withIssuerSerial);

}  // namespace Norvik
