/*
 * Parses a CMS SignedData and checks each SignerInfo against detached or encapsulated content,
 * filling one SignedDataCheck. checkSignedData bounds the size, decodes with OpenSSL and records
 * how many octets the outer element took. check gathers the CMS's own certificates and then the
 * caller's as signer candidates, and runs checkSigner on a fresh copy of the shared result for
 * each SignerInfo, with ContentDigests caching one content digest per algorithm across them.
 * chosenSigner picks the copy to report, and the rest survive as summary lines. Problems are
 * collected as text in formatProblems, unsupported and weakAlgorithms, not thrown.
 */
#include "verify/SignedDataCheck.h"

#include <array>

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <map>

#include "cms/ASN1Object.h"
#include "cms/DerReader.h"
#include "cms/SignatureTimestamp.h"
#include "verify/CertificateFacts.h"
#include "verify/OpenSslOwners.h"
#include "verify/SignatureAlgorithms.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

// adbe-revocationInfoArchival (ISO 32000-1 12.8.3.3.2).
constexpr const char* kRevocationArchiveOid = "1.2.840.113583.1.1.8";

using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, openssl::Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

// A null string yields empty bytes rather than a failure.
Bytes bytesOf(const ASN1_STRING* value) {
    if (value == nullptr) return {};
    const unsigned char* data = ASN1_STRING_get0_data(value);
    return Bytes(data, data + ASN1_STRING_length(value));
}

// RSA and DSA below 2048 bits and elliptic curves below 224 bits are past
// what ETSI TS 119 312 accepts for new signatures.
std::optional<std::string> weakKey(const KeyDescription& key) {
    // A bits value of zero is never flagged; RSA of 1024 bits gives "RSA key of 1024 bits", while
    // 2048 passes.
    if ((key.algorithm == "RSA" || key.algorithm == "DSA") && key.bits > 0 && key.bits < 2048)
        return key.algorithm + " key of " + std::to_string(key.bits) + " bits";
    // Any algorithm name starting with EC counts as an elliptic curve: 192 bits is flagged, 256 is
    // not.
    if (key.algorithm.starts_with("EC") && key.bits > 0 && key.bits < 224)
        return "EC key of " + std::to_string(key.bits) + " bits";
    return std::nullopt;
}

// The signer's certificate among the CMS's own and the caller's.
void findSigner(CMS_SignerInfo* info, const std::vector<slCertificate>& candidates, SignedDataCheck& out) {
    // The signer id only tells how the signer names its certificate; the match itself is left to
    // CMS_SignerInfo_cert_cmp, which returns 0 on a match.
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (CMS_SignerInfo_get0_signer_id(info, &keyId, &issuer, &serial) == 1)
        out.signerIdentifiedBy = keyId != nullptr ? "subject key identifier" : "issuer and serial number";
    // Candidates are tried in order and the first match wins; with no match, signer and
    // signerFound are left as they were.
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
    // BER is accepted. The archive must be a SEQUENCE (tag 0x30) whose children can be read;
    // otherwise the whole attribute is reported unreadable.
    const std::optional<cms::DerElement> archive = cms::readDerElement(der, cms::Encoding::Ber);
    const auto parts = archive && archive->tag == 0x30 ? cms::readDerChildren(archive->content, cms::Encoding::Ber) : std::nullopt;
    if (!parts) {
        out.formatProblems.push_back("the revocation archive attribute cannot be read");
        return;
    }
    for (const cms::DerElement& part : *parts) {
        // Only [0] CRLs (0xA0) and [1] OCSP responses (0xA1) are taken; otherRevInfo and any other
        // tag are skipped without a problem.
        if (part.tag != 0xA0 && part.tag != 0xA1) continue;
        const std::optional<cms::DerElement> list = cms::readDerElement(part.content, cms::Encoding::Ber);
        const auto items = list && list->tag == 0x30 ? cms::readDerChildren(list->content, cms::Encoding::Ber) : std::nullopt;
        if (!items) {
            out.formatProblems.push_back("the revocation archive attribute cannot be read");
            return;
        }
        // Each item's whole encoding is stored, tag and length included, so it can be parsed later
        // on its own. A malformed list stops reading but keeps the items of earlier lists.
        std::vector<Bytes>& target = part.tag == 0xA0 ? out.archivedRevocation.crls : out.archivedRevocation.ocspResponses;
        for (const cms::DerElement& item : *items) target.emplace_back(item.encoding.begin(), item.encoding.end());
    }
}

