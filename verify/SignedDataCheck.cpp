#include "verify/SignedDataCheck.h"

#include <array>

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "cms/SignatureTimestamp.h"
#include "verify/CertificateFacts.h"
#include "verify/DerReader.h"
#include "verify/OpenSslOwners.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

// adbe-revocationInfoArchival (ISO 32000-1 12.8.3.3.2).
constexpr const char* kRevocationArchiveOid = "1.2.840.113583.1.1.8";

using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, openssl::Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

Bytes bytesOf(const ASN1_STRING* value) {
    if (value == nullptr) return {};
    const unsigned char* data = ASN1_STRING_get0_data(value);
    return Bytes(data, data + ASN1_STRING_length(value));
}

std::string dotted(const ASN1_OBJECT* oid) {
    std::array<char, 128> text{};
    if (oid == nullptr || OBJ_obj2txt(text.data(), static_cast<int>(text.size()), oid, 1) <= 0) return {};
    return text.data();
}

std::string digestName(int nid) {
    switch (nid) {
    case NID_md5: return "MD5";
    case NID_sha1: return "SHA-1";
    case NID_sha224: return "SHA-224";
    case NID_sha256: return "SHA-256";
    case NID_sha384: return "SHA-384";
    case NID_sha512: return "SHA-512";
    case NID_sha3_256: return "SHA3-256";
    case NID_sha3_384: return "SHA3-384";
    case NID_sha3_512: return "SHA3-512";
    case NID_ripemd160: return "RIPEMD-160";
    default: break;
    }
    return nid != NID_undef ? OBJ_nid2sn(nid) : "unknown";
}

bool weakDigest(int nid) { return nid == NID_md5 || nid == NID_md2 || nid == NID_md4 || nid == NID_sha1; }

std::string signatureName(int nid) {
    switch (nid) {
    case NID_rsaEncryption:
    case NID_sha1WithRSAEncryption:
    case NID_sha224WithRSAEncryption:
    case NID_sha256WithRSAEncryption:
    case NID_sha384WithRSAEncryption:
    case NID_sha512WithRSAEncryption: return "RSA PKCS#1 v1.5";
    case NID_rsassaPss: return "RSASSA-PSS";
    case NID_X9_62_id_ecPublicKey:
    case NID_ecdsa_with_SHA1:
    case NID_ecdsa_with_SHA224:
    case NID_ecdsa_with_SHA256:
    case NID_ecdsa_with_SHA384:
    case NID_ecdsa_with_SHA512: return "ECDSA";
    case NID_ED25519: return "Ed25519";
    case NID_ED448: return "Ed448";
    case NID_dsa:
    case NID_dsaWithSHA1: return "DSA";
    default: break;
    }
    return nid != NID_undef ? OBJ_nid2sn(nid) : "unknown";
}

// RSA and DSA below 2048 bits and elliptic curves below 224 bits are past
// what ETSI TS 119 312 accepts for new signatures.
std::optional<std::string> weakKey(const KeyDescription& key) {
    if ((key.algorithm == "RSA" || key.algorithm == "DSA") && key.bits > 0 && key.bits < 2048)
        return key.algorithm + " key of " + std::to_string(key.bits) + " bits";
    if (key.algorithm.starts_with("EC") && key.bits > 0 && key.bits < 224)
        return "EC key of " + std::to_string(key.bits) + " bits";
    return std::nullopt;
}

// The signer's certificate among the CMS's own and the caller's.
void findSigner(CMS_SignerInfo* info, const std::vector<slCertificate>& candidates, SignedDataCheck& out) {
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (CMS_SignerInfo_get0_signer_id(info, &keyId, &issuer, &serial) == 1)
        out.signerIdentifiedBy = keyId != nullptr ? "subject key identifier" : "issuer and serial number";
    for (const slCertificate& candidate : candidates) {
        if (candidate.empty() || CMS_SignerInfo_cert_cmp(info, candidate.native()) != 0) continue;
        out.signer = candidate;
        out.signerFound = true;
        return;
    }
}

