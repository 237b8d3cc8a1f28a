// acPKCS11 against our own test module (testmodule/TestModule.cpp): the
// situations a software token cannot produce. The module's C_Sign returns the
// data it was asked to sign, so the tests see exactly what the card received.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/TestSupport.h"
#include "tests/token/TokenTestSupport.h"
#include "token/acPKCS11.h"

namespace {

using Norvik::acPKCS11;
using Norvik::PinPurpose;
using Norvik::PinState;
using Norvik::TokenFailure;
using Norvik::TokenSlot;
using veloris::test::HookCapture;
using veloris::test::ScopedEnv;
using veloris::test::ScriptedPinPrompt;
using veloris::test::TempDir;

const std::string kModule = VELORIS_TESTP11_PATH;

// Keeps the test module loaded for the whole test so its counters stay
// readable after acPKCS11 has let go of it.
class TestModule : public ::testing::Test {
protected:
    void SetUpScenario(const std::string& scenario) {
        scenario_.reset();  // restore first, so the new one remembers the true old value
        scenario_ = std::make_unique<ScopedEnv>("VELORIS_TESTP11_SCENARIO", scenario);
    }
    void SetUp() override {
        ASSERT_FALSE(acPKCS11::initialised()) << "an earlier test left a module loaded";
        handle_ = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        initializeCalls_ = reinterpret_cast<int (*)()>(dlsym(handle_, "veloris_testp11_initialize_calls"));
        finalizeCalls_ = reinterpret_cast<int (*)()>(dlsym(handle_, "veloris_testp11_finalize_calls"));
        ASSERT_NE(initializeCalls_, nullptr);
        ASSERT_NE(finalizeCalls_, nullptr);
    }
    void TearDown() override {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    int initializeCalls() const { return initializeCalls_(); }
    int finalizeCalls() const { return finalizeCalls_(); }

    // A token with its slots listed and a session on the first one.
    std::unique_ptr<acPKCS11> openFirstSlot() {
        auto token = std::make_unique<acPKCS11>(std::vector<std::string>{kModule});
        std::vector<TokenSlot> slots;
        EXPECT_TRUE(token->GetSlots(slots));
        EXPECT_FALSE(slots.empty());
        EXPECT_TRUE(token->OpenSession(0));
        return token;
    }

    HookCapture hooks;

private:
    std::unique_ptr<ScopedEnv> scenario_;
    void* handle_ = nullptr;
    int (*initializeCalls_)() = nullptr;
    int (*finalizeCalls_)() = nullptr;
};

struct SignOutcome {
    bool ok = false;
    std::vector<std::uint8_t> signature;
    int keyType = -1;
};

SignOutcome sign(acPKCS11& token, const std::string& data, bool qualified, std::size_t capacity = 512) {
    SignOutcome outcome;
    outcome.signature.assign(capacity, 0);
    std::size_t length = capacity;
    outcome.ok = token.signString(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                  outcome.signature.data(), length, outcome.keyType, qualified);
    outcome.signature.resize(outcome.ok ? length : 0);
    return outcome;
}

TEST_F(TestModule, ConsidersOnlyTheFirst128Slots) {
    SetUpScenario("manyslots");  // 200 removable slots, ids 1000..1199
    acPKCS11 token({kModule});
    std::vector<TokenSlot> slots;
    ASSERT_TRUE(token.GetSlots(slots));
    ASSERT_EQ(slots.size(), 128u);
    EXPECT_EQ(slots.front().slotId, 1000u);
    EXPECT_EQ(slots.back().slotId, 1127u);
    EXPECT_EQ(slots.back().serial, "0000000000000128");
    EXPECT_EQ(slots.front().label.size(), 32u);  // trailing blanks kept
    EXPECT_EQ(token.slots().size(), 128u);
}

TEST_F(TestModule, KeepsOnlyRemovableInitialisedTokensWithASerial) {
    // Slots 1 and 6 are usable; 2 is not removable, 3 has the zero serial,
    // 4 holds an uninitialised token, 5 fails C_GetTokenInfo.
    SetUpScenario("filters");
    acPKCS11 token({kModule});
    std::vector<TokenSlot> slots;
    ASSERT_TRUE(token.GetSlots(slots));
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].slotId, 1u);
    EXPECT_EQ(slots[1].slotId, 6u);
    EXPECT_TRUE(hooks.hasError("PKCS11 Proc_C_GetTokenInfo ERROR (continue)0x30"));
    EXPECT_TRUE(hooks.hasDebug("token serial: 0000000000000000"));

