// VelorisClientSigner against the real SoftHSM2 module (dlopen) holding the
// demo card made by scripts/make-demo-card.sh at test time, plus an
// initialised token without certificates or keys. The signatures are checked
// with `openssl cms -verify` and read back with OpenSSL's CMS parser.
//
// A test that meets CKR_PIN_INCORRECT with the right PIN stops every later
// test of this program, so a card is never counted down.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>

#include <openssl/ecdsa.h>

#include "cms/CadesSignature.h"
#include "cms/HashAlgorithm.h"
#include "cms/VelorisClientSigner.h"
#include "infra/Logger.h"
#include "tests/cms/CmsInspection.h"
#include "tests/support/TestSupport.h"
#include "tests/token/TokenTestSupport.h"
#include "token/TrustedCertStore.h"

namespace {

namespace fs = std::filesystem;
using namespace Norvik::veloris::cms;
using Norvik::Bytes;
using Norvik::slCertificate;
using Norvik::TokenSlot;
using veloris::test::kDemoPin;
using veloris::test::kDemoToken;
using veloris::test::kSoftHsm;
using veloris::test::padded;
using veloris::test::readBytes;
using veloris::test::readText;
using veloris::test::ScriptedPinPrompt;
using veloris::test::TempDir;
using veloris::test::writeBytes;

// Label of the second token that SetUpTestSuite creates with softhsm2-util next to the demo card.
const std::string kBlankToken = "Leere Karte";  // initialised, no objects

// Shared across the whole program: once set by sign(), SetUp skips every later test, so no further
// logins reach the card.
bool pinIncorrectSeen = false;

// Loads a PEM certificate so tests can compare its der() with certificates found in a CMS.
slCertificate certificateFrom(const fs::path& pem) {
    slCertificate certificate;
    certificate.fromPem(readText(pem));
    return certificate;
}

// Builds one demo card per suite in SetUpTestSuite. Each test gets its own log and work folders
// and starts with an empty trusted store.
class DemoCardSigner : public ::testing::Test {
protected:
    // The card is made in a temporary folder, and the extra command adds the blank token. Any
    // error text is kept, and every test's SetUp reports it.
    static void SetUpTestSuite() {
        card_ = std::make_unique<TempDir>();
        setupError_ = veloris::test::makeDemoCard(
            card_->path(), {{"softhsm2-util", "--init-token", "--free", "--label", kBlankToken, "--so-pin", "12345678",
                             "--pin", kDemoPin}});
    }
    // Clears SOFTHSM2_CONF, the variable SoftHSM2 reads for its configuration file, then deletes
    // the card folder.
    static void TearDownTestSuite() {
        unsetenv("SOFTHSM2_CONF");
        card_.reset();
    }

    // The setup error is asserted before the skip check, so a broken card shows up as failures
    // rather than skips.
    void SetUp() override {
        ASSERT_TRUE(setupError_.empty()) << setupError_;
        if (pinIncorrectSeen)
            GTEST_SKIP() << "an earlier test met CKR_PIN_INCORRECT with the right PIN";
        // The store is reached through a static call. Releasing it keeps certificates added by an
        // earlier test out of this test's chain.
        Norvik::TrustedCertStore::release();
        // The log file lives in this test's logDir_, so glueLog sees only this test's lines.
        Norvik::Logger::instance().open((logDir_ / "velorisPdf.log").string(), false);
        Norvik::Logger::instance().enabled = true;
    }
    // Closes the log and empties the trusted store again, so the next test starts without this
    // test's certificates.
    void TearDown() override {
        Norvik::Logger::close();
        Norvik::TrustedCertStore::release();
    }

    static fs::path card() { return card_->path(); }

