/*
 * Encodes each attribute as a SEQUENCE of its type OID and a SET built from the stored values.
 * Fills the content-type, message-digest and mime-type attributes with their single value.
 */
#include "cms/PKCS7Attribute.h"

namespace Norvik {

ASN1Object PKCS7Attribute::asn1() const {
    ASN1Set values;
    // Rebuilt on every call, so values added later are included; no values gives an empty SET.
    for (const ASN1Object& value : values_) {
        values.add(value);
    }
    ASN1Sequence element;
    element.add(type_);
    element.add(values);
    return element;
}

ContentTypeAttribute::ContentTypeAttribute() : PKCS7Attribute(kOidContentType) {
    addValue(ASN1ObjectIdentifier("1.2.840.113549.1.7.1"));
}

MessageDigestAttribute::MessageDigestAttribute(const ASN1OctetString& digest) : PKCS7Attribute(kOidMessageDigest) {
    addValue(digest);
}

MimeTypeAttribute::MimeTypeAttribute(const std::string& mimeType) : PKCS7Attribute(kOidMimeType) {
    std::u16string units;
    units.reserve(mimeType.size());
    for (const char c : mimeType) {
        // The unsigned char cast stops bytes above 0x7F from sign-extending: 0xE9 becomes U+00E9,
        // not U+FFE9.
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    addValue(ASN1UTF8String(units));
}

}  // namespace Norvik
