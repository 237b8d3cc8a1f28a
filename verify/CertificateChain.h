#pragma once
// The path from a certificate to a trust anchor, checked at one instant with
// OpenSSL's path validation (RFC 5280 6.1, shell model: every certificate
// must be valid at that instant).
//
// Trust anchors are only the certificates of the trusted CA files (the
// TrustedCertStore the front end filled from the per-user CAs.pem, the
// program's CA file and --ca-file). Certificates from the signature, the
// document or the network only help to build the path: a root among them
// is never trusted by itself. A path is built up to a trusted self-signed
// root when one is at hand (so that every CA's status can be checked); a
// trusted CA that is no root ends a path only when no such root is found.

#include <ctime>
#include <string>
#include <vector>

#include "token/TrustedCertStore.h"
#include "token/slCertificate.h"
#include "verify/OnlineSource.h"

namespace Norvik::veloris::verify {

enum class ChainProblem {
    None,
    NoChain,       // no path to a trusted anchor (an unknown issuer, an untrusted root)
    ChainFailure,  // a path exists but fails otherwise (a broken certificate signature, a CA flag missing, ...)
};

struct ChainCheck {
    std::vector<slCertificate> path;  // the certificate first, the anchor last; as far as it was built
    ChainProblem problem = ChainProblem::NoChain;
    std::string detail;               // OpenSSL's words for a problem
    // Validity at the instant; the path is judged apart from the dates.
    bool expired = false;             // some certificate of the path ended before the instant
    bool notYetValid = false;         // some certificate of the path began after it

    bool trusted() const { return problem == ChainProblem::None; }
    bool validAt() const { return trusted() && !expired && !notYetValid; }
};

ChainCheck checkChain(const slCertificate& certificate, const std::vector<slCertificate>& untrusted,
                      const TrustedCertStore& anchors, std::time_t at);

// How many CA certificates a path may fetch from the network.
inline constexpr int kMaxIssuerFetches = 4;

// checkChain, and while no path is found and online is given, the CA
// certificates that the path's last certificate names (caIssuers) are
// fetched, added to untrusted, and the path built again.
ChainCheck checkChain(const slCertificate& certificate, std::vector<slCertificate>& untrusted,
                      const TrustedCertStore& anchors, std::time_t at, OnlineSource* online);

}  // namespace Norvik::veloris::verify
