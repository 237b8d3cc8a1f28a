// Reading the card's signers off the GUI thread: the demo card's signer as
// veloris-sign lists it; a module that never answers abandoned after the
// limit while the GUI thread kept serving its events; and a module that
// answers only after the program has shut down, whose job then reaches
// neither the log nor the wait that gave up on it.

#include <gtest/gtest.h>

#include <wx/app.h>

#include <atomic>
#include <chrono>

#include "app/SignerListing.h"
#include "infra/Logger.h"
#include "tests/app/AppTestSupport.h"
#include "token/TokenDiagnostics.h"

namespace {

namespace fs = std::filesystem;
using namespace Norvik::veloris::app;
using namespace std::chrono_literals;
using veloris::test::ScopedEnv;

fs::path silentModule() { return veloris::test::binaryDir() / "tests/libveloris_silentp11.so"; }

class SignerListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!veloris::test::app::startToolkit()) GTEST_SKIP() << "needs a display (scripts/run-tests.sh runs under xvfb-run)";
    }
};

TEST_F(SignerListingTest, listsTheDemoCardsSignerWithItsSerial) {
    ASSERT_TRUE(veloris::test::app::demoCardError().empty()) << veloris::test::app::demoCardError();
    const SignerList list = listSigners(Norvik::Settings{}, veloris::test::kSoftHsm, true, 60s);
    EXPECT_FALSE(list.timedOut);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_TRUE(list.entries[0].starts_with("Erika Mustermann (0x")) << list.entries[0];
    EXPECT_EQ(list.names, std::vector<std::string>{"Erika Mustermann"});
    EXPECT_EQ(cardReadsRunning(), 0);
}

TEST_F(SignerListingTest, aModuleThatNeverAnswersIsAbandonedWhileTheGuiThreadServesItsEvents) {
    bool served = false;
    wxTheApp->CallAfter([&served] { served = true; });
    const SignerList list = listSigners(Norvik::Settings{}, silentModule().string(), true, 300ms);
    EXPECT_TRUE(list.timedOut);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_TRUE(served) << "the waiting GUI thread kept processing its events";
}

TEST_F(SignerListingTest, aModuleThatCannotBeLoadedGivesAnEmptyListAtOnce) {
    const SignerList list = listSigners(Norvik::Settings{}, "/nonexistent/module.so", true, 60s);
    EXPECT_FALSE(list.timedOut);
    EXPECT_TRUE(list.entries.empty());
}

// The read is abandoned, the program shuts down (the log is closed), and
// only then the module answers: the job goes on (its card failure reaches
// the token hook) but writes nothing into the closed log and hands its list
// to nobody.
TEST_F(SignerListingTest, aReadThatWakesAfterShutdownWritesNothing) {
    veloris::test::TempDir dir;
    const fs::path gate = dir / "gate";
    veloris::test::writeText(gate, "closed");
    ScopedEnv gateVariable("VELORIS_SILENTP11_GATE", gate.string());
    const fs::path logFile = dir / "velorisPdf.log";
    Norvik::Logger::instance().open(logFile.string(), false);
    Norvik::Logger::instance().enabled = true;
    static std::atomic<int> lateCardTexts{0};
    lateCardTexts = 0;
    Norvik::setTokenErrorHook([](const char*) { ++lateCardTexts; });

    const SignerList list = listSigners(Norvik::Settings{}, silentModule().string(), true, 300ms);
    EXPECT_TRUE(list.timedOut);
    ASSERT_TRUE(veloris::test::waitUntil([&] { return fs::exists(dir / "gate.waiting"); }));
    EXPECT_EQ(cardReadsRunning(), 1);
    Norvik::Logger::close();
    const std::string logAtShutdown = veloris::test::readText(logFile);
    EXPECT_NE(logAtShutdown.find("ERROR velorisPdf: The card did not answer in time. Signer list left empty"),
              std::string::npos)
        << logAtShutdown;

    fs::remove(gate);
    ASSERT_TRUE(veloris::test::waitUntil([] { return cardReadsRunning() == 0; }));
    Norvik::setTokenErrorHook(nullptr);
    EXPECT_GT(lateCardTexts, 0) << "the job woke and went on";
    EXPECT_EQ(veloris::test::readText(logFile), logAtShutdown);
    wxTheApp->ProcessPendingEvents();  // nothing was queued for the wait that gave up
}

TEST(SignerListingLimit, theLimitComesFromTheEnvironmentWhenItIsANumber) {
    struct Case {
        const char* what;
        std::optional<std::string> value;
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        // Not set: a minute.
        {"unset", std::nullopt, 60s},
        // A positive number of milliseconds.
        {"set", "2500", 2500ms},
        // Not a number, zero, or trailing text: the default.
        {"text", "soon", 60s},
        {"zero", "0", 60s},
        {"trailing", "10s", 60s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv limit("VELORIS_CARD_TIMEOUT_MS", c.value);
        EXPECT_EQ(cardReadLimit(), c.limit);
    }
}

}  // namespace
