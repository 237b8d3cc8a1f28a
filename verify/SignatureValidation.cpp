/*
 * Validates one PDF signature or document timestamp from its CMS bytes. ValidationSession holds
 * the trust anchors, the document's validation data and the certificates parsed from it, the
 * settings, and one fixed validation time. It builds a fresh Validator for each validate() call.
 * Validator::run picks the format from the SubFilter, then calls checkCms,
 * checkSignatureTimestamps (for signatures only), checkSigner and finish in that order. Each step
 * fills the shared SignatureValidation and the certificate, path and problem lists that later
 * steps read. holdsValidationData repeats the B-LT coverage test against another store of
 * validation data.
 */
#include "verify/SignatureValidation.h"

#include <algorithm>

#include <openssl/err.h>

#include "verify/CertificateChain.h"
#include "verify/CertificateFacts.h"
#include "verify/RevocationChecker.h"
#include "verify/Time.h"
#include "verify/TimestampToken.h"

namespace Norvik::veloris::verify {

namespace {

std::vector<CertificateFacts> factsOf(const std::vector<slCertificate>& path) {
    std::vector<CertificateFacts> out;
    for (const slCertificate& certificate : path) out.push_back(certificateFacts(certificate.native()));
    return out;
}

// An empty certificate equals nothing, not even another empty one, so append never treats one as
// already present.
bool sameCertificate(const slCertificate& a, const slCertificate& b) {
    return !a.empty() && !b.empty() && X509_cmp(a.native(), b.native()) == 0;
}

bool containsCertificate(const std::vector<slCertificate>& list, const slCertificate& certificate) {
    return std::ranges::any_of(list, [&](const slCertificate& item) { return sameCertificate(item, certificate); });
}

// Keeps the order of `to` and adds each new certificate after it. A certificate already present,
// by X509_cmp, is left out.
void append(std::vector<slCertificate>& to, const std::vector<slCertificate>& from) {
    for (const slCertificate& certificate : from)
        if (!containsCertificate(to, certificate)) to.push_back(certificate);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from, const std::string& prefix = {}) {
    for (const std::string& line : from) to.push_back(prefix + line);
}

// An unset time means there is no bound, so a set time always wins over it.
std::optional<std::time_t> earliest(std::optional<std::time_t> a, std::optional<std::time_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::optional<std::time_t> earliestOf(const std::vector<std::time_t>& times) {
    if (times.empty()) return std::nullopt;
    return *std::ranges::min_element(times);
}

// The status of each certificate of a path but its anchor.
struct PathRevocation {
    std::vector<RevocationDetail> details;
    RevocationStatus leaf = RevocationStatus::NotChecked;
    std::optional<std::time_t> leafRevokedAt;
    std::optional<std::time_t> caRevokedAt;
    bool missing = false;  // some certificate without a usable status
};

// Each certificate is checked against the next one as its issuer, so the last certificate of the
// path is never checked itself. Unknown or NotChecked at any level sets missing. caRevokedAt keeps
// the earliest date among revoked CAs.
PathRevocation checkRevocation(const std::vector<slCertificate>& path, RevocationChecker& checker,
                               const RevocationTimes& times) {
    PathRevocation out;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        RevocationDetail detail = checker.check(path[i], path[i + 1], times);
        const bool known = detail.status == RevocationStatus::Good || detail.status == RevocationStatus::Revoked;
        if (!known) out.missing = true;
        if (detail.status == RevocationStatus::Revoked) {
            if (i == 0)
                out.leafRevokedAt = detail.revokedAt;
            else
                out.caRevokedAt = earliest(out.caRevokedAt, detail.revokedAt);
        }
        if (i == 0) out.leaf = detail.status;
        out.details.push_back(std::move(detail));
    }
    return out;
}

// Gives a line such as "CN=A: revoked on <ISO time> (keyCompromise)". Statuses other than revoked
// give just "CN=A: good" and so on.
std::string revocationLine(const RevocationDetail& detail) {
    std::string line = detail.subject + ": " + std::string(nameOf(detail.status));
    if (detail.status == RevocationStatus::Revoked) {
        line += " on " + (detail.revokedAt ? isoTime(*detail.revokedAt) : std::string("an unknown date"));
        if (!detail.reason.empty()) line += " (" + detail.reason + ")";
    }
    return line;
}

// The top of a path is where validation data may stop: a root (its own
// issuer, its signature checked) or a CA of the trusted files.
bool endsAtRoot(const std::vector<slCertificate>& path, const TrustedCertStore* anchors) {
    if (path.empty()) return false;
    X509* top = path.back().native();
    if (X509_self_signed(top, 1) == 1) return true;
    ERR_clear_error();
    return anchors != nullptr && containsCertificate(anchors->certificates(), path.back());
}

// Needs a top that counts as a root, every certificate of the path among inDocument, and carried
// revocation data for each certificate against its issuer. An empty path fails at the first test.
bool pathCovered(const std::vector<slCertificate>& path, const std::vector<slCertificate>& inDocument,
                 const RevocationChecker& checker, const TrustedCertStore* anchors) {
    if (!endsAtRoot(path, anchors)) return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!containsCertificate(inDocument, path[i])) return false;
        if (i + 1 < path.size() && !checker.carries(path[i], path[i + 1])) return false;
    }
    return true;
}

