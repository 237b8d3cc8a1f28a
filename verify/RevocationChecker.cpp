/*
 * Decides the revocation status of one certificate at a validation time. check first judges every
 * OCSP answer and CRL in the document's and the signature's validation data. Only when none of
 * them is usable and an OnlineSource was given does it ask the certificate's OCSP responders and
 * then its CRL distribution points, stopping at the first usable answer. Judge collects problems
 * and notes into the RevocationDetail and keeps evidence that is authentic and fresh; finish
 * copies the best of it, as picked by choose. carries only asks whether authentic stored data
 * about the certificate exists, with no freshness test.
 */
#include "verify/RevocationChecker.h"

#include <algorithm>
#include <array>

#include "verify/CertificateAddresses.h"
#include "verify/CertificateFacts.h"
#include "verify/OpenSslOwners.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

// Evidence that passed Judge::consider, with its origin and raw bytes, which finish copies into
// the detail.
struct Usable {
    RevocationEvidence evidence;
    DataOrigin origin = DataOrigin::Document;
    std::string url;
    Bytes data;  // the answer or CRL as read
};

// Names the origin in messages when no URL names the source.
std::string originText(DataOrigin origin) {
    switch (origin) {
    case DataOrigin::Document: return "in the document";
    case DataOrigin::Signature: return "in the signature";
    case DataOrigin::Online: break;
    }
    return "fetched online";
}

// Fresh when issued no earlier than freshFrom, or when the validation time lies between thisUpdate
// and nextUpdate; each bound is widened by the skew. Example: freshFrom 5000, thisUpdate 4000,
// nextUpdate 8000, validation time 7000. The first test fails unless the skew reaches 1000; the
// second holds. Without nextUpdate the window closes at thisUpdate, so the validation time must
// lie within the skew of it.
bool fresh(const RevocationEvidence& evidence, const RevocationTimes& times) {
    // Evidence without thisUpdate can never be judged fresh.
    if (!evidence.thisUpdate) return false;
    const std::time_t issued = *evidence.thisUpdate;
    if (issued + kClockSkewSeconds >= times.freshFrom) return true;
    const std::time_t until = evidence.nextUpdate.value_or(issued);
    return issued <= times.validationTime + kClockSkewSeconds && times.validationTime <= until + kClockSkewSeconds;
}

// Good first when several agree; a revocation outweighs everything, the
// earliest one counts.
const Usable* choose(const std::vector<Usable>& usable) {
    const Usable* best = nullptr;
    // Revoked ranks 2, good 1, and unknown or anything else 0. A higher rank replaces the pick.
    // Example: good, unknown, then a good with a later thisUpdate gives the last one.
    const auto rank = [](RevocationStatus status) {
        return status == RevocationStatus::Revoked ? 2 : status == RevocationStatus::Good ? 1 : 0;
    };
    for (const Usable& candidate : usable) {
        if (best == nullptr || rank(candidate.evidence.status) > rank(best->evidence.status)) {
            best = &candidate;
            continue;
        }
        if (rank(candidate.evidence.status) != rank(best->evidence.status)) continue;
        const RevocationEvidence& a = candidate.evidence;
        const RevocationEvidence& b = best->evidence;
        // Among equal ranks, the earlier revokedAt or the later thisUpdate wins. On a tie the
        // earlier candidate stays.
        if (a.status == RevocationStatus::Revoked ? a.revokedAt < b.revokedAt : a.thisUpdate > b.thisUpdate)
            best = &candidate;
    }
    return best;
}

// An OCSPRequest for one certificate with a fresh nonce (RFC 6960 4.4.1).
OcspRequestPtr ocspRequest(const slCertificate& certificate, const slCertificate& issuer) {
    OcspRequestPtr request(OCSP_REQUEST_new());
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), certificate.native(), issuer.native());
    // OCSP_request_add0_id takes over id only on success, so id is freed here only when the
    // request could not take it.
    if (!request || id == nullptr || OCSP_request_add0_id(request.get(), id) == nullptr) {
        OCSP_CERTID_free(id);
        return nullptr;
    }
    // A null value with length -1 lets OpenSSL generate a random nonce of default length. Each
    // request is then distinct, and checkNonce can match the answer to it.
    if (OCSP_request_add1_nonce(request.get(), nullptr, -1) != 1) return nullptr;
    return request;
}

