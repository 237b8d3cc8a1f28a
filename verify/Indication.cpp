/*
 * Maps what the checks of a signature found to an indication and sub-indication. decideIndication
 * tests the facts in a fixed order and returns the first verdict that applies; revocation and
 * certificate dates go to two helpers that return nothing when their case does not arise. A
 * signature with several faults reports only the earliest, so revocation is judged before dates,
 * and missing revocation data comes last.
 */
#include "verify/Indication.h"

namespace Norvik::veloris::verify {

namespace {

constexpr Verdict invalid(SubIndication why) { return {Indication::Invalid, why}; }
constexpr Verdict indeterminate(SubIndication why) { return {Indication::Indeterminate, why}; }

// True only when both the proof of existence and the instant are known and the proof lies strictly
// before it; equal times do not count.
bool provenBefore(const IndicationFacts& facts, std::optional<std::time_t> instant) {
    return facts.proofOfExistence && instant && *facts.proofOfExistence < *instant;
}

std::optional<Verdict> revocation(const IndicationFacts& facts) {
    if (facts.signerRevocation == RevocationStatus::Revoked && !provenBefore(facts, facts.signerRevokedAt)) {
        // For example, a claimed time of 200 and a revocation at 150 give REVOKED, while a claimed
        // time of 100, or none, gives REVOKED_NO_POE.
        const bool signedAfter = facts.claimedTime && facts.signerRevokedAt && *facts.claimedTime >= *facts.signerRevokedAt;
        return signedAfter ? invalid(SubIndication::Revoked) : indeterminate(SubIndication::RevokedNoPoe);
    }
    // Only the CA revocation time and the proof of existence decide here; the CA's status is not
    // consulted.
    if (facts.caRevokedAt && !provenBefore(facts, facts.caRevokedAt))
        return indeterminate(SubIndication::RevokedCaNoPoe);
    return std::nullopt;
}

std::optional<Verdict> dates(const IndicationFacts& facts) {
    if (facts.notYetValidAtValidation || facts.notYetValidAtClaimedTime)
        return facts.existedBeforeCertificate ? invalid(SubIndication::NotYetValid)
                                              : indeterminate(SubIndication::NotYetValid);
    // Expiry is forgiven only when a proof of existence is known and the path was valid at that
    // proof.
    if (facts.expiredAtValidation && !(facts.proofOfExistence && facts.validAtProof))
        return indeterminate(facts.signerRevocation == RevocationStatus::Good ? SubIndication::OutOfBoundsNotRevoked
                                                                              : SubIndication::OutOfBoundsNoPoe);
    return std::nullopt;
}

}  // namespace

Verdict decideIndication(const IndicationFacts& facts) {
    // An unsupported signature outranks every other fault, even a format failure.
    if (facts.unsupported) return indeterminate(SubIndication::SigConstraintsFailure);
    if (facts.formatFailure) return invalid(SubIndication::FormatFailure);
    if (facts.signedDataMissing) return indeterminate(SubIndication::SignedDataNotFound);
    if (!facts.signingCertificateFound) return indeterminate(SubIndication::NoSigningCertificateFound);
    if (!facts.digestMatches) return invalid(SubIndication::HashFailure);
    if (!facts.signatureValid) return invalid(SubIndication::SigCryptoFailure);
    if (facts.chain == ChainProblem::NoChain) return indeterminate(SubIndication::NoCertificateChainFound);
    if (facts.chain == ChainProblem::ChainFailure) return indeterminate(SubIndication::CertificateChainGeneralFailure);
    if (facts.chainConstraintsFailure) return indeterminate(SubIndication::ChainConstraintsFailure);
    if (const std::optional<Verdict> revoked = revocation(facts)) return *revoked;
    if (const std::optional<Verdict> outOfDates = dates(facts)) return *outOfDates;
    if (facts.requireRevocation && facts.revocationMissing) return indeterminate(SubIndication::TryLater);
    return Verdict{Indication::Valid, SubIndication::None};
}

}  // namespace Norvik::veloris::verify
