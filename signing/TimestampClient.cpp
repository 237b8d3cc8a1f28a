/*
 * requestTimestamp digests the signature value with SHA-256 and passes on to
 * requestTimestampOverDigest, which does the real work in a fixed order. It builds a DER
 * TimeStampReq with a random nonce, posts it (with basic authentication when a user is set) and
 * parses the reply. It accepts the token only after checking the status, the token itself, the
 * version, nonce and policy against the request, the TSA certificate's chain and the clock skew.
 * Every failure comes back as a TimestampFailure whose text starts with the server's URL. The
 * OpenSSL error queue is cleared first and drained into the messages.
 */
#include "signing/TimestampClient.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "infra/HttpClient.h"
#include "infra/LogStream.h"
#include "infra/OpenSslHandles.h"
#include "infra/Sha256.h"
#include "token/slCertificate.h"
#include "verify/TimestampToken.h"

namespace Norvik::veloris::signing {

namespace {

using openssl::Deleter;
using TsReqPtr = std::unique_ptr<TS_REQ, Deleter<TS_REQ, TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>>;
using TsMsgImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, Deleter<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>>;
using TsVerifyCtxPtr = std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using X509AlgorPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR, X509_ALGOR_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>>;
using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

// Frees the stack only: the certificates belong to their holders.
void freeStack(STACK_OF(X509)* stack) { sk_X509_free(stack); }

// Eight random octets make the 64-bit nonce; BN_bin2bn reads them as an unsigned big-endian
// number, so the nonce is never negative.
constexpr std::size_t kNonceOctets = 8;
constexpr std::size_t kPasswordCapacity = 256;

using Bytes = std::vector<std::uint8_t>;

// OpenSSL's error queue as one line, emptied on the way, with the words
// attached to an entry (the certificate verification's reason).
std::string openSslErrors() {
    std::string text;
    const char* data = nullptr;
    int flags = 0;
    // Each call removes the oldest entry from the queue and returns 0 once it is empty, so the
    // loop both reads the queue and leaves it empty.
    while (const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        std::array<char, 256> line{};
        ERR_error_string_n(code, line.data(), line.size());
        if (!text.empty()) text += "; ";
        text += line.data();
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0') text += std::string(" (") + data + ")";
    }
    // An empty queue still gives words, so a message never ends in a bare colon.
    return text.empty() ? "no further detail" : text;
}

// For example, the reason "answered with HTTP status 503" becomes "the timestamp server <url>
// answered with HTTP status 503".
TimestampFailure failure(const TimestampServer& server, const std::string& reason) {
    return TimestampFailure{"the timestamp server " + server.url + " " + reason};
}

// The password lives in a fixed buffer that is wiped when it dies; only
// libcurl keeps its own copy for the duration of the request.
class Password {
public:
    // OPENSSL_cleanse clears the whole array, not only the used part, and is not dropped by the
    // optimiser the way a plain memset may be.
    ~Password() { OPENSSL_cleanse(text_.data(), text_.size()); }
    char* buffer() { return text_.data(); }
    std::size_t capacity() const { return text_.size(); }
    const char* c_str() const { return text_.data(); }

private:
    // The 2 extra octets hold the newline that fgets keeps and the terminating NUL. A
    // 256-character line plus newline fills it exactly: 257 characters and a NUL make 258.
    std::array<char, kPasswordCapacity + 2> text_{};
};

void closeFile(std::FILE* file) { std::fclose(file); }
using FilePtr = std::unique_ptr<std::FILE, Deleter<std::FILE, closeFile>>;

// The first line of the password file, else the environment variable.
std::optional<std::string> readPassword(const TimestampServer& server, Password& password) {
    // A password given by the caller wins. Its length is checked first, so the NUL written at
    // index size lands at most at index 256, inside the buffer.
    if (server.password) {
        if (server.password->size() > kPasswordCapacity) return std::string("the password is too long");
        std::memcpy(password.buffer(), server.password->data(), server.password->size());
        password.buffer()[server.password->size()] = '\0';
        return std::nullopt;
    }
    if (server.passwordFile) {
        // The "e" in the mode is glibc's close-on-exec flag, so processes started later do not
        // inherit the descriptor.
        FilePtr file(std::fopen(server.passwordFile->c_str(), "re"));
        if (!file) return "cannot read the password file " + *server.passwordFile + ": " + std::strerror(errno);
        // fgets reads at most capacity() - 1 = 257 characters. It returns null on an empty file or
        // a read error, and both are reported as empty.
        if (std::fgets(password.buffer(), static_cast<int>(password.capacity()), file.get()) == nullptr)
            return "the password file " + *server.passwordFile + " is empty";
    } else if (const char* value = std::getenv(kTsaPasswordVariable)) {
        if (std::strlen(value) > kPasswordCapacity) return std::string(kTsaPasswordVariable) + " is too long";
        std::strcpy(password.buffer(), value);
    } else {
        return "--tsa-user needs --tsa-password-file or " + std::string(kTsaPasswordVariable);
    }
    char* end = password.buffer() + std::strlen(password.buffer());
    // If the text fills all 257 characters without ending in a newline, the line was cut. For
    // example, a 300-character line stops at 257 characters and is rejected. Trailing LF and CR
    // are then stripped, so a file with Windows line endings works.
    if (end == password.buffer() + password.capacity() - 1 && end[-1] != '\n') return "the password is too long";
    while (end > password.buffer() && (end[-1] == '\n' || end[-1] == '\r')) *--end = '\0';
    return std::nullopt;
}

// The name of the certificate that signed the token, for people: its
// common name, else its whole subject; empty when the token names none.
std::string authorityName(PKCS7* token) {
    if (token == nullptr) return {};
    // With flags 0 the signer's certificate is searched among the certificates the token carries.
    // On failure the queued error is cleared so it does not show up in a later message.
    STACK_OF(X509)* signers = PKCS7_get0_signers(token, nullptr, 0);
    if (signers == nullptr) {
        ERR_clear_error();
        return {};
    }
    std::string name;
    // Only the first signer is named.
    if (sk_X509_num(signers) > 0) {
        const X509_NAME* subject = X509_get_subject_name(sk_X509_value(signers, 0));
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        const ASN1_STRING* common = at >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)) : nullptr;
        if (common != nullptr) {
            // The common name's stored bytes are taken as they are, whatever the ASN.1 string
            // type.
            name.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(common)),
                        static_cast<std::size_t>(ASN1_STRING_length(common)));
        } else if (subject != nullptr) {
            // Without a common name, the one-line form of the whole subject is used, cut to 511
            // characters.
            std::array<char, 512> line{};
            X509_NAME_oneline(subject, line.data(), static_cast<int>(line.size()));
            name = line.data();
        }
    }
    // Only the stack is freed: get0 means the certificates still belong to the token.
    sk_X509_free(signers);
    return name;
}

