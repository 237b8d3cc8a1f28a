// acPKCS11 against the real SoftHSM2 module, loaded with dlopen, holding a
// demo card made by scripts/make-demo-card.sh at test time, plus a second
// token whose key wants the PIN for every signature. Signatures are checked
// with the openssl command against the certificates.
//
// A test that meets CKR_PIN_INCORRECT with the right PIN stops every later
// test of this program, so a card is never counted down.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include "infra/Logger.h"
#include "tests/support/TestSupport.h"
#include "tests/token/TokenTestSupport.h"
#include "token/acPKCS11.h"

namespace {

namespace fs = std::filesystem;
using Norvik::acPKCS11;
using Norvik::PinPurpose;
using Norvik::TokenFailure;
using Norvik::TokenSlot;
using veloris::test::HookCapture;
using veloris::test::kDemoPin;
using veloris::test::kDemoToken;
using veloris::test::kSoftHsm;
using veloris::test::padded;
using veloris::test::run;
using veloris::test::ScriptedPinPrompt;
using veloris::test::TempDir;

const std::string kAlwaysAuthToken = "Always Auth";

bool pinIncorrectSeen = false;

struct Signed {
    bool ok = false;
    std::vector<std::uint8_t> value;
    int keyType = -1;
};

class DemoCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        card_ = std::make_unique<TempDir>();
        // A second token whose signature key wants the PIN for each use.
        setupError_ = veloris::test::makeDemoCard(card_->path(), {
            {"softhsm2-util", "--init-token", "--free", "--label", kAlwaysAuthToken, "--so-pin", "12345678", "--pin",
             kDemoPin},
            {"pkcs11-tool", "--module", kSoftHsm, "--token-label", kAlwaysAuthToken, "--login", "--pin", kDemoPin,
             "--keypairgen", "--key-type", "EC:prime256v1", "--id", "01", "--label", "SK.CH.SIG", "--always-auth"},
            {"pkcs11-tool", "--module", kSoftHsm, "--token-label", kAlwaysAuthToken, "--read-object", "--type",
             "pubkey", "--id", "01", "--output-file", (card_->path() / "always.pub.der").string()},
        });
    }
    static void TearDownTestSuite() {
        unsetenv("SOFTHSM2_CONF");
        card_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(setupError_.empty()) << setupError_;
        if (pinIncorrectSeen)
            GTEST_SKIP() << "an earlier test met CKR_PIN_INCORRECT with the right PIN";
    }

    static fs::path card() { return card_->path(); }

    static int slotIndexOf(const acPKCS11& token, const std::string& label) {
        for (std::size_t i = 0; i < token.slots().size(); ++i)
            if (token.slots()[i].label == padded(label))
                return static_cast<int>(i);
        return -1;
    }

    // A token with its slots listed and a session on the slot of the label.
    static std::unique_ptr<acPKCS11> openToken(const std::string& label) {
        auto token = std::make_unique<acPKCS11>(std::vector<std::string>{kSoftHsm});
        std::vector<TokenSlot> slots;
        EXPECT_TRUE(token->GetSlots(slots));
        EXPECT_TRUE(token->OpenSession(slotIndexOf(*token, label))) << label;
        return token;
    }

    // signString with the demo PIN's outcome watched.
    static Signed sign(acPKCS11& token, const std::string& data, bool qualified, bool rightPin = true) {
        Signed result;
        result.value.assign(5012, 0);
        std::size_t length = result.value.size();
        result.ok = token.signString(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                     result.value.data(), length, result.keyType, qualified);
        result.value.resize(result.ok ? length : 0);
        if (rightPin && token.lastFailure() == TokenFailure::PinIncorrect) {
            pinIncorrectSeen = true;
            ADD_FAILURE() << "CKR_PIN_INCORRECT with the demo PIN: stopping the card tests";
        }
        return result;
    }

    // Checks the signature over data with `openssl dgst -verify`. EC values
    // from the card are r || s and are DER-encoded first.
    static bool verifies(const fs::path& publicKey, const std::string& keyForm, const std::string& data,
                         std::vector<std::uint8_t> signature, bool ec) {
        if (ec) {
            const std::size_t half = signature.size() / 2;
            std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
            ECDSA_SIG_set0(sig.get(), BN_bin2bn(signature.data(), static_cast<int>(half), nullptr),
                           BN_bin2bn(signature.data() + half, static_cast<int>(half), nullptr));
            unsigned char* der = nullptr;
            const int size = i2d_ECDSA_SIG(sig.get(), &der);
            signature.assign(der, der + std::max(size, 0));
            OPENSSL_free(der);
        }
        TempDir dir;
        veloris::test::writeText(dir / "data", data);
        veloris::test::writeBytes(dir / "signature", signature);
        auto checked = run({"openssl", "dgst", "-sha256", "-keyform", keyForm, "-verify", publicKey.string(),
                            "-signature", (dir / "signature").string(), (dir / "data").string()});
        return checked.exitCode == 0 && checked.out.find("Verified OK") != std::string::npos;
    }

    // The public key of a certificate on the demo card, from its PEM file.
    static fs::path publicKeyOf(const std::string& certificateLabel) {
        const fs::path key = card() / (certificateLabel + ".pubkey.pem");
        auto extracted = run({"openssl", "x509", "-pubkey", "-noout", "-in",
                              (card() / "pki" / (certificateLabel + ".pem")).string()});
        veloris::test::writeText(key, extracted.out);
        return key;
    }

    HookCapture hooks;

