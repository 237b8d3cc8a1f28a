#pragma once
// RFC 3161 timestamp tokens, as signature timestamps (over a signature
// value, ETSI EN 319 122-1 5.3) and as document timestamps (over a PDF's
// byte ranges, ISO 32000-2 12.8.5): the token's own CMS check
// (verify/SignedDataCheck.h), its TSTInfo, the imprint compared with the
// digest of the bytes it claims to cover, and the TSA certificate's usage.
//
// The one check of a token's own bytes: the verification judges tokens
// with it, and the signer (signing/TimestampClient.h) accepts a token from
// a server only when it passes, so that no signature carries a token its
// verification would reject. The TSA's trust is judged apart, by each
// against its own trust anchors.

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "verify/SignedBytes.h"
#include "verify/SignedDataCheck.h"

namespace Norvik::veloris::verify {

struct TimestampTokenCheck {
    SignedDataCheck cms;                   // the token as a SignedData over its TSTInfo
    bool readable = false;                 // a SignedData with a TSTInfo that can be read
    std::optional<std::time_t> genTime;
    std::string serial;                    // hexadecimal
    std::string policy;                    // dotted
    std::string imprintAlgorithm;          // "SHA-256", ...
    std::optional<bool> imprintMatches;    // unset when the covered bytes could not be digested
    bool coveredRead = true;               // false when the covered bytes could not be read
    std::optional<std::uint64_t> coveredLength;  // octets digested for the imprint, when they were fed
    bool imprintAlgorithmKnown = true;
    bool tsaUsage = false;                 // the TSA certificate's extended key usage as RFC 3161 2.3 asks
    std::vector<std::string> problems;     // everything that makes the token unusable, in words

    // The token's bytes hold: its imprint matches the covered bytes and its
    // own signature verifies (what a level counts, whoever the TSA is).
    bool intact() const;
    // Intact, and signed by a certificate made for timestamps: the token
    // proves that the covered bytes existed at genTime, as far as its own
    // bytes go (the TSA's chain is judged by the caller). A signer accepts
    // a token from a server only when this holds.
    bool acceptable() const { return intact() && tsaUsage; }
};

// The token over whatever covered feeds (a signature value, byte ranges).
TimestampTokenCheck checkTimestampToken(std::span<const std::uint8_t> token, const SignedBytes& covered,
                                        const std::vector<slCertificate>& extraCertificates);

// The token over bytes whose digest was computed elsewhere with algorithm:
// its imprint must use that algorithm and equal the digest.
TimestampTokenCheck checkTimestampTokenOverDigest(std::span<const std::uint8_t> token, const EVP_MD* algorithm,
                                                  std::span<const std::uint8_t> digest,
                                                  const std::vector<slCertificate>& extraCertificates);

// Problems of a TSA certificate for timestamping: RFC 3161 2.3 asks for an
// extendedKeyUsage extension, critical, with id-kp-timeStamping alone.
std::vector<std::string> tsaUsageProblems(X509* certificate);

}  // namespace Norvik::veloris::verify