// The parsed request is kept beside its DER because it later builds the verification context that
// compares the nonce and policy.
struct Request {
    TsReqPtr request;
    Bytes der;
};

// TimeStampReq (RFC 3161 2.4.1): version 1, SHA-256 imprint, a random
// 64-bit nonce, certReq true so the token carries the server certificate.
std::optional<Request> buildRequest(std::span<const std::uint8_t> digest, const std::string& policy) {
    // Only a 32-octet SHA-256 digest is accepted. Any other size yields no request, which is
    // reported as "cannot be built" with whatever OpenSSL has queued.
    if (digest.size() != 32) return std::nullopt;
    X509AlgorPtr algorithm(X509_ALGOR_new());
    TsMsgImprintPtr imprint(TS_MSG_IMPRINT_new());
    Request out;
    out.request.reset(TS_REQ_new());
    if (!algorithm || !imprint || !out.request) return std::nullopt;
    // The set functions store copies, so the local algorithm and imprint are still freed by their
    // holders when this returns.
    if (X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) != 1 ||
        TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
        TS_MSG_IMPRINT_set_msg(imprint.get(), const_cast<unsigned char*>(digest.data()),
                               static_cast<int>(digest.size())) != 1 ||
        TS_REQ_set_version(out.request.get(), 1) != 1 ||
        TS_REQ_set_msg_imprint(out.request.get(), imprint.get()) != 1 ||
        TS_REQ_set_cert_req(out.request.get(), 1) != 1)
        return std::nullopt;
    std::array<unsigned char, kNonceOctets> nonceBytes{};
    if (RAND_bytes(nonceBytes.data(), static_cast<int>(nonceBytes.size())) != 1) return std::nullopt;
    openssl::BignumPtr nonceNumber(BN_bin2bn(nonceBytes.data(), static_cast<int>(nonceBytes.size()), nullptr));
    Asn1IntegerPtr nonce(nonceNumber ? BN_to_ASN1_INTEGER(nonceNumber.get(), nullptr) : nullptr);
    if (!nonce || TS_REQ_set_nonce(out.request.get(), nonce.get()) != 1) return std::nullopt;
    if (!policy.empty()) {
        // The second argument 1 accepts only dotted numeric OIDs, so a policy given by name makes
        // the build fail.
        Asn1ObjectPtr oid(OBJ_txt2obj(policy.c_str(), 1));
        if (!oid || TS_REQ_set_policy_id(out.request.get(), oid.get()) != 1) return std::nullopt;
    }
    unsigned char* encoded = nullptr;
    // With a null output pointer, i2d allocates the encoding; it is copied into der and then
    // released with OPENSSL_free.
    const int length = i2d_TS_REQ(out.request.get(), &encoded);
    if (length <= 0) return std::nullopt;
    out.der.assign(encoded, encoded + length);
    OPENSSL_free(encoded);
    return out;
}