// Borrows the session's anchors, data, certificates and settings, and the caller's input, by
// reference. run() moves out_ away, so each Validator is run once.
class Validator {
public:
    Validator(const TrustedCertStore& anchors, const ValidationData& document,
              const std::vector<slCertificate>& documentCertificates, const ValidationSettings& settings,
              std::time_t validationTime, OnlineSource* online, const SignatureInput& input)
        : anchors_(anchors),
          document_(document),
          documentCertificates_(documentCertificates),
          settings_(settings),
          validationTime_(validationTime),
          online_(online),
          input_(input) {}

    SignatureValidation run();

private:
    struct TimestampOutcome {
        TimestampDetail detail;
        std::vector<slCertificate> path;
    };

    static TimestampDetail describe(const TimestampTokenCheck& token);

    bool checkCms(SignatureFormat format);
    TimestampOutcome checkTimestamp(const TimestampTokenCheck& token, std::optional<std::time_t> laterProof,
                                    RevocationChecker& checker, bool askStatus);
    void checkSignatureTimestamps(RevocationChecker& checker);
    void checkSigner(RevocationChecker& checker);
    bool pathInDocument(const std::vector<slCertificate>& path, const RevocationChecker& checker) const;
    void finish();

    const TrustedCertStore& anchors_;
    const ValidationData& document_;
    const std::vector<slCertificate>& documentCertificates_;
    const ValidationSettings& settings_;
    const std::time_t validationTime_;
    OnlineSource* online_;
    const SignatureInput& input_;

    SignatureValidation out_;
    SignedDataCheck cms_;
    // Set only for an ETSI.RFC3161 document timestamp. Its presence is how run() and later steps
    // tell the two kinds apart.
    std::optional<TimestampTokenCheck> ownToken_;  // a document timestamp's token
    // The signature's own certificates first, then the document's, without duplicates. checkSigner
    // and timestamp path building draw from it.
    std::vector<slCertificate> helpers_;           // certificates that may build paths
    std::optional<TimestampOutcome> signatureTimestamp_;  // the one that counts
    // Set only when the chosen signature timestamp is valid, not merely intact.
    std::optional<std::time_t> timestampProof_;           // its time, when it is valid
    std::vector<slCertificate> signerPath_;
    std::vector<std::string> chainProblems_;
    std::vector<std::string> revocationProblems_;
};

