#pragma once
// Builds the signed attributes of one CAdES signature and hands out their two
// encodings: the SET the token signs and the [0] form for the SignerInfo.

#include <memory>
#include <string>

#include "cms/SignedAttributes.h"

namespace Norvik {

class CadesSignedAttributes {
public:
    CadesSignedAttributes() = default;
    virtual ~CadesSignedAttributes() = default;

    // Replaces any previous set. dataBase64 is the message digest (isHash) or
    // the data to digest with SHA-256. pades: { content-type, message-digest,
    // signing-certificate-v2 }; otherwise signing-time and mime-type come
    // before signing-certificate-v2 (ETSI EN 319 122-1 / TS 101 733).
    void buildSignedAttributesWithHash(const std::string& dataBase64, const std::string& mimeType,
                                       const Bytes& signerCertificateDer, bool isHash, bool pades);

    // Empty before the first build.
    Bytes derForSigning() const;
    Bytes derImplicit() const;

private:
    std::unique_ptr<SignedAttributes> attributes_;
};

}  // namespace Norvik