    // Indices address the records: -1 and n are out of range.
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        hooks.clear();
        EXPECT_FALSE(token.OpenSession(index));
        EXPECT_TRUE(hooks.hasError("PKCS11 slotListIndex out of range"));
        EXPECT_EQ(token.lastFailure(), TokenFailure::BadRequest);
    }
    EXPECT_TRUE(token.OpenSession(1));
    EXPECT_EQ(token.currentSlotIndex(), 1);
}

TEST_F(TestModule, SignsTheDigestInfoWithRsaAndTheBareDigestWithEc) {
    SetUpScenario("keys");
    auto token = openFirstSlot();
    const std::string data = "signed attributes";
    TempDir dir;
    veloris::test::writeText(dir / "data", data);
    const auto digest = veloris::test::run({"openssl", "dgst", "-sha256", "-binary", (dir / "data").string()});
    ASSERT_EQ(digest.exitCode, 0);
    const std::vector<std::uint8_t> expectedDigest(digest.out.begin(), digest.out.end());

    const SignOutcome rsa = sign(*token, data, false);
    ASSERT_TRUE(rsa.ok);
    EXPECT_EQ(rsa.keyType, Norvik::kKeyTypeRsa);
    ASSERT_EQ(rsa.signature.size(), 51u);
    EXPECT_TRUE(std::equal(expectedDigest.begin(), expectedDigest.end(), rsa.signature.begin() + 19));
    veloris::test::writeBytes(dir / "digestinfo", rsa.signature);
    const auto parsed = veloris::test::run({"openssl", "asn1parse", "-inform", "DER", "-in", (dir / "digestinfo").string()});
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_NE(parsed.out.find(":sha256"), std::string::npos) << parsed.out;

    // The EC key is labelled "SK.CH.SIG.2025": found by its prefix.
    const SignOutcome ec = sign(*token, data, true);
    ASSERT_TRUE(ec.ok);
    EXPECT_EQ(ec.keyType, Norvik::kKeyTypeEc);
    EXPECT_EQ(ec.signature, expectedDigest);

    // A buffer too small for the result fails instead of overflowing.
    EXPECT_FALSE(sign(*token, data, false, 50).ok);
    EXPECT_TRUE(hooks.hasError("PKCS11 Proc_C_Sign ERROR0x150"));
}

TEST_F(TestModule, SkipsACertificateLargerThanItsBuffer) {
    SetUpScenario("keys");  // "C.CH.SIG" has a 6000-octet value
    auto token = openFirstSlot();
    EXPECT_FALSE(token->GetCertificate(true));
    EXPECT_TRUE(hooks.hasDebug("Objects Found Final Fertig"));
    EXPECT_TRUE(hooks.hasDebug("Key not found !!!"));
    EXPECT_TRUE(token->certificateValue().empty());
}

