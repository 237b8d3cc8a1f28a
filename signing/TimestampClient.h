#pragma once
// The RFC 3161 client of a signing run: asks a timestamp server (TSA) for a
// token over a signature value and checks the answer before it is used.
//
// One request per call, by HTTP POST (RFC 3161 3.4) through the programs'
// HTTP client (infra/HttpClient.h: HTTPS verified against the system's CA
// store, no redirects, 10 s to connect, 30 s for the exchange). Calls block. The
// password of basic authentication is read from its file (or the
// environment) for the request only and wiped afterwards; it never reaches
// the log or a message.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace Norvik::veloris::signing {

// Environment variable read for the password when no password file is given.
inline constexpr const char* kTsaPasswordVariable = "VELORIS_TSA_PASSWORD";

struct TimestampServer {
    std::string url;                          // http:// or https://
    std::string policy;                       // OID of the requested policy; empty: the server's default
    std::string user;                         // basic authentication; empty: none
    std::optional<std::string> passwordFile;  // first line is the password; none: kTsaPasswordVariable
    std::optional<std::string> password;      // given by the caller (the window's secret store); wins over
                                              // the file and the environment
    std::string trustedCaFile;                // PEM file of CAs the server's certificate may chain to,
                                              // besides the system's CA store
};

struct TimestampToken {
    std::vector<std::uint8_t> der;  // the TimeStampToken, a CMS ContentInfo
    std::string time;               // genTime as the token states it
    std::string serial;             // serialNumber in hexadecimal
    std::string authority;          // the signing certificate's common name (else its subject)
};

// Why no token came, in English words that name the server and the reason.
struct TimestampFailure {
    std::string reason;
};

// Requests and checks a token over SHA-256(signatureValue): status granted
// or grantedWithMods, the imprint and the nonce of the request, the policy
// when one was asked for, the token's signature with the server certificate
// chained to a trusted CA and carrying the critical timeStamping extended
// key usage only, and a time within kTimestampSkewSeconds of this computer's.
std::variant<TimestampToken, TimestampFailure> requestTimestamp(const TimestampServer& server,
                                                                std::span<const std::uint8_t> signatureValue);

// The same over a SHA-256 digest computed elsewhere: a document timestamp's
// imprint is the digest of its byte ranges (ISO 32000-2, 12.8.5).
std::variant<TimestampToken, TimestampFailure> requestTimestampOverDigest(const TimestampServer& server,
                                                                          std::span<const std::uint8_t> digest);

// How far the token's time may lie from this computer's clock.
inline constexpr long kTimestampSkewSeconds = 15 * 60;

// Room a timestamp token takes in a /Contents placeholder (in a CMS beside
// the card's signature, or alone as a document timestamp): a
// token with the server's certificate chain (RFC 3161 2.4.2, certReq true).
// Measured tokens: 2140 octets from an ECDSA P-256 server sending two CA
// certificates, 5904 from an RSA-4096 server with two RSA-4096 CA
// certificates (2789 without them) - already more than the usual
// placeholder leaves beside a card signature of about 2 KB. 16 KiB keeps
// the signature from being cut even by a server with a longer chain.
inline constexpr std::int32_t kTimestampRoom = 16384;

// The largest answer read from a server; real answers with a certificate
// chain take a few kilobytes.
inline constexpr std::size_t kMaxTimestampResponse = 64 * 1024;

}  // namespace Norvik::veloris::signing
