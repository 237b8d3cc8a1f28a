// The indication rules and the level rule as functions of their facts: one
// row per rule, and the order in which they decide when several apply.

#include <gtest/gtest.h>

#include <functional>

#include "verify/Indication.h"
#include "verify/Level.h"

namespace {

namespace verify = Norvik::veloris::verify;
using verify::ChainProblem;
using verify::Indication;
using verify::IndicationFacts;
using verify::RevocationStatus;
using verify::SubIndication;

// A fixed claimed signing time; every revocation and proof time in the rows is this value plus or
// minus a few seconds or an hour, so each row falls on a known side of the claim.
constexpr std::time_t kSigned = 1'700'000'000;
constexpr std::time_t kHour = 3600;

// One rule as data: the findings lambda changes the default facts, and the two enums are the
// verdict that decideIndication must return for them.
struct Row {
    const char* name;
    std::function<void(IndicationFacts&)> findings;
    Indication indication;
    SubIndication subIndication;
};

// Each row lists its findings. Rows that set several findings, named "x_before_y", fix which rule
// wins. In format_before_digest, the comma operator sets both fields, and FormatFailure must win
// over HashFailure.
const Row kRows[] = {
    {"nothing_wrong", [](IndicationFacts&) {}, Indication::Valid, SubIndication::None},
    {"unsupported_before_everything", [](IndicationFacts& f) { f.unsupported = f.formatFailure = true; },
     Indication::Indeterminate, SubIndication::SigConstraintsFailure},
    {"format_before_digest", [](IndicationFacts& f) { f.formatFailure = true, f.digestMatches = false; },
     Indication::Invalid, SubIndication::FormatFailure},
    {"unreadable_bytes", [](IndicationFacts& f) { f.signedDataMissing = true; }, Indication::Indeterminate,
     SubIndication::SignedDataNotFound},
    {"no_signing_certificate", [](IndicationFacts& f) { f.signingCertificateFound = false; },
     Indication::Indeterminate, SubIndication::NoSigningCertificateFound},
    {"digest_before_signature", [](IndicationFacts& f) { f.digestMatches = f.signatureValid = false; },
     Indication::Invalid, SubIndication::HashFailure},
    {"signature", [](IndicationFacts& f) { f.signatureValid = false; }, Indication::Invalid,
     SubIndication::SigCryptoFailure},
    {"broken_bytes_before_untrusted_chain", [](IndicationFacts& f) { f.signatureValid = false, f.chain = ChainProblem::NoChain; },
     Indication::Invalid, SubIndication::SigCryptoFailure},
    {"no_chain", [](IndicationFacts& f) { f.chain = ChainProblem::NoChain; }, Indication::Indeterminate,
     SubIndication::NoCertificateChainFound},
    {"chain_fails", [](IndicationFacts& f) { f.chain = ChainProblem::ChainFailure; }, Indication::Indeterminate,
     SubIndication::CertificateChainGeneralFailure},
    {"tsa_without_timestamping", [](IndicationFacts& f) { f.chainConstraintsFailure = true; },
     Indication::Indeterminate, SubIndication::ChainConstraintsFailure},
    // Revoked before the claimed signing time: certainly not good.
    {"revoked_before_signing", [](IndicationFacts& f) {
         // Revoked an hour before kSigned, so the revocation precedes the claimed time and the
         // verdict is Invalid rather than undecided.
         f.signerRevocation = RevocationStatus::Revoked, f.signerRevokedAt = kSigned - kHour;
     },
     Indication::Invalid, SubIndication::Revoked},
    // Revoked after the claim, nothing proves it: undecided.
    {"revoked_after_the_claim", [](IndicationFacts& f) {
         // Revoked an hour after kSigned with no proofOfExistence, so the claim alone cannot place
         // the signature before the revocation.
         f.signerRevocation = RevocationStatus::Revoked, f.signerRevokedAt = kSigned + kHour;
     },
     Indication::Indeterminate, SubIndication::RevokedNoPoe},
    {"revoked_after_a_timestamp", [](IndicationFacts& f) {
         // Same revocation as the row above, but a proof at kSigned + 60 falls 3540 seconds before
         // the revocation at kSigned + 3600, which turns RevokedNoPoe into Valid.
         f.signerRevocation = RevocationStatus::Revoked, f.signerRevokedAt = kSigned + kHour;
         f.proofOfExistence = kSigned + 60;
     },
     Indication::Valid, SubIndication::None},
    {"ca_revoked", [](IndicationFacts& f) { f.caRevokedAt = kSigned - kHour; }, Indication::Indeterminate,
     SubIndication::RevokedCaNoPoe},
    {"ca_revoked_after_a_timestamp", [](IndicationFacts& f) { f.caRevokedAt = kSigned + kHour, f.proofOfExistence = kSigned; },
     Indication::Valid, SubIndication::None},
    {"not_yet_valid", [](IndicationFacts& f) { f.notYetValidAtValidation = true; }, Indication::Indeterminate,
     SubIndication::NotYetValid},
    {"proven_before_the_certificate", [](IndicationFacts& f) {
         // Unlike not_yet_valid, which only gives Indeterminate, proof that the signature existed
         // before the certificate began makes the verdict Invalid.
         f.notYetValidAtClaimedTime = f.existedBeforeCertificate = true;
     },
     Indication::Invalid, SubIndication::NotYetValid},
    {"expired_without_proof", [](IndicationFacts& f) { f.expiredAtValidation = true; }, Indication::Indeterminate,
     SubIndication::OutOfBoundsNoPoe},
    {"expired_not_revoked", [](IndicationFacts& f) {
         // A known Good status moves an expired certificate from OutOfBoundsNoPoe to
         // OutOfBoundsNotRevoked.
         f.expiredAtValidation = true, f.signerRevocation = RevocationStatus::Good;
     },
     Indication::Indeterminate, SubIndication::OutOfBoundsNotRevoked},
    {"expired_with_proof_while_valid", [](IndicationFacts& f) {
         // Proof at kSigned while the certificate was valid outweighs its expiry at validation
         // time.
         f.expiredAtValidation = f.validAtProof = true, f.proofOfExistence = kSigned;
     },
     Indication::Valid, SubIndication::None},
    {"expired_with_proof_after_it_ended", [](IndicationFacts& f) {
         // The same proof counts for nothing when validAtProof is false, so the verdict stays
         // OutOfBoundsNoPoe.
         f.expiredAtValidation = true, f.validAtProof = false, f.proofOfExistence = kSigned;
     },
     Indication::Indeterminate, SubIndication::OutOfBoundsNoPoe},
    {"status_missing_not_required", [](IndicationFacts& f) { f.revocationMissing = true; }, Indication::Valid,
     SubIndication::None},
    {"status_missing_required", [](IndicationFacts& f) { f.revocationMissing = f.requireRevocation = true; },
     Indication::Indeterminate, SubIndication::TryLater},
};

// Found by argument-dependent lookup, so googletest prints a failing row by its name instead of
// its raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class IndicationRows : public ::testing::TestWithParam<Row> {};

TEST_P(IndicationRows, DecideAsTheRulesSay) {
    // Default facts with only the claimed time set; the nothing_wrong row shows that these
    // defaults decide Valid/None.
    IndicationFacts facts;
    facts.claimedTime = kSigned;
    GetParam().findings(facts);
    const verify::Verdict verdict = verify::decideIndication(facts);
    // Compared through nameOf, so a mismatch prints readable names rather than enum numbers.
    EXPECT_EQ(verify::nameOf(verdict.indication), verify::nameOf(GetParam().indication));
    EXPECT_EQ(verify::nameOf(verdict.subIndication), verify::nameOf(GetParam().subIndication));
}

// Each row's name becomes its test name, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, IndicationRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LevelRule, EachLevelNeedsTheOneBelow) {
    using F = verify::LevelFamily;
    struct Case {
        verify::LevelFacts facts;
        verify::Level level;
    };
    // LevelFacts are brace-initialised by position: a family and four flags. In the Pades cases,
    // the first or third flag alone lifts BB to BT. The second flag gives BLT only on top of a
    // time. The fourth gives BLTA only on top of BLT; without those levels below it, it changes
    // nothing.
    const Case cases[] = {
        {{F::None, true, true, true, true}, verify::Level::None},  // no baseline signature: nothing else counts
        {{F::Pades, false, false, false, false}, verify::Level::BB},
        {{F::Pades, true, false, false, false}, verify::Level::BT},
        {{F::Pades, false, false, true, false}, verify::Level::BT},  // a later document timestamp instead
        {{F::Pades, false, true, false, true}, verify::Level::BB},   // data and its timestamp, but no time on the signature
        {{F::Pades, true, true, false, false}, verify::Level::BLT},
        {{F::Pades, true, true, false, true}, verify::Level::BLTA},
        {{F::Pades, true, false, false, true}, verify::Level::BT},   // a timestamp over a /DSS that lacks data
        // adbe.pkcs7.detached climbs the same steps under its own names.
        {{F::Pkcs7, false, false, false, false}, verify::Level::Pkcs7B},
        {{F::Pkcs7, false, false, true, false}, verify::Level::Pkcs7T},
        {{F::Pkcs7, true, true, false, false}, verify::Level::Pkcs7LT},
        {{F::Pkcs7, false, true, true, true}, verify::Level::Pkcs7LTA},
    };
    for (const Case& c : cases) {
        // All cases share one test, so the trace labels any failure with the level that was
        // expected.
        SCOPED_TRACE(std::string(verify::nameOf(c.level)));
        EXPECT_EQ(verify::nameOf(verify::levelOf(c.facts)), verify::nameOf(c.level));
    }
}

}  // namespace
