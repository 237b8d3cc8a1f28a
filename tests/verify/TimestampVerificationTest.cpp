// Timestamps: signature timestamps (openssl ts tokens over the signature
// value, added by the signing library) as proof of existence and for B-T,
// and document timestamps (ETSI.RFC3161) over byte ranges. Each token is
// also checked with `openssl ts -verify`.

#include <algorithm>

#include "cms/SignatureTimestamp.h"
#include "tests/verify/VerificationTestSupport.h"

namespace {

using namespace veloris::test;
using verify::Indication;
using verify::SubIndication;

constexpr std::time_t kDay = 24 * 3600;

const Octets kContent = [] {
    const std::string text = "%PDF-1.7 ranges of a timestamped revision";
    return Octets(text.begin(), text.end());
}();

class Timestamps : public VerificationTest {
protected:
    // A CAdES signature of signer with a signature timestamp over `stamped`
    // (its own signature value unless given).
    Octets timestamped(const std::string& signer, const std::optional<Octets>& stamped = std::nullopt) {
        OpensslSigning how;
        how.signer = signer;
        const Octets der = opensslSign(pki(), work_, kContent, how);
        const std::optional<Norvik::Bytes> value = Norvik::veloris::cms::signatureValueOf(der);
        EXPECT_TRUE(value.has_value());
        const Octets token = opensslTimestamp(pki(), work_, stamped.value_or(value.value_or(Octets{})));
        EXPECT_TRUE(opensslAccepts(token, stamped.value_or(*value)) || stamped.has_value());
        const std::optional<Norvik::Bytes> withToken = Norvik::veloris::cms::withSignatureTimestamp(der, token);
        EXPECT_TRUE(withToken.has_value());
        return withToken.value_or(Octets{});
    }

