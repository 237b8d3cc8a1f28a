#pragma once
// ContentInfo ::= SEQUENCE { contentType OID, [0] EXPLICIT content OPTIONAL }
// (RFC 5652 3).

#include "cms/ASN1Elements.h"
#include "cms/PKCS7Component.h"

namespace Norvik {

class ContentInfo : public PKCS7Component {
public:
    ContentInfo(const ASN1ObjectIdentifier& contentType, const ASN1Object& content);
    ASN1Object asn1() const override { return element_; }

protected:
    explicit ContentInfo(const ASN1ObjectIdentifier& contentType);  // no content

private:
    ASN1Sequence element_;
};

// SEQUENCE { id-data } without content: the encapsulated content of a
// detached signature.
class ContentInfoData : public ContentInfo {
public:
    ContentInfoData();
};

class ContentInfoSignedData : public ContentInfo {
public:
    explicit ContentInfoSignedData(const ASN1Object& signedData);
};

inline constexpr const char* kOidData = "1.2.840.113549.1.7.1";
inline constexpr const char* kOidSignedData = "1.2.840.113549.1.7.2";

}  // namespace Norvik
