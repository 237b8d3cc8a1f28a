/*
 * Validates settings values without the toolkit and reports a problem as a ValueProblem, or
 * nothing when the value is accepted. An empty TSA address or policy passes, so those settings are
 * optional, while the module must be named. countCertificates reads a PEM file through OpenSSL and
 * counts the certificates in it.
 */
#include "app/SettingsChecks.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

namespace Norvik::veloris::app {

namespace {

bool hasControlOrSpace(const std::string& text) {
    for (const unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

}  // namespace

std::optional<ValueProblem> checkModule(const std::string& module) {
    // Only the first character is tested: a module that starts with a space or control character
    // counts as missing.
    if (module.empty() || hasControlOrSpace(module.substr(0, 1))) return ValueProblem::moduleMissing;
    // A bare library name is looked up by the loader's own rules.
    if (module.find('/') == std::string::npos) return std::nullopt;
    std::error_code error;
    // A lookup error is reported through error instead of thrown, and also counts as not found.
    if (!std::filesystem::is_regular_file(module, error)) return ValueProblem::moduleNotFound;
    return std::nullopt;
}

std::optional<ValueProblem> checkTsaUrl(const std::string& url) {
    if (url.empty()) return std::nullopt;
    std::string rest;
    for (const char* scheme : {"http://", "https://"})
        if (url.rfind(scheme, 0) == 0) rest = url.substr(std::string(scheme).size());
    if (rest.empty() || rest.front() == '/' || hasControlOrSpace(url)) return ValueProblem::urlNotHttp;
    return std::nullopt;
}

std::optional<ValueProblem> checkPolicyOid(const std::string& oid) {
    if (oid.empty()) return std::nullopt;
    int arcs = 0;
    bool inArc = false;
    for (const char c : oid) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (!inArc) ++arcs;
            inArc = true;
        } else if (c == '.' && inArc) {
            inArc = false;
        } else {
            return ValueProblem::policyNotOid;
        }
    }
    if (!inArc || arcs < 2) return ValueProblem::policyNotOid;
    return std::nullopt;
}

std::variant<int, ValueProblem> countCertificates(const std::string& path) {
    std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        ERR_clear_error();
        return ValueProblem::caFileUnreadable;
    }
    std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> infos(
        PEM_X509_INFO_read_bio(file.get(), nullptr, nullptr, nullptr));
    // Cleared whether or not the read succeeded, so errors it left do not surface in later OpenSSL
    // calls.
    ERR_clear_error();
    int count = 0;
    if (infos)
        for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i)
            if (sk_X509_INFO_value(infos.get(), i)->x509 != nullptr) ++count;
    if (count == 0) return ValueProblem::caFileEmpty;
    return count;
}

}  // namespace Norvik::veloris::app
