/*
 * Validates a certificate's path with OpenSSL's X509_verify_cert against the trusted anchors,
 * keeping date problems apart from path problems. checkChain puts the anchors in a fresh store and
 * the other certificates in a helper stack, runs attempt once requiring a path to a self-signed
 * root and, only when that finds no chain, once more with partial chains allowed. The second
 * overload fetches CA certificates from the caIssuers addresses of the last certificate reached
 * and checks again, for at most kMaxIssuerFetches rounds and only while new certificates arrive.
 * attempt and noteDates share a DateFindings through the context's app data.
 */
#include "verify/CertificateChain.h"

#include <algorithm>

#include <openssl/err.h>

#include "verify/CertificateAddresses.h"
#include "verify/OpenSslOwners.h"

namespace Norvik::veloris::verify {

namespace {

struct DateFindings {
    bool expired = false;
    bool notYetValid = false;
};

// Dates are judged apart from the path: OpenSSL goes on past them and the
// caller learns about both.
int noteDates(int ok, X509_STORE_CTX* context) {
    // 1 means OpenSSL accepted this step; only rejected steps reach the checks below.
    if (ok == 1) return 1;
    const int error = X509_STORE_CTX_get_error(context);
    // Returning 0 stops verification with this error; returning 1 for the two date errors lets it
    // go on, so a path holding an expired certificate can still verify.
    if (error != X509_V_ERR_CERT_HAS_EXPIRED && error != X509_V_ERR_CERT_NOT_YET_VALID) return 0;
    // attempt sets this pointer before it installs the callback.
    auto* findings = static_cast<DateFindings*>(X509_STORE_CTX_get_app_data(context));
    if (error == X509_V_ERR_CERT_HAS_EXPIRED) findings->expired = true;
    else findings->notYetValid = true;
    return 1;
}

// Errors meaning no trusted path was found, as opposed to a path that failed; only these lead to
// the partial-chain attempt and to fetching issuers.
bool isMissingPath(int error) {
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED: return true;
    default: return false;
    }
}

}  // namespace

namespace {

// One attempt of OpenSSL's path building and validation.
ChainCheck attempt(const slCertificate& certificate, X509_STORE* store, STACK_OF(X509)* helpers, std::time_t at,
                   bool partial) {
    ChainCheck out;
    StoreContextPtr context(X509_STORE_CTX_new());
    DateFindings dates;
    if (!context || X509_STORE_CTX_init(context.get(), store, certificate.native(), helpers) != 1) {
        out.detail = "the chain cannot be checked";
        return out;
    }
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_time(parameters, at);
    if (partial) X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    // Bounds the path length by TrustedCertStore::kMaxChainLength.
    X509_VERIFY_PARAM_set_depth(parameters, static_cast<int>(TrustedCertStore::kMaxChainLength));
    X509_STORE_CTX_set_app_data(context.get(), &dates);
    X509_STORE_CTX_set_verify_cb(context.get(), noteDates);

    const bool verified = X509_verify_cert(context.get()) == 1;
    // The chain is read even after a failure, so the result shows how far the path got.
    STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; path != nullptr && i < sk_X509_num(path); ++i) out.path.push_back(holderOf(sk_X509_value(path, i)));
    // When OpenSSL built nothing, the path still holds the certificate itself, so path.back() has
    // a certificate to name.
    if (out.path.empty()) out.path.push_back(certificate);
    if (verified) {
        out.problem = ChainProblem::None;
    } else {
        const int error = X509_STORE_CTX_get_error(context.get());
        out.problem = isMissingPath(error) ? ChainProblem::NoChain : ChainProblem::ChainFailure;
        out.detail = X509_verify_cert_error_string(error);
    }
    out.expired = dates.expired;
    out.notYetValid = dates.notYetValid;
    return out;
}

}  // namespace

ChainCheck checkChain(const slCertificate& certificate, const std::vector<slCertificate>& untrusted,
                      const TrustedCertStore& anchors, std::time_t at) {
    StorePtr store(X509_STORE_new());
    // The stack holds the untrusted holders' X509 pointers without copying them; those holders
    // stay alive throughout this call.
    BorrowedStackPtr helpers(sk_X509_new_null());
    if (certificate.empty() || !store || !helpers) {
        ChainCheck out;
        out.detail = "the chain cannot be checked";
        return out;
    }
    for (const slCertificate& anchor : anchors.certificates()) X509_STORE_add_cert(store.get(), anchor.native());
    for (const slCertificate& helper : untrusted)
        if (!helper.empty()) sk_X509_push(helpers.get(), helper.native());
    // Up to a self-signed root first, so that the intermediate CAs' status
    // is checked too; a trusted CA without its root ends a path only when
    // no root is at hand.
    ChainCheck out = attempt(certificate, store.get(), helpers.get(), at, false);
    if (out.problem == ChainProblem::NoChain) {
        ChainCheck partial = attempt(certificate, store.get(), helpers.get(), at, true);
        // The partial result replaces the first only when it verifies; otherwise the full-chain
        // failure and its detail are kept.
        if (partial.problem == ChainProblem::None) out = std::move(partial);
    }
    ERR_clear_error();
    return out;
}

ChainCheck checkChain(const slCertificate& certificate, std::vector<slCertificate>& untrusted,
                      const TrustedCertStore& anchors, std::time_t at, OnlineSource* online) {
    ChainCheck chain = checkChain(certificate, untrusted, anchors, at);
    // Rounds stop without an online source, once the problem is anything other than NoChain, or
    // after kMaxIssuerFetches.
    for (int round = 0; online != nullptr && chain.problem == ChainProblem::NoChain && round < kMaxIssuerFetches;
         ++round) {
        const std::size_t before = untrusted.size();
        // The last certificate of the path is the one whose issuer is missing: for a leaf and an
        // intermediate without a root, the intermediate's caIssuers addresses are asked.
        for (const std::string& url : caIssuerAddresses(chain.path.back().native()))
            for (slCertificate& fetched : online->fetchCaCertificates(url))
                if (std::ranges::none_of(untrusted, [&](const slCertificate& known) {
                        // A certificate fetched twice, or already among the helpers, is added
                        // once.
                        return X509_cmp(known.native(), fetched.native()) == 0;
                    }))
                    untrusted.push_back(std::move(fetched));
        // With nothing new, another check would give the same result, so the loop ends early.
        if (untrusted.size() == before) break;
        // untrusted is the caller's vector, so it still holds the fetched certificates after the
        // return.
        chain = checkChain(certificate, untrusted, anchors, at);
    }
    return chain;
}

}  // namespace Norvik::veloris::verify