std::variant<Bytes, TimestampFailure> post(const TimestampServer& server, const Bytes& request) {
    Password password;
    // The password is read only when a user is set. Otherwise the zeroed buffer gives an empty
    // password.
    if (!server.user.empty()) {
        if (std::optional<std::string> problem = readPassword(server, password))
            return failure(server, "cannot be asked: " + *problem);
    }
    HttpRequest exchange;
    exchange.url = server.url;
    exchange.post = true;
    exchange.body = request;
    exchange.contentType = "application/timestamp-query";
    exchange.accept = "application/timestamp-reply";
    exchange.maxAnswer = kMaxTimestampResponse;
    exchange.user = server.user;
    // This pointer into the buffer stays valid until post returns, which covers the whole
    // exchange.
    exchange.password = password.c_str();
    std::variant<HttpAnswer, HttpFailure> answer = httpExchange(exchange);
    if (const HttpFailure* problem = std::get_if<HttpFailure>(&answer)) return failure(server, problem->text());
    HttpAnswer& reply = std::get<HttpAnswer>(answer);
    // Only the status is logged, never the credentials.
    logMessage("velorisPdf: timestamp server ", server.url, " answered with HTTP status ", reply.status);
    // Any status other than 200 fails, including other 2xx codes.
    if (reply.status != 200) return failure(server, "answered with HTTP status " + std::to_string(reply.status));
    return std::move(reply.body);
}

