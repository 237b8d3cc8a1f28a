#pragma once
// The outer ContentInfo (id-signedData) around one SignedData, and its base64
// text.

#include <string>

#include "cms/SignedData.h"

namespace Norvik {

// Line breaks of PKCS7encoder::toBase64: CR LF after every 64 (mode 1) or 76
// (mode 2) characters, also after the last line when it is complete.
enum Base64LineMode : int {
    BASE64_NO_BREAKS = 0,
    BASE64_LINES_64 = 1,
    BASE64_LINES_76 = 2,
};

class PKCS7encoder : public PKCS7Component {
public:
    explicit PKCS7encoder(const ContentInfo& encapsulatedContent) : signedData_(encapsulatedContent) {}

    // For adding signers and certificates.
    SignedData& signedData() { return signedData_; }

    ASN1Object asn1() const override { return ContentInfoSignedData(signedData_.asn1()).asn1(); }
    Bytes der() const { return asn1().encode(); }
    std::string toBase64(int lineMode) const;

private:
    SignedData signedData_;
};

// Standard-alphabet base64 with "=" padding; lineMode as for toBase64.
std::string base64WithLineMode(const Bytes& octets, int lineMode);

}  // namespace Norvik
