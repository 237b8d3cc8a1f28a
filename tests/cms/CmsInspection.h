/*
 * inspectCms decodes a DER ContentInfo and copies what the signer tests check into a CmsView of
 * plain values, so callers never hold OpenSSL objects. opensslCmsVerify runs the openssl command
 * on files already written to disk, and verified reduces its CommandResult to one yes or no. The
 * three functions share no state and may be called in any order. A test typically writes the CMS
 * and its content to files, verifies them with the command, and inspects the same octets with
 * inspectCms.
 */
#pragma once
// Reads a finished CMS with OpenSSL's own parser (not ours) and checks it with
// the openssl command, for the signer tests.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include "cms/ASN1Object.h"
#include "tests/support/TestSupport.h"

namespace veloris::test {

// Each field keeps its default unless inspectCms got far enough to fill it. parsed stays false for
// anything that is not a fully consumed SignedData, and the algorithm and attribute fields stay
// NID_undef or empty when there is no SignerInfo.
struct CmsView {
    bool parsed = false;
    bool detached = false;
    std::vector<Norvik::Bytes> certificates;  // DER, in the order of the certificates field
    int signerCount = 0;
    int digestAlgorithm = NID_undef;
    int signatureAlgorithm = NID_undef;
    // True only when the signature AlgorithmIdentifier carries an explicit NULL parameter; absent
    // parameters leave it false.
    bool signatureParametersNull = false;
    std::vector<int> signedAttributes;  // NIDs, in encoded order
    Norvik::Bytes messageDigest;
    Norvik::Bytes signatureValue;
};

inline CmsView inspectCms(const Norvik::Bytes& der) {
    CmsView view;
    const unsigned char* cursor = der.data();
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())), CMS_ContentInfo_free);
    // A decoding failure, octets left after the ContentInfo, or a content type other than signed
    // data each return the view with parsed false.
    if (!cms || cursor != der.data() + der.size() || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return view;
    view.parsed = true;
    view.detached = CMS_is_detached(cms.get()) == 1;

    // CMS_get1_certs hands back new references, so the deleter frees each certificate as well as
    // the stack. It may return null when there are no certificates, which the loop condition
    // allows for.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certificates(
        CMS_get1_certs(cms.get()), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    for (int i = 0; certificates && i < sk_X509_num(certificates.get()); ++i) {
        unsigned char* encoded = nullptr;
        const int size = i2d_X509(sk_X509_value(certificates.get(), i), &encoded);
        // A negative i2d length is clamped to zero, giving an empty entry.
        view.certificates.emplace_back(encoded, encoded + std::max(size, 0));
        OPENSSL_free(encoded);
    }

    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    view.signerCount = sk_CMS_SignerInfo_num(infos);
    if (view.signerCount < 1)
        return view;
    // Only the first SignerInfo is read; signerCount tells the caller whether there are more.
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, &signature);
    const ASN1_OBJECT* oid = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
    view.digestAlgorithm = OBJ_obj2nid(oid);
    X509_ALGOR_get0(&oid, &parameterType, nullptr, signature);
    view.signatureAlgorithm = OBJ_obj2nid(oid);
    view.signatureParametersNull = parameterType == V_ASN1_NULL;

    for (int i = 0; i < CMS_signed_get_attr_count(info); ++i)
        view.signedAttributes.push_back(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(CMS_signed_get_attr(info, i))));
    // messageDigest stays empty when the attribute is missing or its first value is not an OCTET
    // STRING.
    const int at = CMS_signed_get_attr_by_NID(info, NID_pkcs9_messageDigest, -1);
    if (at >= 0) {
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(info, at), 0);
        if (value != nullptr && value->type == V_ASN1_OCTET_STRING) {
            const ASN1_OCTET_STRING* octets = value->value.octet_string;
            const unsigned char* data = ASN1_STRING_get0_data(octets);
            view.messageDigest.assign(data, data + ASN1_STRING_length(octets));
        }
    }
    const ASN1_OCTET_STRING* signatureValue = CMS_SignerInfo_get0_signature(info);
    const unsigned char* data = ASN1_STRING_get0_data(signatureValue);
    view.signatureValue.assign(data, data + ASN1_STRING_length(signatureValue));
    return view;
}

// `openssl cms -verify` of a DER CMS over detached content, trusting caFile.
inline CommandResult opensslCmsVerify(const std::filesystem::path& cms, const std::filesystem::path& content,
                                      const std::filesystem::path& caFile) {
    return run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", cms.string(), "-content",
                content.string(), "-CAfile", caFile.string(), "-out", "/dev/null"});
}

// Both are needed: exit code zero and OpenSSL's success message on stderr.
inline bool verified(const CommandResult& result) {
    return result.exitCode == 0 && result.err.find("Verification successful") != std::string::npos;
}

}  // namespace veloris::test
