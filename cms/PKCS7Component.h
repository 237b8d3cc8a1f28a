#pragma once
// Base of every CMS class (RFC 5652): a component hands out its DER element.
// Composite components rebuild the element from their parts on every call, so
// a change to a part is always seen by the next asn1().

#include "cms/ASN1Object.h"

namespace Norvik {

class PKCS7Component {
public:
    virtual ~PKCS7Component() = default;
    virtual ASN1Object asn1() const = 0;

protected:
    PKCS7Component() = default;
    PKCS7Component(const PKCS7Component&) = default;
    PKCS7Component& operator=(const PKCS7Component&) = default;
};

}  // namespace Norvik
