#pragma once
// The algorithms a CMS signature may name, in one table each: the digest
// algorithms of a SignerInfo (RFC 5652 5.3 digestAlgorithm) and the
// signature algorithms (signatureAlgorithm) with how their value is
// checked. Whatever is not in these tables is not checked: a signature
// with an unknown digest algorithm is never intact, whatever OpenSSL would
// make of the identifier (it also knows signature identifiers as digest
// names). A signature algorithm that implies a digest must imply the
// SignerInfo's.
//
// Supporting another algorithm is one row here (and, for a new kind of
// value, one case of verifySignatureValue).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace Norvik::veloris::verify {

struct DigestAlgorithm {
    const char* oid;              // dotted
    const char* name;             // "SHA-256", as reports show it
    const EVP_MD* (*md)();        // OpenSSL's implementation
    bool weak;                    // past what ETSI TS 119 312 accepts for signatures
};

// How a signature value is checked against a key.
enum class SignatureScheme {
    RsaPkcs1,    // RSASSA-PKCS1-v1_5 (RFC 8017 8.2) over the digest
    RsaPss,      // RSASSA-PSS with the parameters of the algorithm identifier (RFC 4055 3.1)
    EcdsaDer,    // ECDSA, the value a DER SEQUENCE { r, s } (RFC 5753 7.2)
    EcdsaPlain,  // ECDSA, the value r || s in octets of the order's size (BSI TR-03111 5.2.1)
    Dsa,         // DSA, DER SEQUENCE { r, s }
    EdDsa,       // PureEdDSA over the signed attributes themselves (RFC 8419)
};

struct SignatureAlgorithm {
    const char* oid;              // dotted
    const char* name;             // "ECDSA", "RSA PKCS#1 v1.5", ... as reports show it
    SignatureScheme scheme;
    int keyType;                  // EVP_PKEY_RSA, EVP_PKEY_EC, ...: the key it needs
    const char* impliedDigest;    // the digest's dotted OID the identifier names; nullptr: the SignerInfo's
};

// The row of an identifier; nullptr when it is not in the table.
const DigestAlgorithm* findDigestAlgorithm(const ASN1_OBJECT* oid);
const DigestAlgorithm* findDigestAlgorithm(const std::string& dottedOid);
const SignatureAlgorithm* findSignatureAlgorithm(const ASN1_OBJECT* oid);

// The dotted form of an identifier; empty for none.
std::string dottedOid(const ASN1_OBJECT* oid);

// What the signature value is over: the DER of the signed attributes
// (RFC 5652 5.4), or, without signed attributes, the content whose digest
// is given.
struct SignedMessage {
    std::optional<std::vector<std::uint8_t>> signedAttributes;  // DER, tagged as SET (0x31)
    std::vector<std::uint8_t> contentDigest;                    // used without signed attributes
};

struct ValueCheck {
    std::optional<bool> valid;            // unset: it could not be checked at all
    std::optional<bool> digestMatches;    // set when the value itself tells (RSA PKCS #1 without attributes)
    std::string problem;                  // why it could not be checked or did not verify, in words
};

// Checks the signature value with the key. identifier: the SignerInfo's
// signatureAlgorithm with its parameters (RSASSA-PSS needs them).
ValueCheck verifySignatureValue(const SignatureAlgorithm& algorithm, const X509_ALGOR* identifier,
                                const DigestAlgorithm& digest, EVP_PKEY* key, const SignedMessage& message,
                                std::span<const std::uint8_t> value);

}  // namespace Norvik::veloris::verify
