#pragma once
// What the verification shows of a certificate (verify/SignatureReport.h's
// CertificateFacts), read with OpenSSL from a certificate it has parsed.

#include <openssl/x509.h>

#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

// Empty facts for a null certificate.
CertificateFacts certificateFacts(X509* certificate);

// The short summary the JSON names the signer by.
SignerSummary summaryOf(const CertificateFacts& facts);

// A name in RFC 4514 order (most specific first), UTF-8 left as it is.
std::string nameText(const X509_NAME* name);

// "EC P-256", "RSA 2048", "Ed25519"; bits 0 when unknown.
struct KeyDescription {
    std::string algorithm;
    int bits = 0;
    std::string text() const;
};
KeyDescription describeKey(EVP_PKEY* key);

}  // namespace Norvik::veloris::verify