// RevocationInfoArchival ::= SEQUENCE { crl [0] EXPLICIT SEQUENCE OF CRLs
// OPTIONAL, ocsp [1] EXPLICIT SEQUENCE OF OCSPResponse OPTIONAL,
// otherRevInfo [2] ... OPTIONAL } (ISO 32000-1 12.8.3.3.2).
void readRevocationArchive(std::span<const std::uint8_t> der, SignedDataCheck& out) {
    const std::optional<DerElement> archive = readDerElement(der);
    const auto parts = archive && archive->tag == 0x30 ? readDerChildren(archive->content) : std::nullopt;
    if (!parts) {
        out.formatProblems.push_back("the revocation archive attribute cannot be read");
        return;
    }
    for (const DerElement& part : *parts) {
        if (part.tag != 0xA0 && part.tag != 0xA1) continue;
        const std::optional<DerElement> list = readDerElement(part.content);
        const auto items = list && list->tag == 0x30 ? readDerChildren(list->content) : std::nullopt;
        if (!items) {
            out.formatProblems.push_back("the revocation archive attribute cannot be read");
            return;
        }
        std::vector<Bytes>& target = part.tag == 0xA0 ? out.archivedRevocation.crls : out.archivedRevocation.ocspResponses;
        for (const DerElement& item : *items) target.emplace_back(item.encoding.begin(), item.encoding.end());
    }
}

void readUnsignedTimestamps(CMS_SignerInfo* info, SignedDataCheck& out) {
    const Asn1ObjectPtr oid(OBJ_txt2obj(cms::kSignatureTimeStampTokenOid, 1));
    for (int at = CMS_unsigned_get_attr_by_OBJ(info, oid.get(), -1); at >= 0;
         at = CMS_unsigned_get_attr_by_OBJ(info, oid.get(), at)) {
        X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(info, at);
        for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, i);
            if (value != nullptr && value->type == V_ASN1_SEQUENCE)
                out.signatureTimestamps.push_back(bytesOf(value->value.sequence));
            else
                out.formatProblems.push_back("a signature timestamp attribute holds no token");
        }
    }
}

std::optional<std::time_t> signingTimeOf(CMS_SignerInfo* info) {
    const int at = CMS_signed_get_attr_by_NID(info, NID_pkcs9_signingTime, -1);
    if (at < 0) return std::nullopt;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(info, at), 0);
    if (value == nullptr || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return std::nullopt;
    return instantOf(value->value.utctime);
}