void readUnsignedTimestamps(CMS_SignerInfo* info, SignedDataCheck& out) {
    // Each search starts after the index last found, so every timestamp attribute is visited once;
    // a negative index ends the loop.
    const Asn1ObjectPtr oid(OBJ_txt2obj(cms::kSignatureTimeStampTokenOid, 1));
    for (int at = CMS_unsigned_get_attr_by_OBJ(info, oid.get(), -1); at >= 0;
         at = CMS_unsigned_get_attr_by_OBJ(info, oid.get(), at)) {
        X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(info, at);
        // One attribute may hold several values. Each SEQUENCE value is kept as one token's DER,
        // and a value of any other type is a format problem.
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
    // Only the first signingTime attribute and its first value are read; a value of any other type
    // gives no time, and no problem is recorded.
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
    // Returns none when the attribute is absent. When it is present but not exactly one attribute
    // with one SEQUENCE value (what -3 asks for), it returns empty bytes, which then fail to
    // decode below.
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
    // A present but undecodable attribute records a problem and sets the match to false, even
    // before the signer is known.
    if ((v2 && !second) || (v1 && !first)) {
        out.formatProblems.push_back("the signing-certificate attribute cannot be read");
        out.signingCertificateMatches = false;
        return;
    }
    // Without a signer certificate the match stays unset. Otherwise OpenSSL compares the first
    // ESSCertID of either version against a one-element chain holding the signer.
    if (!out.signerFound) return;
    BorrowedStackPtr chain(sk_X509_new_null());
    if (!chain || sk_X509_push(chain.get(), out.signer.native()) <= 0) return;
    out.signingCertificateMatches =
        OSSL_ESS_check_signing_certs(first.get(), second.get(), chain.get(), 0) == 1;
}

// Content type and message digest as RFC 5652 5.4 and 11 require them.
void checkSignedAttributes(CMS_ContentInfo* cms, CMS_SignerInfo* info, const std::optional<Bytes>& digest,
                           SignedDataCheck& out) {
    // The -3 demands exactly one attribute with exactly one value, so a duplicated content-type or
    // message-digest reads as missing.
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
    // The match is decided only when the content digest could be computed; otherwise digestMatches
    // keeps what the copy held.
    if (digest) out.digestMatches = bytesOf(messageDigest) == *digest;
}

// The DER of the signed attributes as their signature covers it: tagged
// as SET OF (RFC 5652 5.4), each attribute re-encoded in DER and the set
// sorted (X.690 11.6), whatever encoding the signer used.
std::optional<Bytes> signedAttributesDer(CMS_SignerInfo* info) {
    // Each attribute is re-encoded by OpenSSL and the results are joined. The outer SET header,
    // 0x31 followed by the length, is added by hand before derReencoding brings the whole set into
    // DER. A failed encoding gives none.
    Bytes joined;
    for (int i = 0; i < CMS_signed_get_attr_count(info); ++i) {
        unsigned char* encoded = nullptr;
        const int length = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(info, i), &encoded);
        if (length <= 0) return std::nullopt;
        joined.insert(joined.end(), encoded, encoded + length);
        OPENSSL_free(encoded);
    }
    Bytes set{0x31};
    const Bytes length = encodeLength(joined.size());
    set.insert(set.end(), length.begin(), length.end());
    set.insert(set.end(), joined.begin(), joined.end());
    return cms::derReencoding(set);
}

// The content's digest and how many octets it had, once per algorithm:
// several SignerInfos with one algorithm read a large document once.
struct ContentDigests {
    const SignedBytes* detached = nullptr;
    const std::optional<Bytes>* encapsulated = nullptr;
    std::map<const EVP_MD*, std::optional<CountedDigest>> known;

