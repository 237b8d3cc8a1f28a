#pragma once
// The trusted CA certificates, filed by subject name hash, and the issuer chain
// building on top of them. One process-wide store (instance/release); tests may
// create stores of their own. Diagnostic texts go to the token library's hooks
// (token/TokenDiagnostics.h).
//
// Threads: not locked. The process-wide store is filled by the start-up and
// released by the shutdown while no signature runs; in between only the
// thread that runs a signature adds to it and reads it, one signature at a
// time (the window's signing worker, the command-line signer's main thread).

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "token/slCertificate.h"

namespace Norvik {

// How VerifyCert checks the validity dates of a candidate issuer.
enum class TimeModel : int {
    Shell = 0,    // the issuer must be valid now
    Chain = 1,    // the issuer must have been valid when the subject became valid
    NoDates = 2,  // dates are not checked
};

class TrustedCertStore {
public:
    // Chains never grow beyond this many certificates.
    static constexpr std::size_t kMaxChainLength = 16;

    TrustedCertStore() = default;
    TrustedCertStore(const TrustedCertStore&) = delete;
    TrustedCertStore& operator=(const TrustedCertStore&) = delete;

    // The process-wide store, created empty on first use; release() destroys it
    // (at exit), a later instance() starts a new empty one.
    static TrustedCertStore& instance();
    static void release();

    // Loads every CERTIFICATE / TRUSTED CERTIFICATE block of a PEM file. Stops
    // with failure at the first block that cannot be read and at a last block
    // without END line; certificates loaded before stay in the store.
    bool loadTrustedFile(const std::string& path);

    // Files a copy under its subject hash; fails for an empty holder.
    bool add(const slCertificate& certificate);

    // The certificates filed under the key, in loading order; null when none.
    const std::vector<slCertificate>* findIssuers(const std::string& key) const;

    // Appends the issuers of the certificate to chain, direct issuer first.
    // True when a self-issued certificate was reached. A certificate already in
    // the chain is never followed again, and the chain holds at most
    // kMaxChainLength certificates, so cross-certified CAs cannot loop.
    bool buildChain(const slCertificate& certificate, std::vector<slCertificate>& chain,
                    TimeModel model) const;

    // Whether issuer issued subject: name/key link, the issuer's dates by the
    // model, and subject's signature under issuer's key.
    static bool VerifyCert(const slCertificate& issuer, const slCertificate& subject, TimeModel model);

    // A UTCTime or GeneralizedTime as seconds since 1970-01-01 UTC; 0 when it
    // cannot be read. A two-digit year below 70 means 20YY, else 19YY.
    static std::time_t asn1TimeToTime(const ASN1_TIME* time);

    std::size_t size() const;

    // Every certificate of the store, ordered by key, each key's in loading
    // order (the trust anchors of signature verification).
    std::vector<slCertificate> certificates() const;

private:
    std::map<std::string, std::vector<slCertificate>> certificates_;
};

}  // namespace Norvik
