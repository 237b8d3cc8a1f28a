#pragma once
// Attribute ::= SEQUENCE { attrType OID, attrValues SET OF value } (RFC 5652
// 5.3) and the three attributes with a fixed type.

#include <string>
#include <vector>

#include "cms/ASN1Elements.h"
#include "cms/PKCS7Component.h"

namespace Norvik {

inline constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
inline constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
inline constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
inline constexpr const char* kOidSigningCertificate = "1.2.840.113549.1.9.16.2.12";
inline constexpr const char* kOidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr const char* kOidMimeType = "0.4.0.1733.2.1";  // ETSI TS 101 733

class PKCS7Attribute : public PKCS7Component {
public:
    PKCS7Attribute() = default;  // no type, no values
    explicit PKCS7Attribute(const std::string& typeOid) : type_(ASN1ObjectIdentifier(typeOid)) {}

    void setType(const ASN1ObjectIdentifier& type) { type_ = type; }
    // Values are written in the order added.
    void addValue(const ASN1Object& value) { values_.push_back(value); }

    ASN1Object asn1() const override;

private:
    ASN1Object type_{0x06};
    std::vector<ASN1Object> values_;
};

// content-type: id-data.
class ContentTypeAttribute : public PKCS7Attribute {
public:
    ContentTypeAttribute();
};

// message-digest: the digest of the signed content.
class MessageDigestAttribute : public PKCS7Attribute {
public:
    explicit MessageDigestAttribute(const ASN1OctetString& digest);
};

// mime-type: each 8-bit character becomes one code unit of the same value.
class MimeTypeAttribute : public PKCS7Attribute {
public:
    explicit MimeTypeAttribute(const std::string& mimeType);
};

}  // namespace Norvik
