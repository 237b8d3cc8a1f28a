#pragma once
// One OCSP answer or one CRL, read and checked as evidence about one
// certificate: does it speak of it, is it authentic (signed by the issuer
// or, for OCSP, by a responder the issuer authorised), and what does it
// say. Whether it is fresh enough for a validation time is decided by the
// caller (verify/RevocationChecker.h).

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <openssl/ocsp.h>

#include "token/slCertificate.h"
#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

struct RevocationEvidence {
    std::string source;                      // "OCSP" or "CRL"
    bool about = false;                      // speaks of the certificate (else ignore it)
    bool authentic = false;                  // signature and signer as they must be
    RevocationStatus status = RevocationStatus::Unknown;  // Good, Revoked or Unknown
    std::optional<std::time_t> revokedAt;
    std::string reason;                      // RFC 5280 CRLReason name
    std::optional<std::time_t> producedAt;   // OCSP only
    std::optional<std::time_t> thisUpdate;
    std::optional<std::time_t> nextUpdate;
    std::string responder;                   // subject of who signed it
    std::vector<std::string> problems;       // why it is not authentic, in words
    std::vector<std::string> notes;          // what is worth knowing but does not disqualify it
};

// An OCSP response (RFC 6960) about certificate, issued by issuer. Signer
// candidates besides the response's own certificates: helpers (the
// document's and the signature's certificates). With request (an online
// ask), the nonce must come back unchanged when the responder sends one.
RevocationEvidence ocspEvidence(std::span<const std::uint8_t> der, const slCertificate& certificate,
                                const slCertificate& issuer, const std::vector<slCertificate>& helpers,
                                OCSP_REQUEST* request = nullptr);

// A CRL (RFC 5280 5), DER or PEM, about certificate, issued by issuer; only
// complete CRLs the issuer signed itself are used (no delta and no
// indirect CRLs).
RevocationEvidence crlEvidence(std::span<const std::uint8_t> data, const slCertificate& certificate,
                               const slCertificate& issuer);

// RFC 5280 5.3.1 names: "unspecified", "keyCompromise", ...; "" for none.
std::string reasonName(int code);

}  // namespace Norvik::veloris::verify