// Gives the DER bytes of the request, or an empty result when encoding fails. The buffer OpenSSL
// allocates is copied and then freed.
Bytes derOf(OCSP_REQUEST* request) {
    unsigned char* encoded = nullptr;
    const int length = i2d_OCSP_REQUEST(request, &encoded);
    if (length <= 0) return {};
    Bytes out(encoded, encoded + length);
    OPENSSL_free(encoded);
    return out;
}

// Gathers the evidence for one check call. detail_ and times_ refer to check's objects and must
// outlive the Judge.
class Judge {
public:
    Judge(RevocationDetail& detail, const RevocationTimes& times) : detail_(detail), times_(times) {}

    void consider(RevocationEvidence evidence, std::span<const std::uint8_t> data, DataOrigin origin,
                  const std::string& url = {}) {
        // Data in the document or the signature may be about other
        // certificates; an answer asked for this one must be about it.
        if (!evidence.about && origin != DataOrigin::Online) return;
        // seen_ records that relevant data was met, so that an end without usable evidence reads
        // Unknown rather than NotChecked.
        seen_ = true;
        // Messages are prefixed with source and origin, as in "OCSP in the document: …" or "CRL"
        // followed by the URL.
        const std::string where = evidence.source + " " + (url.empty() ? originText(origin) : url);
        for (const std::string& problem : evidence.problems) detail_.problems.push_back(where + ": " + problem);
        // Problems are reported even for data that is not authentic, but such data's notes are
        // dropped and it is never used.
        if (!evidence.authentic) return;
        for (const std::string& note : evidence.notes) detail_.notes.push_back(where + ": " + note);
        if (evidence.status == RevocationStatus::Revoked && evidence.revokedAt &&
            *evidence.revokedAt > times_.validationTime + kClockSkewSeconds) {
            // Revoked only after the validation time: at that time it was not.
            detail_.notes.push_back(where + ": revoked on " + isoTime(*evidence.revokedAt) +
                                    ", after the validation time");
            // The downgraded evidence must then pass the freshness test like any good answer.
            evidence.status = RevocationStatus::Good;
        }
        // Revoked evidence skips the freshness test: a revocation before the validation time stays
        // true however old the data is.
        if (evidence.status != RevocationStatus::Revoked && !fresh(evidence, times_)) {
            detail_.problems.push_back(where + ": issued " +
                                       (evidence.thisUpdate ? isoTime(*evidence.thisUpdate) : "at an unknown time") +
                                       ", out of date at " + isoTime(times_.validationTime) +
                                       (evidence.nextUpdate ? " (next update " + isoTime(*evidence.nextUpdate) + ")"
                                                            : std::string()));
            return;
        }
        usable_.push_back(Usable{std::move(evidence), origin, url, Bytes(data.begin(), data.end())});
    }

    void attempted() { seen_ = true; }
    // Decided as soon as any evidence is usable, even one saying unknown, because choose returns a
    // pick whenever the list is not empty.
    bool decided() const { return choose(usable_) != nullptr; }

    void finish() {
        const Usable* best = choose(usable_);
        if (best == nullptr) {
            // With nothing usable, the status is Unknown if data was met or a fetch was attempted,
            // and NotChecked if there was nothing to look at.
            detail_.status = seen_ ? RevocationStatus::Unknown : RevocationStatus::NotChecked;
            return;
        }
        const RevocationEvidence& evidence = best->evidence;
        detail_.status = evidence.status;
        // The revocation time and reason are kept only for a revoked status. They are cleared
        // otherwise, including for a revocation moved past the validation time.
        detail_.revokedAt = evidence.status == RevocationStatus::Revoked ? evidence.revokedAt : std::nullopt;
        detail_.reason = evidence.status == RevocationStatus::Revoked ? evidence.reason : "";
        detail_.source = evidence.source;
        detail_.origin = best->origin;
        detail_.url = best->url;
        detail_.responder = evidence.responder;
        detail_.producedAt = evidence.producedAt;
        detail_.thisUpdate = evidence.thisUpdate;
        detail_.nextUpdate = evidence.nextUpdate;
        detail_.data = best->data;
    }

private:
    RevocationDetail& detail_;
    const RevocationTimes& times_;
    std::vector<Usable> usable_;
    bool seen_ = false;
};

}  // namespace

