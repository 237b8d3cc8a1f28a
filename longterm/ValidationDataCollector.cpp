/*
 * Gathers the validation data a document still lacks. The signer of every signature, document
 * timestamp and signature timestamp must chain to a trusted anchor, and every path member except
 * the last is checked for revocation against the next one. Path certificates and revocation
 * answers fetched online are added unless the document's /DSS or this run already holds them. The
 * collector keeps what was added and which certificates were checked across calls to collectFor,
 * so a CA shared by several signers is checked once. The first untrusted chain, revoked
 * certificate or missing status stops collection with a message.
 */
#include "longterm/ValidationDataCollector.h"

#include <algorithm>

#include "infra/LogStream.h"
#include "verify/CertificateChain.h"
#include "verify/CertificateFacts.h"
#include "verify/DocumentSecurityStore.h"
#include "verify/RevocationChecker.h"
#include "verify/SignatureFields.h"
#include "verify/SignatureValidation.h"
#include "verify/Time.h"
#include "verify/TimestampToken.h"

namespace Norvik::veloris::longterm {

namespace {

bool holds(const std::vector<Bytes>& list, const Bytes& der) { return std::ranges::find(list, der) != list.end(); }

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    // For example, the parts "a" and "b" give "a, b".
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

// A signer and the certificates that came with it.
struct Signer {
    slCertificate certificate;
    std::vector<slCertificate> certificates;
};

// The signer of a signature or document timestamp and of each signature
// timestamp in it. Only the certificates are read here; whether the
// signatures hold is the verification's question.
std::vector<Signer> signersOf(const verify::SignatureField& field, const std::vector<slCertificate>& inDocument) {
    std::vector<Signer> out;
    const verify::SignatureFormat format = verify::formatOf(field.subFilter);
    if (format == verify::SignatureFormat::Unsupported) return out;
    const verify::Bytes nothing;
    // A document timestamp is read as a token over empty bytes, with its issuer certificates
    // looked up among the document's.
    if (format == verify::SignatureFormat::DocumentTimestamp) {
        const verify::TimestampTokenCheck token =
            verify::checkTimestampToken(field.contents, verify::bytesInMemory(nothing), inDocument);
        if (token.cms.signerFound) out.push_back({token.cms.signer, token.cms.certificates});
        return out;
    }
    const verify::SignedBytes none = verify::bytesInMemory(nothing);
    const verify::SignedDataCheck cms = verify::checkSignedData(field.contents, &none, inDocument);
    if (!cms.signerFound) return out;
    out.push_back({cms.signer, cms.certificates});
    // Each signature timestamp is checked against the signature value it stamps, with the
    // signature's certificates as helpers.
    for (const Bytes& der : cms.signatureTimestamps) {
        const verify::TimestampTokenCheck token =
            verify::checkTimestampToken(der, verify::bytesInMemory(cms.signatureValue), cms.certificates);
        if (token.cms.signerFound) out.push_back({token.cms.signer, token.cms.certificates});
    }
    return out;
}

}  // namespace

std::string certificateName(const slCertificate& certificate) {
    const verify::CertificateFacts facts = verify::certificateFacts(certificate.native());
    // For example, a common name X gives "CN=X"; without a common name the whole subject is used.
    return facts.commonName.empty() ? facts.subject : "CN=" + facts.commonName;
}

ValidationDataCollector::ValidationDataCollector(const TrustedCertStore& anchors, ValidationData existing,
                                                 std::time_t now)
    : anchors_(anchors), existing_(std::move(existing)), now_(now) {
    for (const Bytes& der : existing_.certificates) {
        slCertificate certificate;
        // DER that does not parse stays in existing_ but is not used as a helper.
        if (certificate.fromDer(der)) documentCertificates_.push_back(std::move(certificate));
    }
}

void ValidationDataCollector::add(std::vector<Bytes>& list, const std::vector<Bytes>& existing, const Bytes& der) {
    // Empty DER and byte-identical duplicates, whether in the document or gathered in this run,
    // are skipped.
    if (!der.empty() && !holds(existing, der) && !holds(list, der)) list.push_back(der);
}

std::optional<CollectionFailure> ValidationDataCollector::collectFor(const slCertificate& certificate,
                                                                     std::vector<slCertificate> helpers) {
    // The document's certificates are appended after the signer's own ones.
    helpers.insert(helpers.end(), documentCertificates_.begin(), documentCertificates_.end());
    // The same online_ is passed to every chain and revocation check of this collector.
    const verify::ChainCheck chain = verify::checkChain(certificate, helpers, anchors_, now_, &online_);
    if (!chain.trusted())
        return CollectionFailure{"the certificate of " + certificateName(certificate) +
                                 " does not chain to a trusted CA: " + chain.detail};
    // Every member of the path is added unless it is already known.
    for (const slCertificate& member : chain.path) add(added_.certificates, existing_.certificates, member.der());

    // The last member has no issuer in the path and is not checked; for example, a path of signer,
    // CA and root checks two certificates.
    for (std::size_t i = 0; i + 1 < chain.path.size(); ++i) {
        const slCertificate& subject = chain.path[i];
        const Bytes der = subject.der();
        // Certificates already found good in this run are skipped.
        if (holds(checked_, der)) continue;
        // What this run gathered counts like what the document holds, so
        // that a CA shared by several paths is asked once.
        ValidationData known = existing_;
        known.ocspResponses.insert(known.ocspResponses.end(), added_.ocspResponses.begin(), added_.ocspResponses.end());
        known.crls.insert(known.crls.end(), added_.crls.begin(), added_.crls.end());
        const ValidationData none;
        verify::RevocationChecker checker(known, none, helpers, &online_);
        // The certificate is checked against its issuer, the next path member, with now_ as both
        // times.
        const verify::RevocationDetail detail = checker.check(subject, chain.path[i + 1], {now_, now_});
        const std::string name = certificateName(subject);
        // A revoked certificate fails the whole collection, and the date is given when the checker
        // reports one.
        if (detail.status == verify::RevocationStatus::Revoked) {
            std::string message = "the certificate of " + name + " was revoked on " +
                                  (detail.revokedAt ? verify::isoTime(*detail.revokedAt) : "an unknown date");
            if (!detail.reason.empty()) message += " (" + detail.reason + ")";
            logError("velorisPdf: ", message);
            return CollectionFailure{message};
        }
        // Any status other than good also fails. An empty problem list gets a default reason.
        if (detail.status != verify::RevocationStatus::Good) {
            std::vector<std::string> reasons = detail.problems;
            if (reasons.empty()) reasons.push_back("no responder answered with its status");
            const std::string message = "no revocation data for " + name + ": " + joined(reasons);
            logError("velorisPdf: ", message);
            return CollectionFailure{message};
        }
        // Only online answers are added, to the OCSP or CRL list according to their source; an
        // answer taken from the document is already stored.
        if (detail.origin == verify::DataOrigin::Online) {
            add(detail.source == "OCSP" ? added_.ocspResponses : added_.crls,
                detail.source == "OCSP" ? existing_.ocspResponses : existing_.crls, detail.data);
            logMessage("velorisPdf: validation data for ", name, ": ", detail.source, " ", detail.url, " says good");
        } else {
            logMessage("velorisPdf: validation data for ", name, ": the document's ", detail.source, " says good");
        }
        // A certificate is recorded only after a good status, so a failure leaves it unchecked.
        checked_.push_back(der);
    }
    return std::nullopt;
}

std::variant<ValidationData, CollectionFailure> collectDocumentValidationData(const rawPdf& pdf,
                                                                              const TrustedCertStore& anchors,
                                                                              std::time_t now) {
    // The document's /DSS; its certificates also help to read the signers.
    ValidationData existing = verify::documentSecurityStore(pdf);
    std::vector<slCertificate> inDocument;
    for (const Bytes& der : existing.certificates) {
        slCertificate certificate;
        if (certificate.fromDer(der)) inDocument.push_back(std::move(certificate));
    }
    ValidationDataCollector collector(anchors, std::move(existing), now);
    std::size_t signers = 0;
    for (const verify::SignatureField& field : verify::signatureFields(pdf)) {
        for (Signer& signer : signersOf(field, inDocument)) {
            ++signers;
            // The first failing signer stops collection, and nothing gathered up to then is
            // returned.
            if (std::optional<CollectionFailure> failure = collector.collectFor(signer.certificate, signer.certificates))
                return *failure;
        }
    }
    // Fields whose signer cannot be read are skipped, but at least one signer must be readable.
    if (signers == 0) return CollectionFailure{"the document holds no signature whose signer can be read"};
    return collector.added();
}

}  // namespace Norvik::veloris::longterm
