#pragma once
// SignedData (RFC 5652 5.1), version 1, without CRLs.

#include <vector>

#include "cms/ContentInfo.h"
#include "cms/SignerInfo.h"

namespace Norvik {

class SignedData : public PKCS7Component {
public:
    // The encapsulated content info; for a detached signature a ContentInfoData.
    explicit SignedData(const ContentInfo& encapsulatedContent);

    // Also files the signer's digest algorithm unless an identical one is listed.
    void addSignerInfo(const SignerInfo& signerInfo);
    // Certificates are written in the order added; duplicates are kept.
    void addCertificate(const Certificate& certificate) { certificates_.push_back(certificate); }

    ASN1Object asn1() const override;

private:
    ASN1Integer version_{1};
    std::vector<DigestAlgorithmIdentifier> digestAlgorithms_;
    ContentInfo encapsulatedContent_;
    std::vector<SignerInfo> signerInfos_;
    std::vector<Certificate> certificates_;
};

}  // namespace Norvik