// Fills cms_, the facts and the report's CMS findings, and returns whether a signer certificate
// was found. run() calls checkSigner only in that case.
bool Validator::checkCms(SignatureFormat format) {
    IndicationFacts& facts = out_.facts;
    std::optional<std::uint64_t> signedLength;  // of the bytes the ranges name, when they were read
    // For a document timestamp, the token's CMS stands in for the signature's. An imprint mismatch
    // is folded into digestMatches so the same integrity rule applies.
    if (format == SignatureFormat::DocumentTimestamp) {
        ownToken_ = checkTimestampToken(input_.contents, input_.signedBytes, documentCertificates_);
        cms_ = ownToken_->cms;
        if (ownToken_->imprintMatches == false) cms_.digestMatches = false;
        facts.signedDataMissing = !ownToken_->coveredRead;
        signedLength = ownToken_->coveredLength;
        if (!ownToken_->imprintAlgorithmKnown) cms_.unsupported.push_back("the imprint's digest algorithm");
        if (cms_.readable && !ownToken_->readable) cms_.formatProblems.push_back("the token holds no readable TSTInfo");
        // A TSA certificate without the usage the token check looks for gives a chain constraints
        // failure.
        facts.chainConstraintsFailure = cms_.signerFound && !ownToken_->tsaUsage;
        if (facts.chainConstraintsFailure) append(out_.report.problems, tsaUsageProblems(cms_.signer.native()));
    } else {
        // Only adbe.pkcs7.sha1 carries its content inside the CMS. Every other format is checked
        // detached over the range bytes.
        const bool detached = format != SignatureFormat::Pkcs7Sha1;
        cms_ = checkSignedData(input_.contents, detached ? &input_.signedBytes : nullptr, documentCertificates_);
        if (detached) signedLength = cms_.contentLength;
        // The bytes are hashed here with SHA-1 and compared with the encapsulated content. A
        // failed read marks the signed data as missing.
        if (!detached && cms_.encapsulatedContent) {
            // adbe.pkcs7.sha1: the signed content is the SHA-1 digest of the
            // byte ranges (ISO 32000-1 12.8.3.3.1).
            const std::optional<CountedDigest> digest = countedDigestOf(input_.signedBytes, EVP_sha1());
            if (!digest) {
                facts.signedDataMissing = true;
            } else {
                signedLength = digest->length;
                if (digest->digest != *cms_.encapsulatedContent) cms_.digestMatches = false;
            }
        }
    }
    // Zero bytes after the DER are the placeholder's padding. For example, 8,192 bytes of
    // /Contents with a 6,000-byte DER leave 2,192 bytes, which must all be zero.
    if (cms_.readable && cms_.derLength < input_.contents.size()) {
        const std::span<const std::uint8_t> rest = input_.contents.subspan(cms_.derLength);
        const auto junk = std::ranges::count_if(rest, [](std::uint8_t octet) { return octet != 0; });
        if (junk > 0)
            cms_.formatProblems.push_back("/Contents holds " + std::to_string(rest.size()) +
                                          " bytes after the CMS that are not all zero padding");
    }
    append(helpers_, cms_.certificates);
    append(helpers_, documentCertificates_);

    SignatureReport& report = out_.report;
    report.signingCertificate = certificateFacts(cms_.signer.native());
    report.signerIdentifiedBy = cms_.signerIdentifiedBy;
    report.signer = summaryOf(report.signingCertificate);
    report.algorithms = cms_.algorithms;
    report.weakAlgorithms = cms_.weakAlgorithms;
    // /M from the dictionary takes precedence, and the CMS signing-time attribute is used only
    // when /M is absent.
    if (!report.claimedTime) report.claimedTime = cms_.signingTime;

    facts.unsupported = !cms_.unsupported.empty();
    facts.formatFailure = !cms_.readable || !cms_.formatProblems.empty() || !input_.byteRangeProblems.empty();
    facts.signedDataMissing = facts.signedDataMissing || !cms_.signedDataRead;
    // An unset signingCertificateMatches, meaning no such attribute, does not count against
    // finding the signer.
    facts.signingCertificateFound = cms_.signerFound && cms_.signingCertificateMatches != false;
    // An unset digest result counts as matching for the facts, but integrity below needs an
    // explicit true.
    facts.digestMatches = cms_.digestMatches.value_or(true);
    facts.signatureValid = cms_.signatureValid.value_or(false);
    // Integrity is the cryptographic check alone: the value verified over
    // the digest of the bytes the ranges name. A forbidden shape of the
    // ranges is a format failure, not a reason to call intact bytes broken;
    // a signature over no bytes at all proves nothing.
    const bool coversSomething = signedLength.value_or(1) > 0;
    report.integrity = cms_.readable && cms_.digestMatches == true && cms_.signatureValid == true &&
                       !facts.signedDataMissing && coversSomething;
    if (!coversSomething) facts.formatFailure = true;

    append(report.problems, input_.byteRangeProblems);
    append(report.problems, cms_.formatProblems);
    append(report.problems, cms_.unsupported, "not supported: ");
    if (facts.signedDataMissing) report.problems.push_back("the signed bytes cannot be read");
    if (!coversSomething) report.problems.push_back("the signature covers no bytes");
    if (cms_.readable && !cms_.signerFound) report.problems.push_back("the signer's certificate is not in the signature");
    if (cms_.signingCertificateMatches == false)
        report.problems.push_back("the signing-certificate attribute names another certificate than the signer's");
    if (cms_.digestMatches == false)
        report.problems.push_back("the signed bytes were changed: their digest differs from the signed one");
    if (cms_.signerFound && cms_.signatureValid != true)
        report.problems.push_back("the signature value does not verify with the signer's certificate" +
                                  (cms_.valueProblem.empty() ? std::string() : ": " + cms_.valueProblem));
    if (ownToken_ && ownToken_->imprintMatches == false)
        report.problems.push_back("the timestamp's imprint does not match the document");
    if (cms_.signerCount > 1)
        report.warnings.push_back("the CMS holds " + std::to_string(cms_.signerCount) +
                                  " SignerInfos; reported is the one whose digest and value hold (else the closest)");
    append(report.warnings, cms_.otherSigners, "another ");

    // CAdES reaches the PAdES family only when the signing-certificate attribute explicitly
    // matches. Other cases leave the family unchanged.
    if (cms_.readable && cms_.signerFound) {
        if (format == SignatureFormat::CadesDetached && cms_.signingCertificateMatches == true)
            out_.levelFacts.family = LevelFamily::Pades;
        else if (format == SignatureFormat::Pkcs7Detached || format == SignatureFormat::Pkcs7Sha1)
            out_.levelFacts.family = LevelFamily::Pkcs7;
    }
    return cms_.signerFound;
}