// The TimeStampToken exactly as the server sent it: the second element of
// TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken OPTIONAL }.
std::optional<Bytes> tokenBytes(const Bytes& response) {
    // The reply's outer SEQUENCE is walked by hand so the token keeps its exact bytes as sent,
    // with no re-encoding that might change them.
    const unsigned char* at = response.data();
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    const long total = static_cast<long>(response.size());
    // The 0x80 bit in ASN1_get_object's result marks an error. This reads the outer header, and
    // end marks the end of its content.
    if (ASN1_get_object(&at, &length, &tag, &tagClass, total) & 0x80) return std::nullopt;
    const unsigned char* end = at + length;
    // This reads the PKIStatusInfo header, and its content is skipped.
    if (ASN1_get_object(&at, &length, &tag, &tagClass, end - at) & 0x80) return std::nullopt;
    at += length;
    const unsigned char* tokenStart = at;
    // If nothing follows the status, no token was sent. Otherwise this reads the token's header
    // and steps over its content.
    if (at >= end || (ASN1_get_object(&at, &length, &tag, &tagClass, end - at) & 0x80)) return std::nullopt;
    at += length;
    // Anything after the token, inside the outer SEQUENCE, rejects the reply.
    if (at != end) return std::nullopt;
    return Bytes(tokenStart, at);
}

std::string timeText(const ASN1_GENERALIZEDTIME* time) {
    openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    // If printing fails, "?" stands in for the time.
    if (!bio || ASN1_GENERALIZEDTIME_print(bio.get(), time) != 1) return "?";
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string serialText(const ASN1_INTEGER* serial) {
    openssl::BignumPtr number(ASN1_INTEGER_to_BN(serial, nullptr));
    // BN_bn2hex gives uppercase hexadecimal; "?" is used if the conversion fails.
    openssl::OpenSslText hex(number ? BN_bn2hex(number.get()) : nullptr);
    return hex ? std::string(hex.get()) : "?";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
    return text.empty() ? "no further detail" : text;
}

// Why the TSA's certificate does not chain to a trusted CA; none when it
// does.
std::optional<std::string> chainProblem(const TimestampServer& server, const slCertificate& tsa,
                                        const std::vector<slCertificate>& carried) {
    // Trust is the system's default CA paths plus, when configured, the given PEM file.
    X509StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1) return "cannot be checked: " + openSslErrors();
    if (!server.trustedCaFile.empty() && X509_STORE_load_file(store.get(), server.trustedCaFile.c_str()) != 1)
        return "cannot load " + server.trustedCaFile + ": " + openSslErrors();
    // The carried certificates serve as untrusted intermediates. The stack does not own them, so
    // freeStack releases only the stack.
    std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeStack>> untrusted(sk_X509_new_null());
    for (const slCertificate& certificate : carried)
        if (untrusted && !certificate.empty()) sk_X509_push(untrusted.get(), certificate.native());
    std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>> context(X509_STORE_CTX_new());
    if (!untrusted || !context || tsa.empty() ||
        X509_STORE_CTX_init(context.get(), store.get(), tsa.native(), untrusted.get()) != 1)
        return "cannot be checked: " + openSslErrors();
    // The timestamp-signing purpose makes verification also demand the timeStamping extended key
    // usage on the TSA certificate.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN);
    if (X509_verify_cert(context.get()) == 1) return std::nullopt;
    const int error = X509_STORE_CTX_get_error(context.get());
    // The reason comes from the context's error code, so the errors queued by verification are
    // discarded.
    ERR_clear_error();
    return std::string("the TSA's certificate: ") + X509_verify_cert_error_string(error);
}

}  // namespace

std::variant<TimestampToken, TimestampFailure> requestTimestamp(const TimestampServer& server,
                                                                std::span<const std::uint8_t> signatureValue) {
    const std::optional<Sha256Digest> digest = sha256(signatureValue);
    if (!digest) return failure(server, "cannot be asked: the signature value cannot be digested");
    return requestTimestampOverDigest(server, *digest);
}