    // `openssl ts -verify` of a token over data, the TSA chained to the root.
    bool opensslAccepts(const Octets& token, const Octets& data) {
        writeBytes(work_ / "token-check.der", token);
        writeBytes(work_ / "data-check.bin", data);
        const CommandResult checked =
            run({"openssl", "ts", "-verify", "-token_in", "-in", (work_ / "token-check.der").string(), "-data",
                 (work_ / "data-check.bin").string(), "-CAfile", pki().caFile().string(), "-untrusted",
                 pki().tsa("chain.pem").string()});
        return checked.exitCode == 0 && checked.out.find("Verification: OK") != std::string::npos;
    }
};

TEST_F(Timestamps, SignatureTimestampMakesBTAndNamesItsTime) {
    const verify::SignatureValidation result = validate("ETSI.CAdES.detached", padded(timestamped("signer")), kContent);
    const verify::SignatureReport& report = result.report;
    EXPECT_EQ(report.indication, Indication::Valid) << verify::nameOf(report.subIndication);
    ASSERT_TRUE(report.timestampTime.has_value());
    EXPECT_LE(std::abs(*report.timestampTime - std::time(nullptr)), 300);
    ASSERT_TRUE(report.timestamp.has_value());
    EXPECT_TRUE(report.timestamp->valid);
    EXPECT_TRUE(report.timestamp->trusted);
    EXPECT_EQ(report.timestamp->tsa.commonName, "Veloris Demo Timestamp (tsa)");
    EXPECT_EQ(report.timestamp->digestAlgorithm, "SHA-256");
    EXPECT_EQ(report.timestamp->chain.size(), 3u);
    EXPECT_EQ(verify::levelOf(result.levelFacts), verify::Level::BT);
}

TEST_F(Timestamps, TokenOverOtherBytesIsNoProof) {
    const verify::SignatureValidation result =
        validate("ETSI.CAdES.detached", padded(timestamped("signer", kContent)), kContent);
    const verify::SignatureReport& report = result.report;
    EXPECT_EQ(report.indication, Indication::Valid);  // the signature itself holds
    EXPECT_FALSE(report.timestampTime.has_value());
    ASSERT_TRUE(report.timestamp.has_value());
    EXPECT_FALSE(report.timestamp->valid);
    EXPECT_NE(std::ranges::find(report.timestamp->problems, "the timestamp's imprint does not match the bytes it covers"),
              report.timestamp->problems.end());
    EXPECT_EQ(verify::levelOf(result.levelFacts), verify::Level::BB);
}

// After the signer's certificate ended, the timestamp from its lifetime
// keeps the signature valid (ETSI EN 319 102-1 5.5); without it there is no
// proof the signature was made in time.
TEST_F(Timestamps, ProofOfExistenceOutlivesTheSignersCertificate) {
    verify::ValidationSettings later;
    later.at = std::time(nullptr) + 766 * kDay;  // the signer (730 days) has ended, the TSA (825) not
    const verify::SignatureReport kept = validate("ETSI.CAdES.detached", padded(timestamped("signer")), kContent, later).report;
    EXPECT_EQ(kept.indication, Indication::Valid) << verify::nameOf(kept.subIndication);

    const Octets plain = opensslSign(pki(), work_, kContent);
    const verify::SignatureReport lost = validate("ETSI.CAdES.detached", padded(plain), kContent, later).report;
    EXPECT_EQ(lost.indication, Indication::Indeterminate);
    EXPECT_EQ(lost.subIndication, SubIndication::OutOfBoundsNoPoe);

    // A document timestamp of a later revision proves as much.
    const verify::SignatureReport proven =
        validate("ETSI.CAdES.detached", padded(plain), kContent, later, {}, {std::time(nullptr)}).report;
    EXPECT_EQ(proven.indication, Indication::Valid) << verify::nameOf(proven.subIndication);

    // When the TSA's certificate has ended too, nothing later proves the token.
    later.at = std::time(nullptr) + 900 * kDay;
    const verify::SignatureReport both = validate("ETSI.CAdES.detached", padded(timestamped("signer")), kContent, later).report;
    EXPECT_EQ(both.subIndication, SubIndication::OutOfBoundsNoPoe);
}

// Revoked after the timestamp: the signature was made while the
// certificate was good.
TEST_F(Timestamps, RevocationAfterTheTimestampKeepsTheSignature) {
    const std::time_t now = std::time(nullptr);
    pki().setRevoked("revoked-signer", now + 3600, "keyCompromise");
    verify::ValidationSettings settings;
    settings.online = true;
    settings.at = now + 2 * 3600;
    const verify::SignatureReport report =
        validate("ETSI.CAdES.detached", padded(timestamped("revoked-signer")), kContent, settings).report;
    EXPECT_EQ(report.revocation, verify::RevocationStatus::Revoked);
    EXPECT_EQ(report.indication, Indication::Valid) << verify::nameOf(report.subIndication);
    pki().setRevoked("revoked-signer", now - kDay, "keyCompromise");
}

TEST_F(Timestamps, DocumentTimestampCoversItsRanges) {
    const Octets token = opensslTimestamp(pki(), work_, kContent);
    ASSERT_TRUE(opensslAccepts(token, kContent));
    const verify::SignatureValidation result = validate("ETSI.RFC3161", padded(token), kContent);
    const verify::SignatureReport& report = result.report;
    EXPECT_EQ(report.kind, verify::EntryKind::DocumentTimestamp);
    EXPECT_EQ(report.indication, Indication::Valid) << verify::nameOf(report.subIndication);
    EXPECT_TRUE(report.integrity);
    EXPECT_EQ(report.signer.commonName, "Veloris Demo Timestamp (tsa)");
    ASSERT_TRUE(report.timestampTime.has_value());
    ASSERT_TRUE(report.timestamp.has_value());
    EXPECT_TRUE(report.timestamp->valid);
    EXPECT_FALSE(report.timestamp->serial.empty());
    EXPECT_EQ(result.levelFacts.family, verify::LevelFamily::None);

    Octets changed = kContent;
    changed.back() ^= 0x01;
    EXPECT_FALSE(opensslAccepts(token, changed));
    const verify::SignatureReport broken = validate("ETSI.RFC3161", padded(token), changed).report;
    EXPECT_EQ(broken.indication, Indication::Invalid);
    EXPECT_EQ(broken.subIndication, SubIndication::HashFailure);
    EXPECT_FALSE(broken.integrity);
}

// RFC 3161 2.3: a TSA certificate's timeStamping usage must be critical.
// openssl ts refuses to sign with such a certificate, so the token is the
// TSTInfo of a good one signed anew by the loose certificate.
TEST_F(Timestamps, DocumentTimestampOfATsaWithoutCriticalUsage) {
    writeBytes(work_ / "good.der", opensslTimestamp(pki(), work_, kContent));
    ASSERT_EQ(run({"openssl", "cms", "-verify", "-noverify", "-inform", "DER", "-in", (work_ / "good.der").string(),
                   "-binary", "-out", (work_ / "tst.der").string()})
                  .exitCode,
              0);
    ASSERT_EQ(run({"openssl", "cms", "-sign", "-cades", "-binary", "-nodetach", "-outform", "DER", "-econtent_type",
                   "1.2.840.113549.1.9.16.1.4", "-in", (work_ / "tst.der").string(), "-signer",
                   pki().tsa("loose.pem").string(), "-inkey", pki().tsa("loose.key").string(), "-certfile",
                   pki().tsa("chain.pem").string(), "-md", "sha256", "-out", (work_ / "loose.der").string()})
                  .exitCode,
              0);
    const verify::SignatureReport report =
        validate("ETSI.RFC3161", padded(readBytes(work_ / "loose.der")), kContent).report;
    EXPECT_EQ(report.indication, Indication::Indeterminate);
    EXPECT_EQ(report.subIndication, SubIndication::ChainConstraintsFailure) << verify::nameOf(report.subIndication);
    EXPECT_TRUE(report.integrity);
    EXPECT_NE(std::ranges::find(report.problems, "the TSA certificate's extended key usage is not critical"),
              report.problems.end());
}

}  // namespace