    // A signer on SoftHSM2 with the slots listed, answering PIN requests from
    // the script.
    std::unique_ptr<VelorisClientSigner> makeSigner(bool qualified, const Bytes& digest,
                                                    std::deque<std::optional<std::string>> pins) {
        // Slot 0 is only a starting value; tests choose the slot with setSlotIndex after GetSlots.
        // The only module listed is SoftHSM2.
        auto signer = std::make_unique<VelorisClientSigner>(0, qualified, digest, std::vector<std::string>{kSoftHsm});
        // The prompt is kept in prompt_ so tests can count and inspect the PIN requests it
        // answered.
        prompt_ = std::make_shared<ScriptedPinPrompt>(std::move(pins));
        signer->setPinPrompt(prompt_);
        // GetSlots fills slots_ in listing order, and slotOf searches the same vector, so its
        // indexes are the signer's slot indexes.
        EXPECT_TRUE(signer->GetSlots(slots_));
        return signer;
    }

    // Compares against padded(label) and returns the slot's position. It returns -1 when nothing
    // matches.
    int slotOf(const std::string& label) const {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].label == padded(label))
                return static_cast<int>(i);
        return -1;
    }

    // sign() with the demo PIN's outcome watched.
    static Signature sign(VelorisClientSigner& signer, bool rightPin = true) {
        // Only a refused right PIN sets the flag. Rows that send a wrong PIN on purpose pass
        // rightPin as false, so the suite does not stop.
        Signature signature = signer.sign();
        if (rightPin && signer.lastFailure() == SigningFailure::PinIncorrect) {
            pinIncorrectSeen = true;
            ADD_FAILURE() << "CKR_PIN_INCORRECT with the demo PIN: stopping the card tests";
        }
        return signature;
    }

    // The content whose SHA-256 is the digest that gets signed, standing in
    // for the signed byte ranges of a PDF.
    Bytes content(const std::string& text = "%PDF-1.7 byte ranges around the /Contents placeholder") {
        // content.bin becomes the detached content for openssl cms. The SHA-256 of the same bytes
        // is the digest the signer signs.
        const Bytes bytes(text.begin(), text.end());
        writeBytes(work_ / "content.bin", bytes);
        return *Norvik::computeDigest(bytes, Norvik::HashAlgorithm::SHA256, false);
    }

    // Writes the CMS to cms.der and runs openssl cms verify against content.bin, with the card's
    // CAs.pem as trust anchors.
    veloris::test::CommandResult verify(const Signature& signature) {
        writeBytes(work_ / "cms.der", signature.bytes());
        return veloris::test::opensslCmsVerify(work_ / "cms.der", work_ / "content.bin", card() / "CAs.pem");
    }

    // The glue's own lines of the log, in order.
    std::vector<std::string> glueLog() {
        // Closing the logger first puts its lines on disk before the file is read. Logging after
        // this needs the logger to be opened again.
        Norvik::Logger::close();
        std::vector<std::string> lines;
        std::istringstream log(readText(logDir_ / "velorisPdf.log"));
        for (std::string line; std::getline(log, line);) {
            // Keeps only lines with one of the two prefixes and cuts each at its prefix, so any
            // leading text is dropped.
            for (const char* prefix : {"CadesUtil: ", "LibVelorisPdf: "}) {
                const std::size_t at = line.find(prefix);
                if (at != std::string::npos)
                    lines.push_back(line.substr(at));
            }
        }
        return lines;
    }

    TempDir logDir_;
    TempDir work_;
    std::vector<TokenSlot> slots_;
    std::shared_ptr<ScriptedPinPrompt> prompt_;

private:
    // Card folder shared by every test of the suite, made in SetUpTestSuite and removed in
    // TearDownTestSuite.
    static inline std::unique_ptr<TempDir> card_;
    static inline std::string setupError_;
};

// One key under test: the display name, which certificate to choose, the file stem of that
// certificate under pki/, and the expected signature algorithm NID.
struct KeyRow {
    const char* name;
    bool qualified;
    const char* certificateLabel;
    int signatureAlgorithm;
};