    // The first call for an algorithm reads the content and caches the result, a failure included,
    // so a failing source is not read again. The returned reference stays valid because std::map
    // nodes do not move.
    const std::optional<CountedDigest>& of(const EVP_MD* algorithm) {
        if (const auto found = known.find(algorithm); found != known.end()) return found->second;
        std::optional<CountedDigest> result;
        // A detached source takes precedence. Encapsulated content is digested only when no
        // detached source was given, and with neither the cached result is none.
        if (detached != nullptr)
            result = countedDigestOf(*detached, algorithm);
        else if (*encapsulated)
            result = countedDigestOf(bytesInMemory(**encapsulated), algorithm);
        return known.emplace(algorithm, std::move(result)).first->second;
    }
};

struct Algorithms {
    // A null digest or signature means the algorithm was unknown or, for the signature, rejected
    // as naming another digest. signatureIdentifier passes the raw AlgorithmIdentifier, parameters
    // included, to the value check.
    const DigestAlgorithm* digest = nullptr;
    const SignatureAlgorithm* signature = nullptr;
    const X509_ALGOR* signatureIdentifier = nullptr;
};

// The SignerInfo's algorithms from the tables; what is not in them, or a
// signature algorithm that names another digest, is written down.
Algorithms readAlgorithms(CMS_SignerInfo* info, SignedDataCheck& out) {
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, &signature);
    Algorithms found;
    found.signatureIdentifier = signature;
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
    found.digest = findDigestAlgorithm(oid);
    // The dotted digest OID is kept for the comparison with the signature algorithm's implied
    // digest below; an OID with no dotted text is reported as none.
    const std::string digestOid = dottedOid(oid);
    if (found.digest != nullptr) {
        out.algorithms.digest = found.digest->name;
        if (found.digest->weak) out.weakAlgorithms.push_back(out.algorithms.digest + " digest");
    } else {
        out.algorithms.digest = digestOid.empty() ? "none" : digestOid;
        out.unsupported.push_back("the digest algorithm " + out.algorithms.digest);
    }
    X509_ALGOR_get0(&oid, nullptr, nullptr, signature);
    found.signature = findSignatureAlgorithm(oid);
    if (found.signature == nullptr) {
        const std::string dotted = dottedOid(oid);
        out.algorithms.signature = dotted.empty() ? "none" : dotted;
        out.unsupported.push_back("the signature algorithm " + out.algorithms.signature);
    } else {
        out.algorithms.signature = found.signature->name;
        // Applies only when the signature implies a digest and the SignerInfo's digest is known.
        // For example, an RSA-with-SHA-256 algorithm over a SHA-1 SignerInfo digest becomes a
        // format problem, and the value is left unchecked.
        if (found.signature->impliedDigest != nullptr && found.digest != nullptr &&
            digestOid != found.signature->impliedDigest) {
            const DigestAlgorithm* implied = findDigestAlgorithm(std::string(found.signature->impliedDigest));
            out.formatProblems.push_back("the signature algorithm names " +
                                         std::string(implied != nullptr ? implied->name : "another digest") +
                                         ", the SignerInfo " + out.algorithms.digest);
            found.signature = nullptr;  // a value over one digest said to be over another is not checked
        }
    }
    return found;
}

void readKey(SignedDataCheck& out) {
    // Called only once the signer is found; the key text and any weakness come from the signer
    // certificate's public key.
    const KeyDescription key = describeKey(X509_get0_pubkey(out.signer.native()));
    out.algorithms.key = key.text();
    if (std::optional<std::string> weak = weakKey(key)) out.weakAlgorithms.push_back(*weak);
}

