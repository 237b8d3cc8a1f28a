#pragma once
// One HTTP exchange through libcurl, for the network services the programs
// ask: timestamp servers, OCSP responders, CRL and CA certificate addresses.
//
// http:// and https:// only (any other address is refused before a
// connection is made); HTTPS is verified against the system's CA store;
// redirects are not followed; the connection may take
// kHttpConnectTimeoutSeconds and the whole exchange kHttpExchangeTimeoutSeconds;
// the answer is read up to the request's cap and no further. Calls block.
// A password for basic authentication stays in the caller's buffer (libcurl
// keeps a copy for the exchange only) and never reaches the log or a message.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Norvik {

inline constexpr long kHttpConnectTimeoutSeconds = 10;
inline constexpr long kHttpExchangeTimeoutSeconds = 30;

struct HttpRequest {
    std::string url;                          // http:// or https://
    bool post = false;                        // POST body, else GET
    std::span<const std::uint8_t> body;       // the POST body; must outlive the call
    std::string contentType;                  // of the POST body
    std::string accept;                       // Accept header; empty: none
    std::size_t maxAnswer = 64 * 1024;        // the largest answer body read
    std::string user;                         // basic authentication; empty: none
    const char* password = nullptr;           // with user; owned by the caller
};

// Any status the server sent; the caller decides what it accepts.
struct HttpAnswer {
    long status = 0;
    std::vector<std::uint8_t> body;
};

struct HttpFailure {
    enum class Kind {
        NotAllowed,   // not an http:// or https:// address
        CannotStart,  // libcurl could not be set up
        NoAnswer,     // no connection, a timeout, a broken or empty answer
        TooLarge,     // the answer exceeded the cap
    };
    Kind kind = Kind::NoAnswer;
    std::string detail;  // libcurl's words (NoAnswer), the cap (TooLarge)

    // "did not answer: <detail>", "answered with more than the allowed N
    // bytes", "cannot be asked: <detail>": to follow the service's name.
    std::string text() const;
};

// True for an address libcurl may be given: http:// or https://, in any case.
bool isHttpUrl(std::string_view url);

std::variant<HttpAnswer, HttpFailure> httpExchange(const HttpRequest& request);

}  // namespace Norvik