// Lets gtest print a row by its name in messages instead of its raw bytes.
void PrintTo(const KeyRow& row, std::ostream* out) { *out << row.name; }

class DemoCardSignerKeys : public DemoCardSigner, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(DemoCardSignerKeys, SignatureVerifiesWithOpensslAndHasTheCadesLayout) {
    const KeyRow row = GetParam();
    const Bytes digest = content();
    // Exactly one PIN is scripted, matching the single login this test expects.
    auto signer = makeSigner(row.qualified, digest, {kDemoPin});
    signer->setSlotIndex(slotOf(kDemoToken));
    ASSERT_TRUE(signer->addTrustedCertificates((card() / "CAs.pem").string()));

    const Signature signature = sign(*signer);
    ASSERT_FALSE(signature == emptySignature()) << signingFailureNotice(signer->lastFailure());
    EXPECT_EQ(signer->lastFailure(), SigningFailure::None);
    // One login, in the signing session; reading the certificate asks nothing.
    ASSERT_EQ(prompt_->requests.size(), 1u);
    EXPECT_EQ(prompt_->requests[0].tokenLabel, kDemoToken);
    // The signing session must be closed once sign() returns.
    EXPECT_FALSE(signer->token().sessionOpen());

    const auto verification = verify(signature);
    EXPECT_TRUE(veloris::test::verified(verification)) << verification.err;
    // The same signature over other content is refused.
    writeBytes(work_ / "content.bin", Bytes{'x'});
    EXPECT_FALSE(veloris::test::verified(verify(signature)));

    const veloris::test::CmsView cms = veloris::test::inspectCms(signature.bytes());
    ASSERT_TRUE(cms.parsed);
    EXPECT_TRUE(cms.detached);
    // The CMS must hold root, then intermediate, then the signer's certificate exactly as stored
    // on the card.
    EXPECT_EQ(cms.certificates,
              (std::vector<Bytes>{certificateFrom(card() / "pki" / "root.pem").der(),
                                  certificateFrom(card() / "pki" / "intermediate.pem").der(),
                                  readBytes(card() / "pki" / (std::string(row.certificateLabel) + ".der"))}));
    EXPECT_EQ(cms.signerCount, 1);
    EXPECT_EQ(cms.digestAlgorithm, NID_sha256);
    EXPECT_EQ(cms.signatureAlgorithm, row.signatureAlgorithm);
    EXPECT_TRUE(cms.signatureParametersNull);
    // The signed attributes must be content type, message digest and signing-certificate-v2, in
    // that order.
    EXPECT_EQ(cms.signedAttributes, (std::vector<int>{NID_pkcs9_contentType, NID_pkcs9_messageDigest,
                                                      NID_id_smime_aa_signingCertificateV2}));
    EXPECT_EQ(cms.messageDigest, digest);
    if (row.qualified) {
        // The card's r || s arrives as a DER Ecdsa-Sig-Value that OpenSSL
        // re-encodes to the same octets.
        const unsigned char* cursor = cms.signatureValue.data();
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> value(
            d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(cms.signatureValue.size())), ECDSA_SIG_free);
        ASSERT_TRUE(value);
        unsigned char* encoded = nullptr;
        const int size = i2d_ECDSA_SIG(value.get(), &encoded);
        EXPECT_EQ(Bytes(encoded, encoded + size), cms.signatureValue);
        OPENSSL_free(encoded);
    } else {
        EXPECT_EQ(cms.signatureValue.size(), 256u);  // RSA-2048 PKCS #1 v1.5, as the card returned it
    }

    // The text forms carry the same octets.
    EXPECT_EQ(CadesSignature(signature.toBase64()), signature);
    EXPECT_EQ(signature.toHex().size(), 2 * signature.size());

    // The log must show getSignature and getCertChain, then one line per CA added to the chain:
    // the signing CA before the root.
    EXPECT_EQ(glueLog(), (std::vector<std::string>{
                             "CadesUtil: getSignature()",
                             "CadesUtil: getCertChain()",
                             "CadesUtil: add cert to chain Veloris Demo Signing CA",
                             "CadesUtil: add cert to chain Veloris Demo Root CA",
                         }));
}

