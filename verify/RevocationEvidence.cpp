/*
 * Turns one OCSP answer or CRL into a RevocationEvidence for a certificate and its issuer.
 * ocspEvidence parses the answer and finds the single response whose CertID matches. It then reads
 * that response's status and times, judges the responder, verifies the signature and, for answers
 * to a request made here, compares the nonce. crlEvidence parses the CRL, checks that it is from
 * the certificate's issuer, verifies it with the issuer's key and looks the certificate up.
 * Failures are recorded as problems and remarks as notes. Evidence is authentic only when no
 * problem was recorded; `about` marks that it concerns the certificate at all.
 */
#include "verify/RevocationEvidence.h"

#include <array>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "verify/CertificateFacts.h"
#include "verify/OpenSslOwners.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

using ReasonPtr = std::unique_ptr<ASN1_ENUMERATED, openssl::Deleter<ASN1_ENUMERATED, ASN1_ENUMERATED_free>>;

std::string subjectOf(X509* certificate) { return nameText(X509_get_subject_name(certificate)); }

// issuer really issued subject: names, key identifiers and the signature.
bool issuedBy(X509* subject, X509* issuer) {
    // X509_check_issued compares only names and key identifiers. The explicit signature check with
    // the issuer's key is what shows the issuer signed the subject.
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return X509_check_issued(issuer, subject) == X509_V_OK && key != nullptr && X509_verify(subject, key) == 1;
}

OCSP_SINGLERESP* answerFor(OCSP_BASICRESP* basic, X509* certificate, X509* issuer) {
    // Each single response may hash its CertID with its own algorithm, so the certificate's ID is
    // rebuilt with that algorithm before comparing. The first match wins, and a response with an
    // unknown hash is skipped.
    for (int i = 0; i < OCSP_resp_count(basic); ++i) {
        OCSP_SINGLERESP* single = OCSP_resp_get0(basic, i);
        ASN1_OBJECT* hashOid = nullptr;
        if (OCSP_id_get0_info(nullptr, &hashOid, nullptr, nullptr,
                              const_cast<OCSP_CERTID*>(OCSP_SINGLERESP_get0_id(single))) != 1)
            continue;
        const EVP_MD* hash = EVP_get_digestbyobj(hashOid);
        if (hash == nullptr) continue;
        const OcspCertIdPtr id(OCSP_cert_to_id(hash, certificate, issuer));
        if (id && OCSP_id_cmp(id.get(), OCSP_SINGLERESP_get0_id(single)) == 0) return single;
    }
    return nullptr;
}