// Copies what the token alone decides. valid, trusted and chain are left for checkTimestamp or for
// run().
TimestampDetail Validator::describe(const TimestampTokenCheck& token) {
    TimestampDetail detail;
    detail.time = token.genTime;
    detail.serial = token.serial;
    detail.policy = token.policy;
    detail.digestAlgorithm = token.imprintAlgorithm;
    detail.problems = token.problems;
    detail.tsa = certificateFacts(token.cms.signer.native());
    detail.intact = token.intact();
    detail.imprintMatches = token.imprintMatches;
    return detail;
}

// A signature timestamp is good evidence when its token is intact, its
// TSA's path ends in a trusted CA, and that path is valid now or at a later
// proof of existence; a TSA certificate revoked before the token's time
// spoils it. Its path is built as far as it goes in any case: the level
// asks for its validation data, trusted or not.
Validator::TimestampOutcome Validator::checkTimestamp(const TimestampTokenCheck& token,
                                                      std::optional<std::time_t> laterProof,
                                                      RevocationChecker& checker, bool askStatus) {
    TimestampOutcome out;
    out.detail = describe(token);
    TimestampDetail& detail = out.detail;
    // With no signer, the detail keeps valid false and the path stays empty.
    if (!token.cms.signerFound) return out;
    // The token's own certificates are tried first, then the signature's and the document's.
    std::vector<slCertificate> helpers = token.cms.certificates;
    append(helpers, helpers_);
    const ChainCheck chain = checkChain(token.cms.signer, helpers, anchors_, validationTime_, online_);
    out.path = chain.path;
    detail.chain = factsOf(chain.path);
    detail.trusted = chain.trusted();
    bool usable = token.acceptable() && detail.trusted;
    if (!detail.trusted) detail.problems.push_back("the TSA's certificate does not chain to a trusted CA: " + chain.detail);
    if (detail.trusted && (chain.expired || chain.notYetValid)) {
        // The second checkChain is called without the online source argument. It rescues the token
        // only if a later proof exists and the path is valid at that time.
        const bool rescued = laterProof && checkChain(token.cms.signer, helpers, anchors_, *laterProof).validAt();
        if (!rescued) {
            usable = false;
            detail.problems.push_back("the TSA's certificate path is not valid at " + isoTime(validationTime_) +
                                      " and no later timestamp proves the token existed while it was");
        }
    }
    // askStatus carries the signature's integrity, so revocation data is asked for only when the
    // signed bytes hold.
    if (askStatus && detail.trusted && token.genTime) {
        const RevocationTimes times{validationTime_, *token.genTime};
        const PathRevocation revocation = checkRevocation(chain.path, checker, times);
        for (const RevocationDetail& status : revocation.details) {
            // A revocation at or before genTime spoils the token. One after genTime leaves it
            // usable.
            if (status.status == RevocationStatus::Revoked && status.revokedAt && *status.revokedAt <= *token.genTime) {
                usable = false;
                detail.problems.push_back("the TSA's path was revoked before the token's time: " + revocationLine(status));
            }
        }
    }
    detail.valid = usable;
    return out;
}

