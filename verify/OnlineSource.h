#pragma once
// Validation data asked from the network, only when the caller allows it:
// OCSP responders (POST, RFC 6960 A.1), CRLs and CA certificates (GET) at
// the addresses certificates name. Through the programs' HTTP client
// (infra/HttpClient.h: http and https only, no redirects, the timestamp
// client's timeouts), each answer capped in size. Every answer is kept raw
// with its address, and every failure in words, so that a collector of
// validation data (a /DSS update) can store exactly what came and say why
// something is missing. Each CRL and CA certificate address is asked once
// per source.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "token/slCertificate.h"
#include "verify/SignedBytes.h"

namespace Norvik::veloris::verify {

inline constexpr std::size_t kMaxOcspAnswer = 1024 * 1024;
inline constexpr std::size_t kMaxCrlSize = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxCaCertificatesAnswer = 1024 * 1024;

struct FetchedItem {
    enum class Kind { Ocsp, Crl, Certificate };
    Kind kind = Kind::Ocsp;
    std::string url;
    Bytes der;  // as received (a CRL may also come as PEM)
};

struct FetchLog {
    std::vector<FetchedItem> items;
    // "OCSP http://… did not answer", "CRL http://… HTTP 404",
    // "CA certificate http://… answered with more than the allowed N bytes"
    std::vector<std::string> failures;
};

// What came with HTTP 200, or why nothing came (the words of FetchLog's
// failures).
using Fetched = std::variant<Bytes, std::string>;

class OnlineSource {
public:
    // The answer of the responder at url to a DER OCSPRequest.
    Fetched askOcsp(const std::string& url, std::span<const std::uint8_t> request);
    Fetched fetchCrl(const std::string& url);
    // A DER certificate or a certs-only PKCS #7 (RFC 5280 4.2.2.1), as
    // certificates; empty when nothing usable came.
    std::vector<slCertificate> fetchCaCertificates(const std::string& url);

    const FetchLog& log() const { return log_; }

private:
    Fetched exchange(FetchedItem::Kind kind, const std::string& url, std::span<const std::uint8_t> post,
                     std::size_t cap);
    Fetched fail(std::string failure);

    FetchLog log_;
    std::map<std::string, Fetched> crls_;
    std::map<std::string, std::vector<slCertificate>> caCertificates_;
};

// "OCSP", "CRL", "CA certificate": how the log names what was asked.
std::string kindName(FetchedItem::Kind kind);

}  // namespace Norvik::veloris::verify
