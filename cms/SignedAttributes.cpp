/*
 * Builds a SignerInfo's signed attributes as one ASN.1 set, encoded with an implicit [0] tag for
 * embedding or a SET tag for signing.
 */
#include "cms/SignedAttributes.h"

namespace Norvik {

SignedAttributes::SignedAttributes(const ContentTypeAttribute& contentType,
                                   const MessageDigestAttribute& messageDigest) {
    attributes_.push_back(contentType);
    attributes_.push_back(messageDigest);
}

ASN1Object SignedAttributes::asn1() const {
    ASN1Set element;
    element.retag(0xA0);
    for (const PKCS7Attribute& attribute : attributes_) {
        element.add(attribute.asn1());
    }
    return element;
}

Bytes SignedAttributes::derForSigning() const {
    ASN1Object element = asn1();
    // Only the outer tag changes; members and order stay, so the signed octets match the embedded
    // ones after their first octet.
    element.retag(0x31);
    return element.encode();
}

Bytes SignedAttributes::derImplicit() const { return asn1().encode(); }

}  // namespace Norvik
