#pragma once
// The cryptographic check of one CMS SignedData (RFC 5652): a PDF
// signature's /Contents, a timestamp token, a document timestamp. Reads it
// with OpenSSL (BER allowed: indefinite lengths are common in the wild),
// and for each SignerInfo finds the signer's certificate, digests the
// content with the algorithm the SignerInfo names (verify/
// SignatureAlgorithms.h: only the algorithms of its tables count),
// compares that with the messageDigest attribute, verifies the signature
// over the DER of the signed attributes (re-encoded as RFC 5652 5.4 asks,
// however the signer wrote them) or, without them, over the digest, and
// matches the CAdES signing-certificate(-v2) attribute. Of several
// SignerInfos the one that holds is reported (the first whose digest
// matches and whose value verifies, else the first whose digest matches,
// else the first), the others in a line each. Collects what later steps
// need: certificates, signature value, unsigned timestamp tokens, the
// archived revocation data and the signing-time attribute.
//
// Never throws and never reads outside the given bytes: malformed input
// ends in readable == false or in formatProblems.

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "token/slCertificate.h"
#include "verify/SignatureReport.h"
#include "verify/SignedBytes.h"

namespace Norvik::veloris::verify {

// The largest CMS the verification reads; real signatures with a chain and
// embedded revocation data stay far below.
inline constexpr std::size_t kMaxCmsSize = 16 * 1024 * 1024;

// OCSP answers and CRLs, DER, as a document's /DSS or a signature's
// adbe-revocationInfoArchival attribute carries them, with certificates.
struct ValidationData {
    std::vector<Bytes> certificates;
    std::vector<Bytes> ocspResponses;
    std::vector<Bytes> crls;
};

struct SignedDataCheck {
    bool readable = false;              // a ContentInfo of SignedData with at least one SignerInfo
    std::size_t derLength = 0;          // octets the ContentInfo took from the input
    std::size_t signerCount = 0;        // SignerInfos in the CMS
    std::vector<std::string> otherSigners;  // the SignerInfos not reported, a line each
    std::vector<std::string> formatProblems;
    std::vector<std::string> unsupported;   // algorithms this program cannot check

    bool signedDataRead = true;         // false when the content could not be read
    std::optional<std::uint64_t> contentLength;  // octets of the content digested
    bool signerFound = false;
    slCertificate signer;
    std::string signerIdentifiedBy;     // "issuer and serial number" or "subject key identifier"
    std::vector<slCertificate> certificates;  // the CMS's certificates field, in order

    bool hasSignedAttributes = false;
    std::optional<bool> digestMatches;      // unset when it could not be computed
    std::optional<bool> signatureValid;     // unset when there was nothing to verify with
    std::string valueProblem;               // why the value did not verify, when that is known
    std::optional<bool> signingCertificateMatches;  // ESS signing-certificate(-v2); unset when absent

    AlgorithmDetail algorithms;
    std::vector<std::string> weakAlgorithms;
    std::optional<std::time_t> signingTime; // the signing-time signed attribute

    std::string contentType;                // eContentType, dotted
    std::optional<Bytes> encapsulatedContent;  // eContent when present
    Bytes signatureValue;
    std::vector<Bytes> signatureTimestamps; // id-aa-signatureTimeStampToken values
    ValidationData archivedRevocation;      // adbe-revocationInfoArchival (no certificates)
};

// Where the signed content is: beside the CMS (a detached signature; the
// caller's bytes) or inside it (eContent). detachedContent null means the
// CMS must carry its content.
SignedDataCheck checkSignedData(std::span<const std::uint8_t> der, const SignedBytes* detachedContent,
                                const std::vector<slCertificate>& extraCertificates);

}  // namespace Norvik::veloris::verify
