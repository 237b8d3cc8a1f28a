/*
 * Performs one blocking GET or POST through a libcurl easy handle. The address is checked before
 * anything else, libcurl's global setup runs once per process, and the handle is configured with
 * scheme, timeout, verification, header and authentication options. A write callback gathers the
 * answer into a capped buffer. The outcome is either the status and body, or a failure kind
 * carrying libcurl's error text or the cap.
 */
#include "infra/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "infra/OpenSslHandles.h"

namespace Norvik {

namespace {

using openssl::Deleter;
using CurlPtr = std::unique_ptr<CURL, Deleter<CURL, curl_easy_cleanup>>;
using CurlListPtr = std::unique_ptr<curl_slist, Deleter<curl_slist, curl_slist_free_all>>;

// The answer being gathered: cap comes from the request's maxAnswer, and tooLarge records that the
// callback stopped the transfer because of the cap.
struct Body {
    std::vector<std::uint8_t> bytes;
    std::size_t cap = 0;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    Body& body = *static_cast<Body*>(user);
    const std::size_t length = size * count;
    // Compared as remaining room rather than size plus length, so the sum cannot overflow. With a
    // cap of 65536 and 65000 bytes held, a 1000-byte chunk is refused.
    if (length > body.cap - body.bytes.size()) {
        body.tooLarge = true;
        return 0;  // libcurl stops the transfer
    }
    body.bytes.insert(body.bytes.end(), data, data + length);
    return length;
}

// call_once makes concurrent first exchanges initialise libcurl only once.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the text is lowered, so the prefix must be given in lower case, as isHttpUrl does.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// curl_slist_append returns the list's new head. The owning pointer is released before taking that
// head, so the old head, now part of the new list, is not freed. With no Content-Type and no
// Accept the list stays null.
CurlListPtr headerList(const HttpRequest& request) {
    CurlListPtr headers;
    const auto append = [&](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(headers.get(), line.c_str())) {
            headers.release();
            headers.reset(grown);
        }
    };
    if (request.post && !request.contentType.empty()) append("Content-Type: " + request.contentType);
    if (!request.accept.empty()) append("Accept: " + request.accept);
    return headers;
}

}  // namespace

std::string HttpFailure::text() const {
    switch (kind) {
    case Kind::NotAllowed:
        return "is not an http:// or https:// address";
    case Kind::CannotStart:
        return "cannot be asked: " + detail;
    case Kind::TooLarge:
        return "answered with more than the allowed " + detail + " bytes";
    case Kind::NoAnswer:
        break;
    }
    return "did not answer: " + detail;
}

bool isHttpUrl(std::string_view url) { return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"); }

std::variant<HttpAnswer, HttpFailure> httpExchange(const HttpRequest& request) {
    if (!isHttpUrl(request.url)) return HttpFailure{HttpFailure::Kind::NotAllowed, {}};
    initialiseCurlOnce();
    CurlPtr curl(curl_easy_init());
    if (!curl) return HttpFailure{HttpFailure::Kind::CannotStart, "libcurl did not start"};
    const CurlListPtr headers = headerList(request);
    std::array<char, CURL_ERROR_SIZE> error{};
    Body body;
    body.cap = request.maxAnswer;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which is needed when exchanges run on
    // threads other than the main one.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kHttpConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kHttpExchangeTimeoutSeconds);
    // libcurl's defaults, stated: the server's certificate and name are
    // checked against the system's CA store.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.post) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());
    if (!request.user.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.password != nullptr ? request.password : "");
    }
    const CURLcode result = curl_easy_perform(c);
    HttpAnswer answer;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    // The cap check comes before the libcurl result because stopping in collect makes
    // curl_easy_perform report a write error, which would otherwise read as NoAnswer.
    if (body.tooLarge) return HttpFailure{HttpFailure::Kind::TooLarge, std::to_string(request.maxAnswer)};
    if (result != CURLE_OK)
        return HttpFailure{HttpFailure::Kind::NoAnswer,
                           error[0] != '\0' ? error.data() : curl_easy_strerror(result)};
    answer.body = std::move(body.bytes);
    return answer;
}

}  // namespace Norvik