// One SignerInfo against the content; out holds what the SignedData gave.
void checkSigner(CMS_ContentInfo* cms, CMS_SignerInfo* info, const std::vector<slCertificate>& candidates,
                 ContentDigests& digests, SignedDataCheck& out) {
    findSigner(info, candidates, out);
    // The value, the algorithms and the key are read before any early return, so they are reported
    // even when the digest algorithm is unknown.
    out.signatureValue = bytesOf(CMS_SignerInfo_get0_signature(info));
    const Algorithms algorithms = readAlgorithms(info, out);
    if (out.signerFound) readKey(out);
    out.hasSignedAttributes = CMS_signed_get_attr_count(info) > 0;
    readUnsignedTimestamps(info, out);
    // Without a known digest algorithm, neither the content nor the signature value can be
    // checked.
    if (algorithms.digest == nullptr) return;

    const std::optional<CountedDigest>& content = digests.of(algorithms.digest->md());
    // Only a failing detached source means the signed bytes could not be read; missing
    // encapsulated content was already reported as a format problem.
    if (digests.detached != nullptr && !content) out.signedDataRead = false;
    if (content) out.contentLength = content->length;
    const std::optional<Bytes> digest = content ? std::optional<Bytes>(content->digest) : std::nullopt;

    SignedMessage message;
    // With signed attributes, the signature covers their DER and the content digest is compared
    // with the message-digest attribute. Without them, the signature covers the content digest
    // directly.
    if (out.hasSignedAttributes) {
        checkSignedAttributes(cms, info, digest, out);
        matchSigningCertificate(info, out);
        out.signingTime = signingTimeOf(info);
        // The archive OID has no NID, so it is looked up from its dotted text; a duplicated or
        // multi-valued archive attribute reaches the reader as empty bytes.
        const Asn1ObjectPtr archiveOid(OBJ_txt2obj(kRevocationArchiveOid, 1));
        if (CMS_signed_get_attr_by_OBJ(info, archiveOid.get(), -1) >= 0) {
            const auto* archive = static_cast<const ASN1_STRING*>(
                CMS_signed_get0_data_by_OBJ(info, archiveOid.get(), -3, V_ASN1_SEQUENCE));
            readRevocationArchive(bytesOf(archive), out);
        }
        message.signedAttributes = signedAttributesDer(info);
        if (!message.signedAttributes) {
            out.formatProblems.push_back("the signed attributes cannot be brought into DER");
            return;
        }
    } else {
        if (!digest) return;
        message.contentDigest = *digest;
    }
    // The value is checked only with a signer certificate and a usable, consistent signature
    // algorithm; otherwise signatureValid stays unset.
    if (!out.signerFound || algorithms.signature == nullptr) return;
    const ValueCheck value = verifySignatureValue(*algorithms.signature, algorithms.signatureIdentifier,
                                                  *algorithms.digest, X509_get0_pubkey(out.signer.native()), message,
                                                  out.signatureValue);
    out.signatureValid = value.valid;
    if (!out.hasSignedAttributes && value.digestMatches) out.digestMatches = value.digestMatches;
    // An unset validity means the check could not be made, and it goes to unsupported; a decided
    // one keeps its problem text, which may be empty.
    if (!value.valid.has_value())
        out.unsupported.push_back(value.problem.empty() ? "the signature value's check" : value.problem);
    else
        out.valueProblem = value.problem;
}

// Both must be explicitly true; unset counts as not holding.
bool holds(const SignedDataCheck& check) { return check.digestMatches == true && check.signatureValid == true; }

// Which SignerInfo the report is about: the first that holds, else the
// first whose digest matches, else the first whose signer is known.
std::size_t chosenSigner(const std::vector<SignedDataCheck>& signers) {
    // For SignerInfos [digest differs, digest matches but value fails, intact], index 2 is chosen;
    // without the last, index 1. When none holds, none matches and no signer is known, index 0 is
    // used.
    for (std::size_t i = 0; i < signers.size(); ++i)
        if (holds(signers[i])) return i;
    for (std::size_t i = 0; i < signers.size(); ++i)
        if (signers[i].digestMatches == true) return i;
    for (std::size_t i = 0; i < signers.size(); ++i)
        if (signers[i].signerFound) return i;
    return 0;
}

std::string signerLine(const SignedDataCheck& signer, std::size_t index, std::size_t count) {
    // Numbered from 1. The verdicts are tested in a fixed order, so only the first failing
    // condition is named.
    std::string line = "SignerInfo " + std::to_string(index + 1) + " of " + std::to_string(count);
    if (signer.signerFound) line += " (" + nameText(X509_get_subject_name(signer.signer.native())) + ")";
    if (holds(signer)) return line + ": intact";
    if (!signer.signerFound) return line + ": its certificate is not in the signature";
    if (signer.digestMatches == false) return line + ": its digest differs";
    if (signer.signatureValid == false) return line + ": its value does not verify";
    return line + ": cannot be checked";
}