TEST_F(TestModule, KeySearchLooksAtTenKeysAndKnownKeyTypesOnly) {
    struct Row {
        const char* scenario;
        const char* text;
        bool error;
    };
    const Row rows[] = {
        // "SK.CH.SIG" is the eleventh private key: never examined.
        {"elevenkeys", "PKCS11 Key NOT Found", false},
        // A key type other than RSA or EC has no mechanism.
        {"dsakey", "PKCS11 Unbekannter Signaturalgorihtmus", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        SetUpScenario(row.scenario);
        auto token = openFirstSlot();
        hooks.clear();
        EXPECT_FALSE(sign(*token, "data", true).ok);
        EXPECT_TRUE(row.error ? hooks.hasError(row.text) : hooks.hasDebug(row.text));
        token->destroy();
    }
}

TEST_F(TestModule, CancelledSigningFailsWithTheModulesReturnValue) {
    SetUpScenario("cancel");  // no login required: the module asks by itself in C_Sign
    auto token = openFirstSlot();
    auto prompt = std::make_shared<ScriptedPinPrompt>();
    token->setPinPrompt(prompt);
    EXPECT_FALSE(sign(*token, "data", true).ok);
    EXPECT_TRUE(hooks.hasDebug("PKCS11 Anzeige: Bitte PIN eingeben"));
    EXPECT_TRUE(hooks.hasError("PKCS11 Proc_C_Sign ERROR0x50"));
    EXPECT_EQ(token->lastFailure(), TokenFailure::Cancelled);
    EXPECT_EQ(token->lastReturnValue(), 0x50u);
    EXPECT_TRUE(prompt->requests.empty());
}

TEST_F(TestModule, WarnsBeforeEachTryAndStopsAskingOnceThePinIsLocked) {
    SetUpScenario("lockingpin");  // PIN 4711, three tries
    auto token = openFirstSlot();
    auto prompt = std::make_shared<ScriptedPinPrompt>();
    token->setPinPrompt(prompt);

    struct Try {
        PinState stateShown;
        TokenFailure result;
    };
    const Try tries[] = {
        {PinState::Normal, TokenFailure::PinIncorrect},
        {PinState::CountLow, TokenFailure::PinIncorrect},
        {PinState::FinalTry, TokenFailure::PinLocked},  // the third wrong PIN locks
    };
    for (const Try& t : tries) {
        SCOPED_TRACE(static_cast<int>(t.stateShown));
        prompt->add("0000");
        const std::size_t asked = prompt->requests.size();
        EXPECT_FALSE(sign(*token, "data", true).ok);
        ASSERT_EQ(prompt->requests.size(), asked + 1);  // one try per signature, no retry loop
        const Norvik::PinRequest& request = prompt->requests.back();
        EXPECT_EQ(request.state, t.stateShown);
        EXPECT_EQ(request.notice, Norvik::pinStateNotice(t.stateShown));
        EXPECT_EQ(request.notice.empty(), t.stateShown == PinState::Normal);
        EXPECT_EQ(request.purpose, PinPurpose::Login);
        EXPECT_EQ(request.tokenLabel, "Test Card 1");
        EXPECT_EQ(token->lastFailure(), t.result);
    }

    // Locked: the person is told, nobody is asked, the right PIN cannot help.
    prompt->add("4711");
    EXPECT_FALSE(sign(*token, "data", true).ok);
    EXPECT_EQ(prompt->requests.size(), 3u);
    ASSERT_EQ(prompt->lockedNotices.size(), 1u);
    EXPECT_EQ(prompt->lockedNotices[0].state, PinState::Locked);
    EXPECT_FALSE(prompt->lockedNotices[0].notice.empty());
    EXPECT_EQ(token->lastFailure(), TokenFailure::PinLocked);
}

TEST_F(TestModule, PinPadReaderLogsInWithoutAskingTheHost) {
    SetUpScenario("pinpad");
    auto token = openFirstSlot();  // no PinPrompt installed at all
    EXPECT_TRUE(sign(*token, "data", true).ok);
    EXPECT_TRUE(hooks.hasDebug("PKCS11 Anzeige: Bitte PIN am Kartenleser eingeben"));
}

TEST_F(TestModule, LoginWithoutPinPromptFails) {
    SetUpScenario("lockingpin");
    auto token = openFirstSlot();
    EXPECT_FALSE(sign(*token, "data", true).ok);
    EXPECT_EQ(token->lastFailure(), TokenFailure::NoPinPrompt);
}

TEST_F(TestModule, ModuleIsInitialisedOnceAndFinalisedWhenTheLastUserLetsGo) {
    SetUpScenario("filters");
    const int initialisedBefore = initializeCalls();
    const int finalisedBefore = finalizeCalls();
    {
        acPKCS11 first({kModule});
        EXPECT_TRUE(hooks.hasDebug("PKCS11 LoadLibrary"));
        EXPECT_TRUE(hooks.hasDebug("m_Description: Veloris test module             "));
        EXPECT_TRUE(hooks.hasDebug("m_Version: 1.7"));
        hooks.clear();
        acPKCS11 second({"/no/such/module.so"});  // shares the loaded module, loads nothing
        EXPECT_TRUE(second.init());
        EXPECT_FALSE(hooks.hasDebug("PKCS11 LoadLibrary"));
        EXPECT_EQ(second.modulePath(), kModule);
        EXPECT_EQ(initializeCalls(), initialisedBefore + 1);

        // The first object's destroy must not pull the module away from the second.
        EXPECT_TRUE(first.destroy());
        EXPECT_EQ(finalizeCalls(), finalisedBefore);
        std::vector<TokenSlot> slots;
        EXPECT_TRUE(second.GetSlots(slots));
        EXPECT_EQ(slots.size(), 2u);
        EXPECT_FALSE(first.GetSlots(slots));
        EXPECT_EQ(first.lastFailure(), TokenFailure::NotLoaded);
    }
    EXPECT_EQ(finalizeCalls(), finalisedBefore + 1);
    EXPECT_FALSE(acPKCS11::initialised());
}

TEST_F(TestModule, MissingModuleOrEntryPointsFailWithoutCrashing) {
    {
        acPKCS11 token({"/no/such/module.so", "libno-such-module.so"});
        EXPECT_TRUE(hooks.hasError("PKCS11 LoadLibrary ERROR"));
        EXPECT_FALSE(token.init());
        std::vector<TokenSlot> slots;
        EXPECT_FALSE(token.GetSlots(slots));
        EXPECT_FALSE(token.OpenSession(0));
        EXPECT_FALSE(acPKCS11::initialised());
    }
    // The second candidate is taken when the first cannot be loaded.
    SetUpScenario("sparse");  // a module that has only C_Initialize, C_Finalize and C_GetInfo
    acPKCS11 token({"/no/such/module.so", kModule});
    ASSERT_EQ(token.modulePath(), kModule);
    std::vector<TokenSlot> slots;
    EXPECT_FALSE(token.GetSlots(slots));
    EXPECT_TRUE(hooks.hasError("PKCS11 Proc_C_GetSlotList ERROR0x54"));
}

TEST_F(TestModule, ArgumentChecksComeInTheirOrder) {
    SetUpScenario("keys");
    auto token = openFirstSlot();
    std::uint8_t buffer[256];
    const std::uint8_t data[] = {1, 2, 3};
    int keyType = -1;
    struct Row {
        const char* text;
        const std::uint8_t* input;
        std::size_t size;
        std::uint8_t* output;
    };
    const Row rows[] = {
        {"PKCS11 insize == 0", nullptr, 0, nullptr},
        {"PKCS11 input == NULL", nullptr, 3, buffer},
        {"PKCS11 output == NULL", data, 3, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        hooks.clear();
        std::size_t length = sizeof buffer;
        EXPECT_FALSE(token->signString(row.input, row.size, row.output, length, keyType, true));
        EXPECT_EQ(hooks.errors(), std::vector<std::string>{row.text});
    }
}

// The window lists the card on one thread while it signs on another (and a
// listing abandoned after its timeout may come back at any time). The test
// module, like a module initialised without locking arguments may, keeps
// its state unguarded: it sees two callers at once as a search already
// active, a lost session or a torn map, unless the module's lock lets one
// card operation through at a time. Loading and finalising are serialised
// too: a module is never initialised while another thread finalises it.
TEST_F(TestModule, ThreadsWithATokenEachTakeTurnsOnTheOneModule) {
    SetUpScenario("keys");
    struct Case {
        const char* what;
        bool moduleHeldThroughout;
    };
    const Case cases[] = {
        // Listings and signatures on a module that stays loaded.
        {"shared module", true},
        // Each thread's token loads and finalises the module again and again.
        {"loaded and finalised by the threads", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<acPKCS11> holder;
        if (c.moduleHeldThroughout) holder = std::make_unique<acPKCS11>(std::vector<std::string>{kModule});
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&failures, t] {
                for (int round = 0; round < 200; ++round) {
                    acPKCS11 token({kModule});
                    std::vector<TokenSlot> slots;
                    const bool listed = token.GetSlots(slots) && slots.size() == 1;
                    const bool opened = listed && token.OpenSession(0);
                    const bool signedOk = opened && sign(token, "round " + std::to_string(round), t % 2 == 0).ok;
                    if (!signedOk) ++failures;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failures, 0);
        holder.reset();
        EXPECT_FALSE(acPKCS11::initialised());
        EXPECT_EQ(initializeCalls(), finalizeCalls()) << "every initialisation finalised once";
    }
}

// A call into the module that hangs (a reader that stopped answering) keeps
// the module's lock. Another thread's card operation waits for it no longer
// than the card wait limit and then fails, instead of hanging as well (or
// calling into the module at the same time); once the hanging call
// returns, it ends normally.
TEST_F(TestModule, BehindACallThatHangsAnotherThreadGivesUpAfterTheWaitLimit) {
    struct Case {
        const char* what;
        const char* stall;
        TokenFailure failure;
    };
    const Case cases[] = {
        // The first thread's load hangs in C_Initialize: the second cannot load.
        {"load hangs", "C_Initialize", TokenFailure::NotLoaded},
        // The first thread's slot listing hangs: the second cannot list.
        {"card call hangs", "C_GetSlotList", TokenFailure::ModuleError},
    };
    SetUpScenario("keys");
    TempDir dir;
    const std::string gate = (dir / "gate").string();
    ScopedEnv gateVariable("VELORIS_TESTP11_GATE", gate);
    ScopedEnv limit("VELORIS_CARD_TIMEOUT_MS", "300");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv stall("VELORIS_TESTP11_STALL", c.stall);
        veloris::test::writeText(gate, "closed");
        std::atomic<bool> firstListed{false};
        std::thread first([&firstListed] {
            acPKCS11 token({kModule});
            std::vector<TokenSlot> slots;
            firstListed = token.GetSlots(slots) && slots.size() == 1;
        });
        ASSERT_TRUE(veloris::test::waitUntil([&] { return std::filesystem::exists(gate + ".waiting"); }));

        hooks.clear();
        acPKCS11 second({kModule});
        std::vector<TokenSlot> slots;
        EXPECT_FALSE(second.GetSlots(slots));
        EXPECT_EQ(second.lastFailure(), c.failure);
        if (c.failure == TokenFailure::NotLoaded) {
            ASSERT_EQ(second.moduleLoadFailures().size(), 1u);
            EXPECT_EQ(second.moduleLoadFailures()[0].reason, "an earlier call into the module does not return");
        } else {
            EXPECT_TRUE(hooks.hasError("PKCS11 module busy: an earlier call into it does not return"));
        }

        std::filesystem::remove(gate);
        std::filesystem::remove(gate + ".waiting");
        first.join();
        EXPECT_TRUE(firstListed);
        if (c.failure == TokenFailure::ModuleError) {
            EXPECT_TRUE(second.GetSlots(slots)) << "the module answers again";
        }
    }
}

}  // namespace