private:
    static inline std::unique_ptr<TempDir> card_;
    static inline std::string setupError_;
};

TEST_F(DemoCard, ListsInitialisedTokensButNotTheSpareSlot) {
    acPKCS11 token({kSoftHsm});
    std::vector<TokenSlot> slots;
    ASSERT_TRUE(token.GetSlots(slots));
    std::vector<std::string> labels;
    for (const TokenSlot& slot : slots) {
        labels.push_back(slot.label);
        EXPECT_EQ(slot.serial.size(), 16u);
        EXPECT_NE(slot.serial, "0000000000000000");
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{padded(kAlwaysAuthToken), padded(kDemoToken)}));
    // SoftHSM2 reports a third slot with an uninitialised token: seen, not kept.
    int seen = 0;
    for (const std::string& text : hooks.debug())
        seen += text.rfind("token label: ", 0) == 0;
    EXPECT_EQ(seen, 3);
}

TEST_F(DemoCard, ReadsEitherCertificateByItsLabelWithoutAPin) {
    for (const bool qualified : {true, false}) {
        const std::string label = qualified ? "C.CH.SIG" : "C.CH.EKEY";
        SCOPED_TRACE(label);
        auto token = openToken(kDemoToken);
        auto prompt = std::make_shared<ScriptedPinPrompt>();
        token->setPinPrompt(prompt);
        hooks.clear();
        ASSERT_TRUE(token->GetCertificate(qualified));
        EXPECT_TRUE(hooks.hasDebug("Label: " + label));
        EXPECT_TRUE(hooks.hasDebug("PKCS11 Key Found"));
        EXPECT_EQ(token->certificateValue(), veloris::test::readBytes(card() / "pki" / (label + ".der")));
        const Norvik::slCertificate certificate = token->certificate();
        EXPECT_EQ(certificate.commonName(), "Erika Mustermann");
        EXPECT_EQ(certificate.subjectSerialNumber(), "PNODE-4711");
        EXPECT_TRUE(prompt->requests.empty());
        EXPECT_TRUE(token->CloseSession());
    }
}

TEST_F(DemoCard, SignaturesOfBothKeysVerifyAgainstTheirCertificates) {
    struct Row {
        bool qualified;
        const char* certificate;
        int keyType;
        std::size_t length;
    };
    const Row rows[] = {
        {true, "C.CH.SIG", Norvik::kKeyTypeEc, 64},       // ECDSA P-256: r || s
        {false, "C.CH.EKEY", Norvik::kKeyTypeRsa, 256},   // RSA-2048 PKCS #1 v1.5
    };
    const std::string data = "the DER of the signed attributes";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.certificate);
        auto token = openToken(kDemoToken);
        auto prompt = std::make_shared<ScriptedPinPrompt>(std::deque<std::optional<std::string>>{kDemoPin});
        token->setPinPrompt(prompt);
        const Signed first = sign(*token, data, row.qualified);
        ASSERT_TRUE(first.ok);
        EXPECT_EQ(first.keyType, row.keyType);
        EXPECT_EQ(first.value.size(), row.length);
        EXPECT_TRUE(verifies(publicKeyOf(row.certificate), "PEM", data, first.value, row.qualified));
        ASSERT_EQ(prompt->requests.size(), 1u);
        EXPECT_EQ(prompt->requests[0].tokenLabel, kDemoToken);
        EXPECT_EQ(prompt->requests[0].purpose, PinPurpose::Login);

        // The login lasts as long as the session: a second signature in it
        // asks nothing, a new session asks again.
        EXPECT_TRUE(sign(*token, data, row.qualified).ok);
        EXPECT_EQ(prompt->requests.size(), 1u);
        token->CloseSession();
        ASSERT_TRUE(token->OpenSession(slotIndexOf(*token, kDemoToken)));
        EXPECT_FALSE(sign(*token, data, row.qualified).ok);  // the script has no answer left: cancelled
        EXPECT_EQ(prompt->requests.size(), 2u);
        EXPECT_EQ(token->lastFailure(), TokenFailure::PinCancelled);
    }
}

