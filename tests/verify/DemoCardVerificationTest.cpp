// Our own signatures, made on the demo card (SoftHSM2 through dlopen) by the
// signer both front ends use, verified with the demo CA trusted and the
// demo revocation service asked: the card script's certificates name it.

#include <gtest/gtest.h>

#include <deque>

#include "cms/HashAlgorithm.h"
#include "cms/VelorisClientSigner.h"
#include "tests/support/LocalServer.h"
#include "tests/token/TokenTestSupport.h"
#include "token/TrustedCertStore.h"
#include "verify/SignatureValidation.h"

namespace {

namespace fs = std::filesystem;
namespace verify = Norvik::veloris::verify;
using Bytes = std::vector<std::uint8_t>;
using veloris::test::TempDir;

// Parameterized on whether the qualified key signs. The card directory, the revocation service and
// the setup error are static, so both instances share one card.
class DemoCardSignatures : public ::testing::TestWithParam<bool> {
protected:
    // The service starts first, and its address is exported in DEMO_REVOCATION_URL only while
    // makeDemoCard runs, so the card's certificates are issued naming it. makeDemoCard returns an
    // error text, where empty means success.
    static void SetUpTestSuite() {
        card_ = std::make_unique<TempDir>();
        service_ = std::make_unique<veloris::test::LocalServer>(std::vector<std::string>{
            (veloris::test::sourceDir() / "scripts" / "demo-revocation.py").string(), (card_->path() / "pki").string()});
        setenv("DEMO_REVOCATION_URL", service_->address().c_str(), 1);
        setupError_ = veloris::test::makeDemoCard(card_->path());
        unsetenv("DEMO_REVOCATION_URL");
    }
    static void TearDownTestSuite() {
        // The service is stopped before the temporary card directory is removed, because it was
        // started with that directory's pki folder.
        unsetenv("SOFTHSM2_CONF");
        service_.reset();
        card_.reset();
    }
    // When suite setup failed, every instance fails at once with the stored error.
    void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }

    static fs::path card() { return card_->path(); }

private:
    static inline std::unique_ptr<TempDir> card_;
    static inline std::unique_ptr<veloris::test::LocalServer> service_;
    static inline std::string setupError_;
};

TEST_P(DemoCardSignatures, VerifyValidWithTheDemoCaTrustedAndTheStatusAsked) {
    const bool qualified = GetParam();
    const std::string text = "%PDF-1.7 the ranges a signing run digests";
    const Bytes content(text.begin(), text.end());
    // Dereferencing the optional assumes the SHA-256 digest succeeds.
    const Bytes digest = *Norvik::computeDigest(content, Norvik::HashAlgorithm::SHA256, false);

    // Slot 0, and the parameter chooses the qualified or the advanced key on it.
    Norvik::veloris::cms::VelorisClientSigner signer(0, qualified, digest,
                                                     std::vector<std::string>{veloris::test::kSoftHsm});
    signer.setPinPrompt(std::make_shared<veloris::test::ScriptedPinPrompt>(
        std::deque<std::optional<std::string>>{veloris::test::kDemoPin}));
    std::vector<Norvik::TokenSlot> slots;
    ASSERT_TRUE(signer.GetSlots(slots));
    ASSERT_TRUE(signer.addTrustedCertificates((card() / "CAs.pem").string()));
    const Bytes signature = signer.sign().bytes();
    ASSERT_FALSE(signature.empty());
    // The static release() is called once signing is done, before a separate anchor store is built
    // for verification.
    Norvik::TrustedCertStore::release();

    Norvik::TrustedCertStore anchors;
    ASSERT_TRUE(anchors.loadTrustedFile((card() / "CAs.pem").string()));
    verify::ValidationSettings settings;
    settings.online = true;
    // Online, with revocation required, so a Valid result also needs an answer from the demo
    // service.
    settings.requireRevocation = true;
    verify::ValidationSession session(anchors, {}, settings);
    verify::SignatureInput input;
    input.subFilter = "ETSI.CAdES.detached";
    Bytes contents = signature;
    // 7680 bytes. The signature is zero-padded the way a /Contents placeholder of that size would
    // hold it.
    contents.resize(15360 / 2, 0);  // the placeholder's size
    input.contents = contents;
    input.signedBytes = verify::bytesInMemory(content);
    const verify::SignatureValidation result = session.validate(input);
    const verify::SignatureReport& report = result.report;

    EXPECT_EQ(report.indication, verify::Indication::Valid) << verify::nameOf(report.subIndication);
    EXPECT_TRUE(report.integrity);
    EXPECT_TRUE(report.trusted);
    EXPECT_EQ(report.revocation, verify::RevocationStatus::Good);
    ASSERT_FALSE(report.revocationDetails.empty());
    EXPECT_EQ(report.revocationDetails[0].responder, "CN=Veloris Demo OCSP Responder,O=Norvik GmbH Demo-PKI,C=DE");
    EXPECT_EQ(report.signer.commonName, "Erika Mustermann");
    EXPECT_EQ(report.algorithms.signature, qualified ? "ECDSA" : "RSA PKCS#1 v1.5");
    EXPECT_EQ(report.signingCertificate.nonRepudiation, qualified);
    EXPECT_EQ(verify::levelOf(result.levelFacts), verify::Level::BB);
    EXPECT_TRUE(report.weakAlgorithms.empty());
    // Up to the root, whose intermediate's status is asked too.
    EXPECT_EQ(report.chain.size(), 3u);
    // Two statuses are expected, one for the signer and one for the intermediate.
    EXPECT_EQ(report.revocationDetails.size(), 2u);
}

// Names the instances by key kind rather than by the bool value.
INSTANTIATE_TEST_SUITE_P(Keys, DemoCardSignatures, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "qualified" : "advanced"); });

}  // namespace