void check(CMS_ContentInfo* cms, const SignedBytes* detachedContent, const std::vector<slCertificate>& extra,
           SignedDataCheck& out) {
    // A missing SignerInfo stack counts as zero signers, which leaves readable false.
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    const int signers = infos != nullptr ? sk_CMS_SignerInfo_num(infos) : 0;
    if (signers <= 0) {
        out.formatProblems.push_back("the CMS has no signer");
        return;
    }
    out.readable = true;
    out.signerCount = static_cast<std::size_t>(signers);

    // A null stack leaves the list empty; each certificate is wrapped by holderOf.
    const CertificateStackPtr own(CMS_get1_certs(cms));
    for (int i = 0; own && i < sk_X509_num(own.get()); ++i) out.certificates.push_back(holderOf(sk_X509_value(own.get(), i)));
    // The CMS's own certificates come first, so findSigner prefers them over the caller's.
    std::vector<slCertificate> candidates = out.certificates;
    candidates.insert(candidates.end(), extra.begin(), extra.end());

    out.contentType = dottedOid(CMS_get0_eContentType(cms));
    ASN1_OCTET_STRING** content = CMS_get0_content(cms);
    if (content != nullptr && *content != nullptr) out.encapsulatedContent = bytesOf(*content);
    // Content that is both present and absent in the wrong places is only a format problem and
    // does not stop the check; ContentDigests then prefers the detached source.
    if (detachedContent != nullptr && out.encapsulatedContent)
        out.formatProblems.push_back("the CMS carries its content where a detached signature belongs");
    if (detachedContent == nullptr && !out.encapsulatedContent)
        out.formatProblems.push_back("the CMS does not carry the content it signs");

    ContentDigests digests;
    digests.detached = detachedContent;
    digests.encapsulated = &out.encapsulatedContent;
    std::vector<SignedDataCheck> each;
    for (int i = 0; i < signers; ++i) {
        // Each SignerInfo starts from a copy of what the SignedData gave, so one signer's findings
        // never reach another's; the digest cache is all they share.
        SignedDataCheck one = out;
        checkSigner(cms, sk_CMS_SignerInfo_value(infos, i), candidates, digests, one);
        each.push_back(std::move(one));
    }
    const std::size_t chosen = chosenSigner(each);
    std::vector<std::string> others;
    for (std::size_t i = 0; i < each.size(); ++i)
        if (i != chosen) others.push_back(signerLine(each[i], i, each.size()));
    // The chosen copy replaces out; the others survive only as lines in otherSigners.
    out = std::move(each[chosen]);
    out.otherSigners = std::move(others);
}

}  // namespace

SignedDataCheck checkSignedData(std::span<const std::uint8_t> der, const SignedBytes* detachedContent,
                                const std::vector<slCertificate>& extraCertificates) {
    SignedDataCheck out;
    // The size limit is checked before any parsing.
    if (der.size() > kMaxCmsSize) {
        out.formatProblems.push_back("the CMS is larger than " + std::to_string(kMaxCmsSize) + " bytes");
        return out;
    }
    // BER is allowed when reading (RFC 5652 allows it for SignedData;
    // OpenSSL reads indefinite lengths); where the encoding ends tells how
    // much of a zero-padded /Contents the CMS takes.
    const std::optional<cms::DerElement> outer = cms::readDerElement(der, cms::Encoding::Ber);
    // d2i advances at past what it consumed; that offset is the fallback length when the BER
    // reader cannot measure the outer element.
    const unsigned char* at = der.data();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size())));
    if (!cms) {
        out.formatProblems.push_back("the signature is not a CMS that can be read");
    } else if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        out.formatProblems.push_back("the CMS is no SignedData");
    } else {
        out.derLength = outer ? outer->encoding.size() : static_cast<std::size_t>(at - der.data());
        check(cms.get(), detachedContent, extraCertificates, out);
    }
    // Clears OpenSSL's error queue so that failures left here do not surface in later, unrelated
    // OpenSSL calls.
    ERR_clear_error();
    return out;
}

}  // namespace Norvik::veloris::verify
