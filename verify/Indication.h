#pragma once
// The indication and sub-indication of a signature or document timestamp as
// a function of what the checks found, after ETSI EN 319 102-1 (5.3 basic
// validation, 5.5 validation with time and long-term data), kept to what a
// PDF signature needs. The rules in order, the first that applies decides:
//
//  1. a SubFilter or algorithm this program cannot check  INDETERMINATE SIG_CONSTRAINTS_FAILURE
//  2. malformed CMS, /ByteRange or /Contents              INVALID FORMAT_FAILURE
//  3. the signed bytes cannot be read                     INDETERMINATE SIGNED_DATA_NOT_FOUND
//  4. no signing certificate, or one the CAdES signing-certificate attribute does not name
//                                                         INDETERMINATE NO_SIGNING_CERTIFICATE_FOUND
//  5. digest differs                                      INVALID HASH_FAILURE
//  6. signature does not verify                           INVALID SIG_CRYPTO_FAILURE
//  7. no path to a trusted CA                             INDETERMINATE NO_CERTIFICATE_CHAIN_FOUND
//     a path that fails otherwise                         INDETERMINATE CERTIFICATE_CHAIN_GENERAL_FAILURE
//     a TSA certificate without the timeStamping usage    INDETERMINATE CHAIN_CONSTRAINTS_FAILURE
//  8. signing certificate revoked, unless a proof of existence (a checked timestamp) lies before
//     the revocation: the claimed signing time at or after it  INVALID REVOKED,
//     else                                                INDETERMINATE REVOKED_NO_POE
//     a CA of the path revoked, no proof before that      INDETERMINATE REVOKED_CA_NO_POE
//  9. a certificate of the path not yet valid at the validation time or at the claimed time:
//     proven to exist before the signing certificate      INVALID NOT_YET_VALID
//     else                                                INDETERMINATE NOT_YET_VALID
// 10. a certificate of the path expired at the validation time and no proof of existence at which
//     the path was valid: status "good" known             INDETERMINATE OUT_OF_BOUNDS_NOT_REVOKED
//     else                                                INDETERMINATE OUT_OF_BOUNDS_NO_POE
// 11. revocation required and a certificate of the path without a usable status
//                                                         INDETERMINATE TRY_LATER
// 12. otherwise                                           valid (TOTAL-PASSED)
//
// Weak algorithms are reported, not held against the signature: the
// adbe.pkcs7.sha1 kind is SHA-1 by definition.

#include <ctime>
#include <optional>

#include "verify/CertificateChain.h"
#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

struct IndicationFacts {
    bool unsupported = false;
    bool formatFailure = false;
    bool signedDataMissing = false;
    bool signingCertificateFound = true;
    bool digestMatches = true;
    bool signatureValid = true;

    ChainProblem chain = ChainProblem::None;
    bool chainConstraintsFailure = false;  // a document timestamp's TSA certificate lacks timeStamping
    bool expiredAtValidation = false;    // some certificate of the path
    bool notYetValidAtValidation = false;
    bool notYetValidAtClaimedTime = false;  // the signing certificate, at the claimed signing time
    bool existedBeforeCertificate = false;  // a proof of existence before the signing certificate began
    bool validAtProof = false;           // the path was valid at the best proof of existence

    std::optional<std::time_t> proofOfExistence;  // the earliest checked timestamp's time
    std::optional<std::time_t> claimedTime;

    RevocationStatus signerRevocation = RevocationStatus::NotChecked;
    std::optional<std::time_t> signerRevokedAt;
    std::optional<std::time_t> caRevokedAt;      // the earliest revocation of a CA of the path
    bool revocationMissing = false;      // a certificate of the path without a usable status
    bool requireRevocation = false;
};

struct Verdict {
    Indication indication = Indication::Indeterminate;
    SubIndication subIndication = SubIndication::None;
};

Verdict decideIndication(const IndicationFacts& facts);

}  // namespace Norvik::veloris::verify