// Every signature timestamp is reported; the one that counts is a valid
// one (the earliest), else an intact one. An intact one makes the level
// B-T whoever its TSA is; only a valid one proves when the signature
// existed.
void Validator::checkSignatureTimestamps(RevocationChecker& checker) {
    // The earliest proof of existence passed in from outside this signature is the time a lapsed
    // TSA path may be judged at.
    const std::optional<std::time_t> laterProof = earliestOf(input_.proofsOfExistence);
    const auto rank = [](const TimestampDetail& detail) { return detail.valid ? 2 : detail.intact ? 1 : 0; };
    for (const Bytes& token : cms_.signatureTimestamps) {
        const TimestampTokenCheck check = checkTimestampToken(token, bytesInMemory(cms_.signatureValue), helpers_);
        TimestampOutcome outcome = checkTimestamp(check, laterProof, checker, out_.report.integrity);
        out_.report.timestamps.push_back(outcome.detail);
        // A higher rank wins, and on equal rank the earlier time wins. By std::optional ordering,
        // an unset time sorts before any set one.
        const bool better = !signatureTimestamp_ || rank(outcome.detail) > rank(signatureTimestamp_->detail) ||
                            (rank(outcome.detail) == rank(signatureTimestamp_->detail) &&
                             outcome.detail.time < signatureTimestamp_->detail.time);
        if (better) signatureTimestamp_ = std::move(outcome);
    }
    if (!signatureTimestamp_) return;
    const TimestampDetail& chosen = signatureTimestamp_->detail;
    out_.report.timestamp = chosen;
    // An intact token sets the level's timestamp flag and the reported time. Only a valid one
    // becomes a proof, and otherwise its problems join the report with a prefix.
    if (chosen.intact) {
        out_.report.timestampTime = chosen.time;
        out_.levelFacts.signatureTimestamp = true;
    }
    if (chosen.valid)
        timestampProof_ = chosen.time;
    else
        append(out_.report.problems, chosen.problems, "signature timestamp: ");
}

