/*
 * Wraps algorithm object identifiers in two shapes. DigestAlgorithm and SignatureAlgorithm hold a
 * bare OID built from dotted text and return it as is. AlgorithmIdentifier and its two subclasses
 * build the SEQUENCE of that OID and its parameters. Each asn1() returns a copy of the stored
 * element, so changes a caller makes to the result never reach the component.
 * DigestAlgorithmIdentifier also keeps its own copy of the OID, so callers can read it back.
 */
#pragma once
// AlgorithmIdentifier ::= SEQUENCE { algorithm OID, parameters } (RFC 5280
// 4.1.1.2). Every identifier built here carries NULL parameters, the ECDSA
// ones included.

#include <string>
#include <vector>

#include "cms/ASN1Elements.h"
#include "cms/HashAlgorithm.h"
#include "cms/PKCS7Component.h"

namespace Norvik {

class AlgorithmIdentifier : public PKCS7Component {
public:
    // An empty parameter list is written as a single NULL.
    AlgorithmIdentifier(const ASN1ObjectIdentifier& algorithm, const std::vector<ASN1Object>& parameters);
    ASN1Object asn1() const override { return element_; }

private:
    ASN1Sequence element_;
};

class DigestAlgorithm : public PKCS7Component {
public:
    explicit DigestAlgorithm(const std::string& oid) : oid_(oid) {}
    // Takes the dotted OID text that digestAlgorithmOid gives for this hash code.
    static DigestAlgorithm of(HashAlgorithm code) { return DigestAlgorithm(digestAlgorithmOid(code)); }
    ASN1Object asn1() const override { return oid_; }
    const ASN1ObjectIdentifier& oid() const { return oid_; }

private:
    ASN1ObjectIdentifier oid_;
};

class SignatureAlgorithm : public PKCS7Component {
public:
    explicit SignatureAlgorithm(const std::string& oid) : oid_(oid) {}
    ASN1Object asn1() const override { return oid_; }
    const ASN1ObjectIdentifier& oid() const { return oid_; }

private:
    ASN1ObjectIdentifier oid_;
};

class DigestAlgorithmIdentifier : public AlgorithmIdentifier {
public:
    explicit DigestAlgorithmIdentifier(const DigestAlgorithm& algorithm)
        : AlgorithmIdentifier(algorithm.oid(), {}), oid_(algorithm.oid()) {}
    const ASN1ObjectIdentifier& oid() const { return oid_; }

private:
    ASN1ObjectIdentifier oid_;
};

class SignatureAlgorithmIdentifier : public AlgorithmIdentifier {
public:
    explicit SignatureAlgorithmIdentifier(const SignatureAlgorithm& algorithm)
        : AlgorithmIdentifier(algorithm.oid(), {}) {}
};

}  // namespace Norvik
