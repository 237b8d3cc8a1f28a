/*
 * Fetches validation data over HTTP and records every outcome. Each public call ends in exchange,
 * which builds the request, logs it, and appends the raw body to log_.items or a short text to
 * log_.failures through fail. fetchCrl and fetchCaCertificates keep their result per URL in crls_
 * and caCertificates_, failures included. A repeated address therefore causes neither a new
 * request nor a second log entry. askOcsp sends a new request on every call.
 */
#include "verify/OnlineSource.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "infra/HttpClient.h"
#include "infra/LogStream.h"
#include "verify/OpenSslOwners.h"

namespace Norvik::veloris::verify {

namespace {

// Tries one DER certificate first, then a signed PKCS #7 bundle's certificate list; anything else
// gives an empty vector.
std::vector<slCertificate> certificatesIn(const Bytes& der) {
    std::vector<slCertificate> out;
    slCertificate single;
    if (single.fromDer(der)) {
        out.push_back(std::move(single));
        return out;
    }
    const unsigned char* at = der.data();
    // d2i_PKCS7 advances at; the bundle is freed on return, which is why each certificate is taken
    // through holderOf with its own reference.
    Pkcs7Ptr bundle(d2i_PKCS7(nullptr, &at, static_cast<long>(der.size())));
    STACK_OF(X509)* certificates = nullptr;
    if (bundle && PKCS7_type_is_signed(bundle.get()) && bundle->d.sign != nullptr)
        certificates = bundle->d.sign->cert;
    for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i)
        out.push_back(holderOf(sk_X509_value(certificates, i)));
    // Drops errors the failed parse queued, so later OpenSSL error reporting does not pick them
    // up.
    ERR_clear_error();
    return out;
}

}  // namespace

std::string kindName(FetchedItem::Kind kind) {
    switch (kind) {
    case FetchedItem::Kind::Ocsp: return "OCSP";
    case FetchedItem::Kind::Crl: return "CRL";
    // Certificate breaks out to the common return, so any value outside Ocsp and Crl is also named
    // "CA certificate".
    case FetchedItem::Kind::Certificate: break;
    }
    return "CA certificate";
}

Fetched OnlineSource::exchange(FetchedItem::Kind kind, const std::string& url, std::span<const std::uint8_t> post,
                               std::size_t cap) {
    HttpRequest request;
    request.url = url;
    // Only OCSP is a POST with the request as body; CRLs and CA certificates are GETs with an
    // empty body and no Accept header.
    request.post = kind == FetchedItem::Kind::Ocsp;
    request.body = post;
    request.contentType = "application/ocsp-request";
    request.accept = request.post ? "application/ocsp-response" : "";
    request.maxAnswer = cap;
    const std::string name = kindName(kind) + " " + url;
    logMessage("velorisPdf: asking ", name);
    std::variant<HttpAnswer, HttpFailure> answer = httpExchange(request);
    if (const HttpFailure* failure = std::get_if<HttpFailure>(&answer)) {
        // The log gets libcurl's words; the failure list the short form.
        logMessage("velorisPdf: ", name, " ", failure->text());
        return fail(name + " " + (failure->kind == HttpFailure::Kind::NoAnswer ? "did not answer" : failure->text()));
    }
    HttpAnswer& reply = std::get<HttpAnswer>(answer);
    logMessage("velorisPdf: ", name, " answered with HTTP status ", reply.status, ", ", reply.body.size(), " bytes");
    if (reply.status != 200) return fail(name + " HTTP " + std::to_string(reply.status));
    if (reply.body.empty()) return fail(name + " answered with nothing");
    // The item gets a copy of the body; the reply's own body is then moved into the result.
    log_.items.push_back(FetchedItem{kind, url, reply.body});
    return std::move(reply.body);
}

// Returns the text as the string alternative of Fetched, so callers can return fail(...) directly.
Fetched OnlineSource::fail(std::string failure) {
    log_.failures.push_back(failure);
    return failure;
}

Fetched OnlineSource::askOcsp(const std::string& url, std::span<const std::uint8_t> request) {
    return exchange(FetchedItem::Kind::Ocsp, url, request, kMaxOcspAnswer);
}

Fetched OnlineSource::fetchCrl(const std::string& url) {
    const auto known = crls_.find(url);
    // A cached answer, success or failure, is returned without asking or logging again.
    if (known != crls_.end()) return known->second;
    Fetched crl = exchange(FetchedItem::Kind::Crl, url, {}, kMaxCrlSize);
    crls_.emplace(url, crl);
    return crl;
}

std::vector<slCertificate> OnlineSource::fetchCaCertificates(const std::string& url) {
    const auto known = caCertificates_.find(url);
    if (known != caCertificates_.end()) return known->second;
    std::vector<slCertificate> certificates;
    const Fetched answer = exchange(FetchedItem::Kind::Certificate, url, {}, kMaxCaCertificatesAnswer);
    if (const Bytes* der = std::get_if<Bytes>(&answer)) {
        certificates = certificatesIn(*der);
        // The raw answer is already in log_.items from exchange; a 200 with no parsable
        // certificate is logged as a failure as well.
        if (certificates.empty()) fail(kindName(FetchedItem::Kind::Certificate) + " " + url + " answered with no certificate");
    }
    // An empty result is cached too, so a useless address is asked only once.
    caCertificates_.emplace(url, certificates);
    return certificates;
}

}  // namespace Norvik::veloris::verify