// Runs the layout test once for the qualified EC key and once for the advanced RSA key. The lambda
// uses each row's name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Keys, DemoCardSignerKeys,
                         ::testing::Values(KeyRow{"QualifiedEc", true, "C.CH.SIG", NID_ecdsa_with_SHA256},
                                           KeyRow{"AdvancedRsa", false, "C.CH.EKEY", NID_rsaEncryption}),
                         [](const ::testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

TEST_F(DemoCardSigner, SignerListShowsCommonNameAndSerialOfTheChosenCertificate) {
    auto signer = makeSigner(true, content(), {});
    ASSERT_EQ(slots_.size(), 2u);  // the demo card and the blank token; SoftHSM2's spare slot is not listed
    // setQualified changes which certificate GetCertificate picks, so one signer serves both
    // rounds.
    for (const bool qualified : {true, false}) {
        SCOPED_TRACE(qualified);
        signer->setQualified(qualified);
        // The window's listing: one entry per slot, in slot order.
        std::vector<std::string> entries;
        for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
            // signerListEntry formats common name and serial. An empty certificate gives " ()",
            // the entry expected for the blank token.
            entries.push_back(signerListEntry(signer->GetCertificate(i)));
            EXPECT_EQ(signer->lastFailure(),
                      i == slotOf(kDemoToken) ? SigningFailure::None : SigningFailure::CertificateNotFound);
        }
        std::vector<std::string> expected(2, " ()");
        expected[static_cast<std::size_t>(slotOf(kDemoToken))] =
            qualified ? "Erika Mustermann (0x1001)" : "Erika Mustermann (0x1002)";
        EXPECT_EQ(entries, expected);
    }
    // The blank token has no certificate; a slot beyond the list has no card.
    EXPECT_TRUE(signer->GetCertificate(slotOf(kBlankToken)).empty());
    EXPECT_EQ(signer->lastFailure(), SigningFailure::CertificateNotFound);
    EXPECT_TRUE(signer->GetCertificate(static_cast<int>(slots_.size())).empty());
    EXPECT_EQ(signer->lastFailure(), SigningFailure::NoCard);
    EXPECT_TRUE(prompt_->requests.empty());  // certificates are read without a PIN

    // The blank token's lookup logs one line each time: two listings plus the lone call make
    // three. The out-of-range index then logs the OpenSession failure and a GetCertificate
    // failure.
    const std::vector<std::string> blankFailure = {"LibVelorisPdf: pkcs11.GetCertificate() returned false"};
    std::vector<std::string> expectedLog;
    for (int round = 0; round < 3; ++round)  // two listings and the blank token alone
        expectedLog.insert(expectedLog.end(), blankFailure.begin(), blankFailure.end());
    expectedLog.push_back("LibVelorisPdf: pkcs11.OpenSession() returned false");
    expectedLog.push_back("LibVelorisPdf: pkcs11.GetCertificate() returned false");
    EXPECT_EQ(glueLog(), expectedLog);
}