// RFC 6960 4.2.2.2: the CA itself, or a responder certificate the CA issued
// with id-kp-OCSPSigning.
void checkResponder(X509* signer, X509* issuer, RevocationEvidence& out) {
    // The responder is set first, so messages can name the signer even when it is refused.
    out.responder = subjectOf(signer);
    // A signer identical to the issuer is the CA answering itself, and nothing more is asked of
    // it.
    if (X509_cmp(signer, issuer) == 0) return;
    // A delegated responder must be signed by the issuer and have an extended key usage that is
    // present and includes OCSP signing.
    const bool delegated = issuedBy(signer, issuer) && (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
                           (X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN) != 0;
    if (!delegated) {
        out.problems.push_back("the OCSP answer is signed by " + out.responder + ", who may not answer for " +
                               subjectOf(issuer));
        return;
    }
    const std::optional<std::time_t> notBefore = instantOf(X509_get0_notBefore(signer));
    const std::optional<std::time_t> notAfter = instantOf(X509_get0_notAfter(signer));
    // ocspEvidence sets producedAt before this call. The test is skipped when producedAt or either
    // validity date cannot be read.
    if (out.producedAt && notBefore && notAfter && (*out.producedAt < *notBefore || *out.producedAt > *notAfter))
        out.problems.push_back("the OCSP responder's certificate " + out.responder +
                               " was not valid when it answered");
    // A missing nocheck extension adds only a note, so it leaves the answer authentic.
    if (X509_get_ext_by_NID(signer, NID_id_pkix_OCSP_noCheck, -1) < 0)
        out.notes.push_back("the OCSP responder's certificate has no id-pkix-ocsp-nocheck; its own status "
                            "was not checked");
}

void readStatus(OCSP_SINGLERESP* single, RevocationEvidence& out) {
    int reason = -1;
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    const int status = OCSP_single_get0_status(single, &reason, &revoked, &thisUpdate, &nextUpdate);
    // A missing thisUpdate becomes a problem, so the answer cannot be authentic. Any status other
    // than good or revoked becomes Unknown.
    out.thisUpdate = instantOf(thisUpdate);
    out.nextUpdate = instantOf(nextUpdate);
    if (!out.thisUpdate) out.problems.push_back("the OCSP answer has no readable thisUpdate");
    switch (status) {
    case V_OCSP_CERTSTATUS_GOOD: out.status = RevocationStatus::Good; break;
    case V_OCSP_CERTSTATUS_REVOKED:
        out.status = RevocationStatus::Revoked;
        out.revokedAt = instantOf(revoked);
        // reason stays -1 when the answer gives none, and reasonName turns that into an empty
        // name.
        out.reason = reasonName(reason);
        break;
    default: out.status = RevocationStatus::Unknown; break;
    }
}

void checkNonce(OCSP_REQUEST* request, OCSP_BASICRESP* basic, RevocationEvidence& out) {
    // OCSP_check_nonce: 1 equal, 2 neither has one, 3 only the answer, -1
    // only the request, 0 different.
    const int nonce = OCSP_check_nonce(request, basic);
    // Cases 1, 2 and 3 add nothing. Only a differing nonce keeps the answer from being authentic.
    if (nonce == 0) out.problems.push_back("the OCSP answer's nonce differs from the request's");
    if (nonce == -1) out.notes.push_back("the OCSP responder did not return the request's nonce");
}

// first (the issuer, or the signer already found) comes first, then every non-empty helper. The
// stack is null when it cannot be made.
BorrowedStackPtr stackOf(const std::vector<slCertificate>& certificates, X509* first) {
    BorrowedStackPtr stack(sk_X509_new_null());
    if (!stack) return stack;
    sk_X509_push(stack.get(), first);
    for (const slCertificate& certificate : certificates)
        if (!certificate.empty()) sk_X509_push(stack.get(), certificate.native());
    return stack;
}

CrlPtr readCrl(std::span<const std::uint8_t> data) {
    static constexpr std::string_view pemStart = "-----BEGIN";
    // Input that starts with "-----BEGIN" is read as PEM. Anything else is read as DER, which must
    // fill the whole input; trailing bytes reset the CRL to null.
    if (data.size() >= pemStart.size() && std::equal(pemStart.begin(), pemStart.end(), data.begin())) {
        openssl::BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
        return CrlPtr(bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    const unsigned char* at = data.data();
    CrlPtr crl(d2i_X509_CRL(nullptr, &at, static_cast<long>(data.size())));
    if (crl && at != data.data() + data.size()) crl.reset();
    return crl;
}

void readCrlEntry(X509_CRL* crl, X509* certificate, RevocationEvidence& out) {
    X509_REVOKED* entry = nullptr;
    // A certificate not listed is taken as good. The CRL's times, judged by the checker, decide
    // whether that holds at the validation time.
    if (X509_CRL_get0_by_cert(crl, &entry, certificate) != 1 || entry == nullptr) {
        out.status = RevocationStatus::Good;
        return;
    }
    out.status = RevocationStatus::Revoked;
    out.revokedAt = instantOf(X509_REVOKED_get0_revocationDate(entry));
    // The reason extension is optional; without it the reason is empty.
    ReasonPtr reason(static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)));
    out.reason = reason ? reasonName(static_cast<int>(ASN1_ENUMERATED_get(reason.get()))) : "";
}

}  // namespace

// The index is the RFC 5280 CRLReason code. Code 7 is unassigned there, hence the empty entry, and
// codes outside 0 to 10 also give an empty name. Example: 1 gives keyCompromise.
std::string reasonName(int code) {
    static constexpr std::array<const char*, 11> names{
        "unspecified",  "keyCompromise",   "cACompromise",       "affiliationChanged",
        "superseded",   "cessationOfOperation", "certificateHold", "",
        "removeFromCRL", "privilegeWithdrawn", "aACompromise"};
    if (code < 0 || code >= static_cast<int>(names.size())) return "";
    return names[static_cast<std::size_t>(code)];
}