TEST_F(DemoCard, PinEntryDecidesTheSignature) {
    struct Row {
        const char* what;
        std::optional<std::string> answer;  // nullopt: the person cancels
        bool ok;
        TokenFailure failure;
        const char* errorText;  // nullptr: none expected
    };
    // The wrong PIN comes last: no test tries after a CKR_PIN_INCORRECT.
    const Row rows[] = {
        {"right PIN", kDemoPin, true, TokenFailure::None, nullptr},
        {"cancelled", std::nullopt, false, TokenFailure::PinCancelled, "PKCS11 PIN-Eingabe abgebrochen"},
        {"wrong PIN", std::string("999999"), false, TokenFailure::PinIncorrect, "PKCS11 Proc_C_Login ERROR0xa0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto token = openToken(kDemoToken);
        auto prompt = std::make_shared<ScriptedPinPrompt>(std::deque<std::optional<std::string>>{row.answer});
        token->setPinPrompt(prompt);
        hooks.clear();
        const Signed result = sign(*token, "data", true, row.answer == kDemoPin);
        EXPECT_EQ(result.ok, row.ok);
        EXPECT_EQ(token->lastFailure(), row.failure);
        EXPECT_EQ(prompt->requests.size(), 1u);
        if (row.errorText != nullptr) {
            EXPECT_TRUE(hooks.hasError(row.errorText));
        }
        // The PIN never reaches the hooks.
        for (const auto* texts : {&hooks.debug(), &hooks.errors()})
            for (const std::string& text : *texts)
                EXPECT_EQ(text.find(row.answer.value_or("\x01")), std::string::npos) << text;
    }
}

TEST_F(DemoCard, OperationsNeedAnOpenSessionOnAListedSlot) {
    acPKCS11 token({kSoftHsm});
    std::vector<TokenSlot> slots;
    ASSERT_TRUE(token.GetSlots(slots));
    for (int index : {-1, static_cast<int>(slots.size())}) {
        SCOPED_TRACE(index);
        hooks.clear();
        EXPECT_FALSE(token.OpenSession(index));
        EXPECT_TRUE(hooks.hasError("PKCS11 slotListIndex out of range"));
    }
    auto expectNoSession = [&](const char* when) {
        SCOPED_TRACE(when);
        hooks.clear();
        EXPECT_FALSE(token.GetCertificate(true));
        EXPECT_FALSE(sign(token, "data", true).ok);
        EXPECT_EQ(hooks.errors(), (std::vector<std::string>{"PKCS11 Session nicht offen", "PKCS11 Session nicht offen"}));
        EXPECT_EQ(token.lastFailure(), TokenFailure::NoSession);
    };
    expectNoSession("never opened");
    ASSERT_TRUE(token.OpenSession(slotIndexOf(token, kDemoToken)));
    EXPECT_TRUE(token.GetCertificate(true));
    EXPECT_TRUE(token.CloseSession());
    EXPECT_EQ(token.currentSlotIndex(), -1);
    expectNoSession("after CloseSession");
}

TEST_F(DemoCard, SecondObjectUsesTheLoadedModule) {
    TempDir logDir;
    Norvik::Logger::instance().open((logDir / "velorisPdf.log").string(), false);
    Norvik::Logger::instance().enabled = true;
    {
        acPKCS11 first({kSoftHsm});
        EXPECT_TRUE(hooks.hasDebug("PKCS11 INIT"));
        EXPECT_TRUE(hooks.hasDebug("m_Manufacturer: SoftHSM                         "));
        hooks.clear();
        acPKCS11 second;  // would look for the default module, but one is loaded
        EXPECT_TRUE(second.init());
        EXPECT_TRUE(hooks.debug().empty());
        EXPECT_EQ(second.modulePath(), kSoftHsm);
        EXPECT_TRUE(second.destroy());
        EXPECT_TRUE(hooks.hasDebug("PKCS11 Destroy"));
        EXPECT_TRUE(acPKCS11::initialised());

        std::vector<TokenSlot> slots;
        EXPECT_TRUE(first.GetSlots(slots));
        EXPECT_TRUE(first.destroy());
        EXPECT_FALSE(acPKCS11::initialised());
    }
    Norvik::Logger::close();
    const std::string log = veloris::test::readText(logDir / "velorisPdf.log");
    EXPECT_NE(log.find("PKCS11 module loaded: " + kSoftHsm), std::string::npos) << log;
}

TEST_F(DemoCard, KeyThatWantsThePinForEachUseIsAskedAgainAfterSignInit) {
    // The second answer is for the context-specific login of the key itself.
    {
        auto token = openToken(kAlwaysAuthToken);
        auto prompt = std::make_shared<ScriptedPinPrompt>(std::deque<std::optional<std::string>>{kDemoPin, kDemoPin});
        token->setPinPrompt(prompt);
        const std::string data = "qualified";
        const Signed result = sign(*token, data, true);
        ASSERT_TRUE(result.ok) << static_cast<int>(token->lastFailure()) << " " << token->lastReturnValue();
        ASSERT_EQ(prompt->requests.size(), 2u);
        EXPECT_EQ(prompt->requests[0].purpose, PinPurpose::Login);
        EXPECT_EQ(prompt->requests[1].purpose, PinPurpose::SignatureKey);
        EXPECT_TRUE(verifies(card() / "always.pub.der", "DER", data, result.value, true));

        // The next signature in the same, still logged-in session asks once: for the key.
        prompt->add(kDemoPin);
        EXPECT_TRUE(sign(*token, data, true).ok);
        EXPECT_EQ(prompt->requests.size(), 3u);
        EXPECT_EQ(prompt->requests[2].purpose, PinPurpose::SignatureKey);
    }
    // Cancelling the key's own PIN entry fails the signature.
    auto token = openToken(kAlwaysAuthToken);
    auto prompt = std::make_shared<ScriptedPinPrompt>(std::deque<std::optional<std::string>>{kDemoPin, std::nullopt});
    token->setPinPrompt(prompt);
    EXPECT_FALSE(sign(*token, "data", true).ok);
    EXPECT_EQ(token->lastFailure(), TokenFailure::PinCancelled);
    // OpenSession closes the failed session, and the card's login with it: the
    // next try asks for both PINs again.
    prompt->add(kDemoPin);
    prompt->add(kDemoPin);
    ASSERT_TRUE(token->OpenSession(token->currentSlotIndex()));
    EXPECT_TRUE(sign(*token, "data", true).ok);
    EXPECT_EQ(prompt->requests.size(), 4u);
}

// A batch keeps the session from one signature to the next, each opened and
// closed as a single signature does: one login for all, the key that wants
// its PIN for every use still asks each time, and ending the keeping logs out.
TEST_F(DemoCard, KeptSessionNeedsOneLoginForManySignatures) {
    struct Row {
        std::string token;
        std::vector<PinPurpose> asked;  // for three signatures
    };
    const Row rows[] = {
        {kDemoToken, {PinPurpose::Login}},
        {kAlwaysAuthToken,
         {PinPurpose::Login, PinPurpose::SignatureKey, PinPurpose::SignatureKey, PinPurpose::SignatureKey}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        auto token = openToken(row.token);
        const int slot = token->currentSlotIndex();
        auto prompt = std::make_shared<ScriptedPinPrompt>(std::deque<std::optional<std::string>>(6, kDemoPin));
        token->setPinPrompt(prompt);
        token->keepSessionOpen(true);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(token->OpenSession(slot));
            EXPECT_TRUE(sign(*token, "document " + std::to_string(i), true).ok);
            EXPECT_TRUE(token->CloseSession());
        }
        std::vector<PinPurpose> asked;
        for (const Norvik::PinRequest& request : prompt->requests) asked.push_back(request.purpose);
        EXPECT_EQ(asked, row.asked);

        token->keepSessionOpen(false);  // logs out and closes
        EXPECT_FALSE(token->sessionOpen());
        ASSERT_TRUE(token->OpenSession(slot));
        prompt->requests.clear();
        EXPECT_TRUE(sign(*token, "after the batch", true).ok);
        ASSERT_FALSE(prompt->requests.empty());
        EXPECT_EQ(prompt->requests.front().purpose, PinPurpose::Login) << "the login ended with the batch";
    }
}

}  // namespace