// ESS signing-certificate-v2 (RFC 5035) or signing-certificate (RFC 2634):
// its first ESSCertID must name the signer's certificate.
void matchSigningCertificate(CMS_SignerInfo* info, SignedDataCheck& out) {
    const auto attributeDer = [&](int nid) -> std::optional<Bytes> {
        if (CMS_signed_get_attr_by_NID(info, nid, -1) < 0) return std::nullopt;
        const auto* value = static_cast<const ASN1_STRING*>(
            CMS_signed_get0_data_by_OBJ(info, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
        return bytesOf(value);
    };
    const std::optional<Bytes> v2 = attributeDer(NID_id_smime_aa_signingCertificateV2);
    const std::optional<Bytes> v1 = attributeDer(NID_id_smime_aa_signingCertificate);
    if (!v1 && !v2) return;
    EssCertV2Ptr second;
    EssCertPtr first;
    if (v2) {
        const unsigned char* at = v2->data();
        second.reset(d2i_ESS_SIGNING_CERT_V2(nullptr, &at, static_cast<long>(v2->size())));
    }
    if (v1) {
        const unsigned char* at = v1->data();
        first.reset(d2i_ESS_SIGNING_CERT(nullptr, &at, static_cast<long>(v1->size())));
    }
    if ((v2 && !second) || (v1 && !first)) {
        out.formatProblems.push_back("the signing-certificate attribute cannot be read");
        out.signingCertificateMatches = false;
        return;
    }
    if (!out.signerFound) return;
    BorrowedStackPtr chain(sk_X509_new_null());
    if (!chain || sk_X509_push(chain.get(), out.signer.native()) <= 0) return;
    out.signingCertificateMatches =
        OSSL_ESS_check_signing_certs(first.get(), second.get(), chain.get(), 0) == 1;
}

// Content type and message digest as RFC 5652 5.4 and 11 require them.
void checkSignedAttributes(CMS_ContentInfo* cms, CMS_SignerInfo* info, const std::optional<Bytes>& digest,
                           SignedDataCheck& out) {
    const auto* contentType = static_cast<const ASN1_OBJECT*>(
        CMS_signed_get0_data_by_OBJ(info, OBJ_nid2obj(NID_pkcs9_contentType), -3, V_ASN1_OBJECT));
    if (contentType == nullptr)
        out.formatProblems.push_back("the signed attributes lack a single content-type");
    else if (OBJ_cmp(contentType, CMS_get0_eContentType(cms)) != 0)
        out.formatProblems.push_back("the content-type attribute differs from the content's type");
    const auto* messageDigest = static_cast<const ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(info, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    if (messageDigest == nullptr) {
        out.formatProblems.push_back("the signed attributes lack a single message-digest");
        return;
    }
    if (digest) out.digestMatches = bytesOf(messageDigest) == *digest;
}

// Without signed attributes the signature is over the content's digest
// itself (RFC 5652 5.4). An RSA PKCS #1 v1.5 signature gives its digest
// back, which tells a changed document from a broken signature.
void verifyWithoutAttributes(CMS_SignerInfo* info, const EVP_MD* algorithm, const Bytes& digest,
                             SignedDataCheck& out) {
    EVP_PKEY* key = X509_get0_pubkey(out.signer.native());
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(info);
    const unsigned char* value = ASN1_STRING_get0_data(signature);
    const auto size = static_cast<std::size_t>(ASN1_STRING_length(signature));
    openssl::EvpPkeyCtxPtr context(key != nullptr ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
    if (!context) return;
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        Bytes recovered(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
        std::size_t length = recovered.size();
        const bool ok = EVP_PKEY_verify_recover_init(context.get()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(context.get(), algorithm) == 1 &&
                        EVP_PKEY_verify_recover(context.get(), recovered.data(), &length, value, size) == 1;
        out.signatureValid = ok;
        if (ok) {
            recovered.resize(length);
            out.digestMatches = recovered == digest;
        }
        return;
    }
    const bool ok = EVP_PKEY_verify_init(context.get()) == 1 &&
                    EVP_PKEY_verify(context.get(), value, size, digest.data(), digest.size()) == 1;
    out.signatureValid = ok;
    if (ok) out.digestMatches = true;
}

void readAlgorithms(CMS_SignerInfo* info, SignedDataCheck& out) {
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, &signature);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
    const int digestNid = OBJ_obj2nid(oid);
    out.algorithms.digest = digestName(digestNid);
    out.digestAlgorithmName = digestNid != NID_undef ? OBJ_nid2sn(digestNid) : "";
    if (weakDigest(digestNid)) out.weakAlgorithms.push_back(out.algorithms.digest + " digest");
    X509_ALGOR_get0(&oid, nullptr, nullptr, signature);
    out.algorithms.signature = signatureName(OBJ_obj2nid(oid));
}

void readKey(SignedDataCheck& out) {
    const KeyDescription key = describeKey(X509_get0_pubkey(out.signer.native()));
    out.algorithms.key = key.text();
    if (std::optional<std::string> weak = weakKey(key)) out.weakAlgorithms.push_back(*weak);
}

// The content's digest: the caller's bytes, or eContent.
std::optional<Bytes> contentDigest(const EVP_MD* algorithm, const SignedBytes* detachedContent,
                                   SignedDataCheck& out) {
    if (detachedContent != nullptr) {
        std::optional<Bytes> digest = digestOf(*detachedContent, algorithm);
        if (!digest) out.signedDataRead = false;
        return digest;
    }
    if (!out.encapsulatedContent) return std::nullopt;
    return digestOf(bytesInMemory(*out.encapsulatedContent), algorithm);
}

void check(CMS_ContentInfo* cms, const SignedBytes* detachedContent, const std::vector<slCertificate>& extra,
           SignedDataCheck& out) {
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    const int signers = infos != nullptr ? sk_CMS_SignerInfo_num(infos) : 0;
    if (signers != 1) {
        out.formatProblems.push_back(signers == 0 ? "the CMS has no signer"
                                                  : "the CMS has " + std::to_string(signers) + " signers, not one");
        return;
    }
    out.readable = true;
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);

    const CertificateStackPtr own(CMS_get1_certs(cms));
    for (int i = 0; own && i < sk_X509_num(own.get()); ++i) out.certificates.push_back(holderOf(sk_X509_value(own.get(), i)));
    std::vector<slCertificate> candidates = out.certificates;
    candidates.insert(candidates.end(), extra.begin(), extra.end());
    findSigner(info, candidates, out);

    out.contentType = dotted(CMS_get0_eContentType(cms));
    ASN1_OCTET_STRING** content = CMS_get0_content(cms);
    if (content != nullptr && *content != nullptr) out.encapsulatedContent = bytesOf(*content);
    if (detachedContent != nullptr && out.encapsulatedContent)
        out.formatProblems.push_back("the CMS carries its content where a detached signature belongs");
    if (detachedContent == nullptr && !out.encapsulatedContent)
        out.formatProblems.push_back("the CMS does not carry the content it signs");
    out.signatureValue = bytesOf(CMS_SignerInfo_get0_signature(info));
    readAlgorithms(info, out);
    if (out.signerFound) readKey(out);

    const EVP_MD* algorithm = EVP_get_digestbyname(out.digestAlgorithmName.c_str());
    if (algorithm == nullptr) {
        out.unsupported.push_back("the digest algorithm " + out.algorithms.digest);
        return;
    }
    const std::optional<Bytes> digest = contentDigest(algorithm, detachedContent, out);
    out.hasSignedAttributes = CMS_signed_get_attr_count(info) > 0;
    if (out.hasSignedAttributes) {
        checkSignedAttributes(cms, info, digest, out);
        matchSigningCertificate(info, out);
        out.signingTime = signingTimeOf(info);
        const Asn1ObjectPtr archiveOid(OBJ_txt2obj(kRevocationArchiveOid, 1));
        if (CMS_signed_get_attr_by_OBJ(info, archiveOid.get(), -1) >= 0) {
            const auto* archive = static_cast<const ASN1_STRING*>(
                CMS_signed_get0_data_by_OBJ(info, archiveOid.get(), -3, V_ASN1_SEQUENCE));
            readRevocationArchive(bytesOf(archive), out);
        }
        if (out.signerFound) {
            CMS_SignerInfo_set1_signer_cert(info, out.signer.native());
            out.signatureValid = CMS_SignerInfo_verify(info) == 1;
        }
    } else if (out.signerFound && digest) {
        verifyWithoutAttributes(info, algorithm, *digest, out);
    }
    readUnsignedTimestamps(info, out);
}

}  // namespace

SignedDataCheck checkSignedData(std::span<const std::uint8_t> der, const SignedBytes* detachedContent,
                                const std::vector<slCertificate>& extraCertificates) {
    SignedDataCheck out;
    if (der.size() > kMaxCmsSize) {
        out.formatProblems.push_back("the CMS is larger than " + std::to_string(kMaxCmsSize) + " bytes");
        return out;
    }
    const unsigned char* at = der.data();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size())));
    if (!cms) {
        out.formatProblems.push_back("the signature is not a CMS that can be read");
    } else if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        out.formatProblems.push_back("the CMS is no SignedData");
    } else {
        out.derLength = static_cast<std::size_t>(at - der.data());
        check(cms.get(), detachedContent, extraCertificates, out);
    }
    ERR_clear_error();
    return out;
}

}  // namespace Norvik::veloris::verify