RevocationEvidence ocspEvidence(std::span<const std::uint8_t> der, const slCertificate& certificate,
                                const slCertificate& issuer, const std::vector<slCertificate>& helpers,
                                OCSP_REQUEST* request) {
    RevocationEvidence out;
    out.source = "OCSP";
    const unsigned char* at = der.data();
    OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(der.size())));
    // The DER must be used to its last byte; trailing data makes the answer unreadable.
    if (!response || at != der.data() + der.size()) {
        out.problems.push_back("the OCSP answer cannot be read");
        // The OpenSSL error queue is cleared on each way out, so failures here do not show up in
        // later OpenSSL calls.
        ERR_clear_error();
        return out;
    }
    const int status = OCSP_response_status(response.get());
    // A status other than successful has no basic response to read. Its name is kept for the
    // message.
    if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        out.problems.push_back("the OCSP responder refused to answer (" +
                               std::string(OCSP_response_status_str(status)) + ")");
        return out;
    }
    OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
    OCSP_SINGLERESP* single = basic ? answerFor(basic.get(), certificate.native(), issuer.native()) : nullptr;
    if (single == nullptr) {
        out.problems.push_back("the OCSP answer does not speak of " + subjectOf(certificate.native()));
        ERR_clear_error();
        return out;
    }
    // From here on the answer concerns this certificate, so it is judged even when it comes from
    // stored data.
    out.about = true;
    out.producedAt = instantOf(OCSP_resp_get0_produced_at(basic.get()));
    readStatus(single, out);

    X509* signer = nullptr;
    // The issuer is offered first, then the helpers, as possible signers besides the certificates
    // the answer carries itself.
    const BorrowedStackPtr candidates = stackOf(helpers, issuer.native());
    if (!candidates || OCSP_resp_get0_signer(basic.get(), &signer, candidates.get()) != 1 || signer == nullptr) {
        out.problems.push_back("the OCSP answer's signer certificate is not at hand");
    } else {
        checkResponder(signer, issuer.native(), out);
        // The signature alone, with the signer found above; who the signer is
        // was judged by checkResponder.
        const BorrowedStackPtr only = stackOf({}, signer);
        // OCSP_NOINTERN limits the candidates to the signer found above, and OCSP_NOVERIFY skips
        // building its chain, so only the signature itself is checked.
        if (!only || OCSP_basic_verify(basic.get(), only.get(), nullptr, OCSP_NOINTERN | OCSP_NOVERIFY) != 1)
            out.problems.push_back("the OCSP answer's signature does not verify");
    }
    // Only answers to a request made here have a nonce to compare; stored answers skip this check.
    if (request != nullptr) checkNonce(request, basic.get(), out);
    // Any problem, even a missing thisUpdate, leaves the evidence not authentic. Notes have no
    // effect.
    out.authentic = out.problems.empty();
    ERR_clear_error();
    return out;
}

RevocationEvidence crlEvidence(std::span<const std::uint8_t> data, const slCertificate& certificate,
                               const slCertificate& issuer) {
    RevocationEvidence out;
    out.source = "CRL";
    CrlPtr crl = readCrl(data);
    if (!crl) {
        out.problems.push_back("the CRL cannot be read");
        ERR_clear_error();
        return out;
    }
    // A CRL of another issuer is marked not about the certificate; Judge passes over such stored
    // data without a message.
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(certificate.native())) != 0) {
        out.problems.push_back("the CRL is not of the issuer of " + subjectOf(certificate.native()));
        return out;
    }
    out.about = true;
    out.responder = nameText(X509_CRL_get_issuer(crl.get()));
    out.thisUpdate = instantOf(X509_CRL_get0_lastUpdate(crl.get()));
    out.nextUpdate = instantOf(X509_CRL_get0_nextUpdate(crl.get()));
    if (!out.thisUpdate) out.problems.push_back("the CRL has no readable thisUpdate");
    EVP_PKEY* key = X509_get0_pubkey(issuer.native());
    // The issuer's subject must equal the CRL's issuer name before its key is tried.
    if (X509_NAME_cmp(X509_get_subject_name(issuer.native()), X509_CRL_get_issuer(crl.get())) != 0 ||
        key == nullptr || X509_CRL_verify(crl.get(), key) != 1)
        out.problems.push_back("the CRL's signature does not verify with the key of " + out.responder);
    // The CRL-signing bit is required only when the issuer's certificate states a key usage at
    // all.
    const bool keyUsageStated = (X509_get_extension_flags(issuer.native()) & EXFLAG_KUSAGE) != 0;
    if (keyUsageStated && (X509_get_key_usage(issuer.native()) & KU_CRL_SIGN) == 0)
        out.problems.push_back("the CRL issuer's certificate does not allow signing CRLs");
    // A delta CRL lists only changes since a base CRL, so the lack of an entry in it would not
    // show that a certificate is good.
    if (X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0)
        out.problems.push_back("the CRL is a delta CRL, which is not used");
    // The entry is read even after problems, so the status is still filled in, though authentic
    // stays false.
    readCrlEntry(crl.get(), certificate.native(), out);
    out.authentic = out.problems.empty();
    ERR_clear_error();
    return out;
}

}  // namespace Norvik::veloris::verify