std::variant<TimestampToken, TimestampFailure> requestTimestampOverDigest(const TimestampServer& server,
                                                                          std::span<const std::uint8_t> digest) {
    // Clearing first makes openSslErrors report only what this request causes.
    ERR_clear_error();
    std::optional<Request> request = buildRequest(digest, server.policy);
    if (!request) return failure(server, "cannot be asked: the request cannot be built: " + openSslErrors());
    logMessage("velorisPdf: asking the timestamp server ", server.url);
    std::variant<Bytes, TimestampFailure> answer = post(server, request->der);
    if (TimestampFailure* problem = std::get_if<TimestampFailure>(&answer)) return std::move(*problem);
    const Bytes& body = std::get<Bytes>(answer);

    const unsigned char* at = body.data();
    TsRespPtr response(d2i_TS_RESP(nullptr, &at, static_cast<long>(body.size())));
    // The reply must parse as a TimeStampResp and use up the whole body; trailing bytes reject it.
    if (!response || at != body.data() + body.size())
        return failure(server, "answered with something that is not a timestamp response");
    // PKIStatus (RFC 3161 2.4.2): 0 granted, 1 grantedWithMods; the others
    // carry no token.
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response.get())));
    if (status != 0 && status != 1)
        return failure(server, "refused the request (PKIStatus " + std::to_string(status) + ")");
    // The token's raw bytes come from the body, while its fields are read from the parsed reply.
    const std::optional<Bytes> token = tokenBytes(body);
    TS_TST_INFO* info = TS_RESP_get_tst_info(response.get());
    if (!token || info == nullptr) return failure(server, "answered without a timestamp token");

    // The token's own bytes as the verification judges them (its
    // signature, signing-certificate attribute, the TSA certificate's
    // critical timeStamping usage, the imprint over our digest): a token the
    // verification would reject never goes into a signature.
    const verify::TimestampTokenCheck check = verify::checkTimestampTokenOverDigest(*token, EVP_sha256(), digest, {});
    if (!check.acceptable()) return failure(server, "sent a token that does not check out: " + joined(check.problems));
    // What only this request can tell: version, our nonce, the policy
    // asked for.
    TsVerifyCtxPtr context(TS_REQ_to_TS_VERIFY_CTX(request->request.get(), nullptr));
    if (!context) return failure(server, "cannot be checked: " + openSslErrors());
    // set_flags replaces the flags the context was given. Only version, nonce and (when asked for)
    // policy are compared here, because the imprint and the signature were judged above.
    TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_VERSION | TS_VFY_NONCE | (server.policy.empty() ? 0 : TS_VFY_POLICY));
    if (TS_RESP_verify_response(context.get(), response.get()) != 1)
        return failure(server, "sent a token that does not check out: " + openSslErrors());
    // The TSA's certificate must chain to a CA this computer trusts (the
    // system's CA store and the configured CA file).
    if (std::optional<std::string> untrusted = chainProblem(server, check.cms.signer, check.cms.certificates))
        return failure(server, "sent a token that does not check out: " + *untrusted);

    const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info);
    int days = 0;
    int seconds = 0;
    // ASN1_TIME_diff against a null time measures from the token's time to now, so a positive
    // offset means the token lies in the past.
    if (time == nullptr || ASN1_TIME_diff(&days, &seconds, time, nullptr) != 1)
        return failure(server, "sent a token without a readable time");
    // Both parts carry the same sign. For example, a token 20 minutes old gives 1200 seconds,
    // which is more than the 900 allowed.
    const long long offset = static_cast<long long>(days) * 86400 + seconds;
    TimestampToken out;
    out.der = *token;
    out.time = timeText(time);
    out.serial = serialText(TS_TST_INFO_get_serial(info));
    out.authority = authorityName(TS_RESP_get_token(response.get()));
    // The skew is checked after the fields are filled so the message can quote the token's time.
    if (offset > kTimestampSkewSeconds || offset < -kTimestampSkewSeconds)
        return failure(server, "sent a token with the time " + out.time + ", which is " + std::to_string(offset) +
                                   " seconds away from this computer's clock");
    logMessage("velorisPdf: timestamp token of ", out.time, ", serial number ", out.serial);
    return out;
}

}  // namespace Norvik::veloris::signing