TEST_F(DemoCardSigner, ChainInTheSignatureComesFromTheTrustedStore) {
    struct Row {
        const char* what;
        std::string caFile;  // relative to the card folder
        bool loads;
        std::vector<std::string> chain;  // expected certificates before the signer's, root side first
    };
    // Rows differ only in the CA file. The CMS carries whatever of that store links to the
    // signer's certificate, followed by the signer's own.
    const Row rows[] = {
        {"root and intermediate", "CAs.pem", true, {"pki/root.pem", "pki/intermediate.pem"}},
        // A store without the root gives the partial chain.
        {"intermediate only", "pki/intermediate.pem", true, {"pki/intermediate.pem"}},
        // The root alone did not issue the signer: nothing to add.
        {"root only", "pki/root.pem", true, {}},
        // A missing CA file leaves the store empty; the signature still verifies
        // against a verifier that knows the CAs.
        {"missing CA file", "no-such-CAs.pem", false, {}},
    };
    const Bytes digest = content();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Released for each row because the store outlives the signers inside this one test.
        Norvik::TrustedCertStore::release();
        auto signer = makeSigner(true, digest, {kDemoPin});
        signer->setSlotIndex(slotOf(kDemoToken));
        // Only the missing file returns false, and signing goes on either way.
        EXPECT_EQ(signer->addTrustedCertificates((card() / row.caFile).string()), row.loads);
        const Signature signature = sign(*signer);
        ASSERT_FALSE(signature.empty()) << signingFailureNotice(signer->lastFailure());

        // Expected certificates: the row's chain files, root side first, then the signer's DER
        // from the card.
        std::vector<Bytes> expected;
        for (const std::string& file : row.chain)
            expected.push_back(certificateFrom(card() / file).der());
        expected.push_back(readBytes(card() / "pki" / "C.CH.SIG.der"));
        EXPECT_EQ(veloris::test::inspectCms(signature.bytes()).certificates, expected);
        const auto verification = verify(signature);
        EXPECT_TRUE(veloris::test::verified(verification)) << verification.err;
    }
}