RevocationChecker::RevocationChecker(const ValidationData& document, const ValidationData& signature,
                                     std::vector<slCertificate> helpers, OnlineSource* online)
    : document_(document), signature_(signature), helpers_(std::move(helpers)), online_(online) {}

RevocationDetail RevocationChecker::check(const slCertificate& certificate, const slCertificate& issuer,
                                          const RevocationTimes& times) {
    RevocationDetail detail;
    detail.subject = nameText(X509_get_subject_name(certificate.native()));
    Judge judge(detail, times);
    // The document's data is judged before the signature's. The order matters only for ties in
    // choose, where the first candidate stays.
    for (const auto& [data, origin] : {std::pair{&document_, DataOrigin::Document},
                                       std::pair{&signature_, DataOrigin::Signature}}) {
        for (const Bytes& answer : data->ocspResponses)
            judge.consider(ocspEvidence(answer, certificate, issuer, helpers_), answer, origin);
        for (const Bytes& crl : data->crls) judge.consider(crlEvidence(crl, certificate, issuer), crl, origin);
    }
    // Usable local data ends the search. Without an OnlineSource the network is never used.
    if (judge.decided() || online_ == nullptr) {
        judge.finish();
        return detail;
    }
    // A failed fetch yields a message, which is recorded as a problem; a successful one yields the
    // bytes.
    const auto fetched = [&](const Fetched& answer) -> const Bytes* {
        if (const std::string* failure = std::get_if<std::string>(&answer)) detail.problems.push_back(*failure);
        return std::get_if<Bytes>(&answer);
    };
    const std::vector<std::string> responders = ocspAddresses(certificate.native());
    for (const std::string& url : responders) {
        // Each responder gets a new request with its own nonce. The same request goes to
        // ocspEvidence so that the answer's nonce is compared with it.
        const OcspRequestPtr request = ocspRequest(certificate, issuer);
        if (!request) continue;
        // Marked before fetching, so a failed fetch gives Unknown rather than NotChecked.
        judge.attempted();
        const Fetched answer = online_->askOcsp(url, derOf(request.get()));
        if (const Bytes* der = fetched(answer))
            judge.consider(ocspEvidence(*der, certificate, issuer, helpers_, request.get()), *der, DataOrigin::Online,
                           url);
        if (judge.decided()) break;
    }
    // CRLs are fetched only when no OCSP answer was usable.
    const std::vector<std::string> crls = judge.decided() ? std::vector<std::string>{} : crlAddresses(certificate.native());
    for (const std::string& url : crls) {
        judge.attempted();
        const Fetched crl = online_->fetchCrl(url);
        if (const Bytes* der = fetched(crl))
            judge.consider(crlEvidence(*der, certificate, issuer), *der, DataOrigin::Online, url);
        if (judge.decided()) break;
    }
    // The lack of any address is added as a problem, besides whatever status finish then sets.
    if (responders.empty() && crlAddresses(certificate.native()).empty())
        detail.problems.push_back(detail.subject + " names no OCSP responder and no CRL address");
    judge.finish();
    return detail;
}

// One authentic answer about the certificate is enough. Its status, times and freshness are not
// looked at, and the network is never asked.
bool RevocationChecker::carries(const slCertificate& certificate, const slCertificate& issuer) const {
    const auto authenticAbout = [](const RevocationEvidence& evidence) { return evidence.about && evidence.authentic; };
    return std::ranges::any_of(std::array{&document_, &signature_}, [&](const ValidationData* data) {
        return std::ranges::any_of(data->ocspResponses,
                                   [&](const Bytes& answer) {
                                       return authenticAbout(ocspEvidence(answer, certificate, issuer, helpers_));
                                   }) ||
               std::ranges::any_of(data->crls,
                                   [&](const Bytes& crl) { return authenticAbout(crlEvidence(crl, certificate, issuer)); });
    });
}

}  // namespace Norvik::veloris::verify