// Builds the signer's path with the online source, records trust, and derives the time facts.
// Revocation is checked only when the path is trusted and integrity holds.
void Validator::checkSigner(RevocationChecker& checker) {
    IndicationFacts& facts = out_.facts;
    SignatureReport& report = out_.report;
    const slCertificate& signer = cms_.signer;
    const ChainCheck chain = checkChain(signer, helpers_, anchors_, validationTime_, online_);
    signerPath_ = chain.path;  // as far as it goes: the level asks for its data, trusted or not
    report.chain = factsOf(chain.path);
    report.trusted = chain.trusted();
    facts.chain = chain.problem;
    // An untrusted path stops here, before the expiry, time and revocation facts are set.
    if (!chain.trusted()) {
        chainProblems_.push_back("the signer's certificate does not chain to a trusted CA: " + chain.detail);
        return;
    }
    facts.expiredAtValidation = chain.expired;
    facts.notYetValidAtValidation = chain.notYetValid;
    const std::time_t notBefore = report.signingCertificate.notBefore;
    // The claimed time counts as too early only if it lies more than kClockSkewSeconds before
    // notBefore. A claim exactly kClockSkewSeconds early still passes.
    facts.notYetValidAtClaimedTime = facts.claimedTime && *facts.claimedTime + kClockSkewSeconds < notBefore;
    facts.existedBeforeCertificate = facts.proofOfExistence && *facts.proofOfExistence < notBefore;
    if (facts.proofOfExistence)
        facts.validAtProof = checkChain(signer, helpers_, anchors_, *facts.proofOfExistence).validAt();
    if (chain.expired || chain.notYetValid)
        chainProblems_.push_back(std::string("a certificate of the signer's path is ") +
                                 (chain.notYetValid ? "not yet valid" : "expired") + " at " +
                                 isoTime(validationTime_));

    // Only a signature whose bytes hold is worth asking the network about.
    if (!report.integrity) return;
    // Revocation is judged at the validation time and at the proof of existence, or at the
    // validation time for both when there is no proof.
    const RevocationTimes times{validationTime_, facts.proofOfExistence.value_or(validationTime_)};
    const PathRevocation revocation = checkRevocation(chain.path, checker, times);
    report.revocationDetails = revocation.details;
    report.revocation = revocation.leaf;
    facts.signerRevocation = revocation.leaf;
    facts.signerRevokedAt = revocation.leafRevokedAt;
    facts.caRevokedAt = revocation.caRevokedAt;
    facts.revocationMissing = revocation.missing;
    for (const RevocationDetail& detail : revocation.details) {
        if (detail.status == RevocationStatus::Revoked) revocationProblems_.push_back("revoked: " + revocationLine(detail));
        append(revocationProblems_, detail.problems);
    }
}

// PAdES B-LT: every certificate of the path in the document (signature,
// timestamp or /DSS), and authentic revocation data in the /DSS or the CMS
// for each below the root.
bool Validator::pathInDocument(const std::vector<slCertificate>& path, const RevocationChecker& checker) const {
    std::vector<slCertificate> inDocument = cms_.certificates;
    append(inDocument, documentCertificates_);
    if (signatureTimestamp_) append(inDocument, signatureTimestamp_->path);
    return pathCovered(path, inDocument, checker, &anchors_);
}

// Problems follow the order CMS, then chain, then revocation, then the revocation requirement.
void Validator::finish() {
    SignatureReport& report = out_.report;
    const Verdict verdict = decideIndication(out_.facts);
    report.indication = verdict.indication;
    report.subIndication = verdict.subIndication;
    append(report.problems, chainProblems_);
    append(report.problems, revocationProblems_);
    if (out_.facts.requireRevocation && out_.facts.revocationMissing)
        report.problems.push_back("revocation status required but not available for every certificate of the path");
}

SignatureValidation Validator::run() {
    SignatureReport& report = out_.report;
    IndicationFacts& facts = out_.facts;
    const SignatureFormat format = formatOf(input_.subFilter);
    report.kind = format == SignatureFormat::DocumentTimestamp ? EntryKind::DocumentTimestamp : EntryKind::Signature;
    report.subFilter = input_.subFilter;
    report.claimedTime = input_.claimedTime;
    report.validationTime = validationTime_;
    facts.requireRevocation = settings_.requireRevocation;
    // An unsupported SubFilter skips every check. The facts carry only unsupported and
    // requireRevocation into decideIndication.
    if (format == SignatureFormat::Unsupported) {
        facts.unsupported = true;
        report.problems.push_back("the SubFilter /" + input_.subFilter + " is not supported");
        finish();
        return std::move(out_);
    }
    const bool signerFound = checkCms(format);
    // This is copied after checkCms because checkCms may fill claimedTime from the signing-time
    // attribute.
    facts.claimedTime = report.claimedTime;
    // The checker is built after checkCms because it needs the CMS's archived revocation data and
    // the complete helpers_.
    RevocationChecker checker(document_, cms_.archivedRevocation, helpers_, online_);
    std::optional<std::time_t> proof = earliestOf(input_.proofsOfExistence);
    if (ownToken_) {
        // A document timestamp is checked like a signature by its TSA; its
        // own time is what it proves for the revisions before it.
        report.timestamp = describe(*ownToken_);
        // A document timestamp's time is reported only when its bytes are intact.
        if (report.integrity) report.timestampTime = ownToken_->genTime;
    } else {
        checkSignatureTimestamps(checker);
        proof = earliest(proof, timestampProof_);
    }
    facts.proofOfExistence = proof;
    if (signerFound) checkSigner(checker);

    const bool intactTimestamp = signatureTimestamp_ && signatureTimestamp_->detail.intact;
    // With no intact signature timestamp, nothing on the TSA side needs covering.
    const bool tsaInDocument = !intactTimestamp || pathInDocument(signatureTimestamp_->path, checker);
    out_.levelFacts.validationDataInDocument = signerFound && pathInDocument(signerPath_, checker) && tsaInDocument;
    out_.signerPath = signerPath_;
    if (intactTimestamp) out_.timestampPath = signatureTimestamp_->path;
    out_.signatureCertificates = cms_.certificates;
    out_.signatureData = cms_.archivedRevocation;
    finish();
    // A document timestamp's token detail takes the signer's chain, trust, integrity and final
    // indication, because its TSA is the signer that checkSigner checked.
    if (ownToken_) {
        report.timestamp->chain = report.chain;
        report.timestamp->trusted = report.trusted;
        report.timestamp->intact = report.integrity;
        report.timestamp->valid = report.indication == Indication::Valid;
    }
    return std::move(out_);
}

}  // namespace