TEST_F(DemoCardSigner, FailuresGiveTheEmptySignatureAndTheirLogLines) {
    struct Row {
        const char* what;
        std::string token;  // empty: a slot index beyond the list
        std::size_t digestSize;
        bool promptInstalled;
        std::deque<std::optional<std::string>> pins;  // nullopt: the person cancels
        SigningFailure failure;
        std::size_t pinRequests;
        std::vector<std::string> log;
    };
    // Log for failures that reach the signing step: certificate and chain were read, then
    // signString failed.
    const std::vector<std::string> signingFailed = {
        "CadesUtil: getSignature()", "CadesUtil: getCertChain()", "CadesUtil: pkcs11.signString() returned false",
        "CadesUtil: signData() returned no signature"};
    // The wrong PIN comes last: nothing is tried after a CKR_PIN_INCORRECT.
    const Row rows[] = {
        {"no certificate on the card", kBlankToken, 32, true, {}, SigningFailure::CertificateNotFound, 0,
         {"CadesUtil: getSignature()", "CadesUtil: pkcs11.GetCertificate() returned false",
          "CadesUtil: getCertificate() returned no certificate"}},
        {"slot not listed", "", 32, true, {}, SigningFailure::NoCard, 0,
         {"CadesUtil: getSignature()", "CadesUtil: pkcs11.OpenSession() returned false",
          "CadesUtil: getCertificate() returned no certificate"}},
        {"digest not SHA-256", kDemoToken, 31, true, {kDemoPin}, SigningFailure::InvalidDigest, 0,
         {"CadesUtil: getSignature()", "CadesUtil: digest is not a SHA-256 digest"}},
        {"nobody to ask for the PIN", kDemoToken, 32, false, {}, SigningFailure::NoPinPrompt, 0, signingFailed},
        {"PIN entry cancelled", kDemoToken, 32, true, {std::nullopt}, SigningFailure::Cancelled, 1, signingFailed},
        {"wrong PIN", kDemoToken, 32, true, {std::string("999999")}, SigningFailure::PinIncorrect, 1, signingFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Opened again in each row because glueLog closed the logger in the row before.
        Norvik::Logger::instance().open((logDir_ / "velorisPdf.log").string(), false);
        Norvik::Logger::instance().enabled = true;
        // Only the digest's size matters. The 31-octet row must fail as InvalidDigest without any
        // PIN request.
        auto signer = makeSigner(true, Bytes(row.digestSize, 0x5A), row.pins);
        if (!row.promptInstalled)
            signer->setPinPrompt(nullptr);
        // An empty token in the row selects slots_.size(), one past the last listed slot.
        signer->setSlotIndex(row.token.empty() ? static_cast<int>(slots_.size()) : slotOf(row.token));

        // rightPin is false so the deliberate wrong PIN does not set pinIncorrectSeen.
        const Signature signature = sign(*signer, false);
        EXPECT_TRUE(signature == emptySignature());
        EXPECT_EQ(signer->lastFailure(), row.failure) << signingFailureNotice(signer->lastFailure());
        // Every failure kind must have a non-empty notice text.
        EXPECT_FALSE(signingFailureNotice(row.failure).empty());
        EXPECT_EQ(prompt_->requests.size(), row.pinRequests);
        EXPECT_FALSE(signer->token().sessionOpen());  // a failed login is not left open
        EXPECT_EQ(glueLog(), row.log);
        // No PIN reaches the log.
        const std::string log = readText(logDir_ / "velorisPdf.log");
        EXPECT_EQ(log.find(kDemoPin), std::string::npos);
        EXPECT_EQ(log.find("999999"), std::string::npos);
    }
}

TEST_F(DemoCardSigner, ScopedSecondSignerLeavesTheModuleToTheFirst) {
    const Bytes digest = content();
    // first signs only after second is destroyed. So ending second must leave the shared module
    // usable for first.
    auto first = makeSigner(false, digest, {kDemoPin});
    first->setSlotIndex(slotOf(kDemoToken));
    {
        // The signing run's own signer shares the loaded module and lets go
        // of it when it ends.
        VelorisClientSigner second(slotOf(kDemoToken), false, digest, {kSoftHsm});
        EXPECT_EQ(second.token().modulePath(), kSoftHsm);
    }
    ASSERT_TRUE(first->addTrustedCertificates((card() / "CAs.pem").string()));
    const Signature signature = sign(*first);
    ASSERT_FALSE(signature.empty()) << signingFailureNotice(first->lastFailure());
    const auto verification = verify(signature);
    EXPECT_TRUE(veloris::test::verified(verification)) << verification.err;
}

// Runs outside the fixture with a module path that does not exist. Each step fails, sign() gives
// emptySignature with NoModule, and the log stops at OpenSession.
TEST(VelorisClientSigner, ModuleThatCannotBeLoadedFailsEveryStepWithItsLogLines) {
    TempDir logDir;
    Norvik::Logger::instance().open((logDir / "velorisPdf.log").string(), false);
    Norvik::Logger::instance().enabled = true;
    std::vector<std::string> messages;
    {
        // The signer is destroyed at the end of this scope, before the logger is closed and the
        // log read.
        VelorisClientSigner signer(0, true, Bytes(32, 1), {(logDir / "no-such-module.so").string()});
        std::vector<TokenSlot> slots;
        EXPECT_FALSE(signer.GetSlots(slots));
        EXPECT_TRUE(signer.sign() == emptySignature());
        EXPECT_EQ(signer.lastFailure(), SigningFailure::NoModule);
    }
    Norvik::Logger::close();
    std::istringstream log(readText(logDir / "velorisPdf.log"));
    // Same prefix filter as glueLog, applied without the fixture.
    for (std::string line; std::getline(log, line);)
        for (const char* prefix : {"CadesUtil: ", "LibVelorisPdf: "})
            if (const std::size_t at = line.find(prefix); at != std::string::npos)
                messages.push_back(line.substr(at));
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "LibVelorisPdf: pkcs11.init() returned false",
                            "LibVelorisPdf: pkcs11.GetSlots() returned false",
                            "CadesUtil: getSignature()",
                            "CadesUtil: pkcs11.OpenSession() returned false",
                            "CadesUtil: getCertificate() returned no certificate",
                        }));
}

}  // namespace
