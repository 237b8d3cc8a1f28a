#pragma once
// The signed attributes of one SignerInfo. Attributes keep the order in which
// they were added; for the sets built here that is also the DER order.

#include <vector>

#include "cms/PKCS7Attribute.h"

namespace Norvik {

class SignedAttributes : public PKCS7Component {
public:
    // content-type and message-digest become the first two members.
    SignedAttributes(const ContentTypeAttribute& contentType, const MessageDigestAttribute& messageDigest);

    void addAttribute(const PKCS7Attribute& attribute) { attributes_.push_back(attribute); }
    std::size_t size() const { return attributes_.size(); }

    // The implicit [0] form (0xA0) that goes into the SignerInfo.
    ASN1Object asn1() const override;

    // What the token signs: the same content as a plain SET (0x31), as RFC 5652
    // 5.4 prescribes for the message digest of the signed attributes.
    Bytes derForSigning() const;
    // The implicit [0] form (0xA0); differs from derForSigning in octet one only.
    Bytes derImplicit() const;

private:
    std::vector<PKCS7Attribute> attributes_;
};

}  // namespace Norvik