// Repeats the B-LT coverage test with the store's certificates and revocation data instead of the
// session's. There are no anchors, so only a self-signed top counts as a root, and an empty signer
// path fails.
bool holdsValidationData(const SignatureValidation& validation, const ValidationData& store) {
    if (validation.signerPath.empty()) return false;
    std::vector<slCertificate> inDocument = validation.signatureCertificates;
    for (const Bytes& der : store.certificates) {
        slCertificate certificate;
        if (certificate.fromDer(der) && !containsCertificate(inDocument, certificate))
            inDocument.push_back(std::move(certificate));
    }
    append(inDocument, validation.timestampPath);
    const RevocationChecker checker(store, validation.signatureData, inDocument, nullptr);
    return pathCovered(validation.signerPath, inDocument, checker, nullptr) &&
           (validation.timestampPath.empty() || pathCovered(validation.timestampPath, inDocument, checker, nullptr));
}

// Matches are exact and case-sensitive, and any other SubFilter is Unsupported.
SignatureFormat formatOf(std::string_view subFilter) {
    if (subFilter == "ETSI.CAdES.detached") return SignatureFormat::CadesDetached;
    if (subFilter == "adbe.pkcs7.detached") return SignatureFormat::Pkcs7Detached;
    if (subFilter == "adbe.pkcs7.sha1") return SignatureFormat::Pkcs7Sha1;
    if (subFilter == "ETSI.RFC3161") return SignatureFormat::DocumentTimestamp;
    return SignatureFormat::Unsupported;
}

// The validation time is fixed once, from settings.at or the current time, so every signature of
// the session is judged at the same instant. An online source exists only when the settings ask
// for one.
ValidationSession::ValidationSession(const TrustedCertStore& anchors, ValidationData document,
                                     ValidationSettings settings)
    : anchors_(anchors),
      document_(std::move(document)),
      settings_(settings),
      validationTime_(settings.at.value_or(std::time(nullptr))),
      online_(settings.online ? std::make_unique<OnlineSource>() : nullptr) {
    // DER that fails to parse is skipped without a trace.
    for (const Bytes& der : document_.certificates) {
        slCertificate certificate;
        if (certificate.fromDer(der)) documentCertificates_.push_back(std::move(certificate));
    }
}

ValidationSession::~ValidationSession() = default;

// Each call builds a fresh Validator, while the same OnlineSource serves every call of the
// session.
SignatureValidation ValidationSession::validate(const SignatureInput& input) {
    return Validator(anchors_, document_, documentCertificates_, settings_, validationTime_, online_.get(), input).run();
}

// Offline, a static empty log is returned, so the reference stays valid.
const FetchLog& ValidationSession::fetched() const {
    static const FetchLog nothing;
    return online_ ? online_->log() : nothing;
}

}  // namespace Norvik::veloris::verify
