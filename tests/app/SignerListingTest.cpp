// Reading the card's signers off the GUI thread, through the signing
// library's listing: the demo card's signer as veloris-sign lists it, and a module that never answers abandoned after the
// limit instead of hanging the window, which kept being served meanwhile.

#include <gtest/gtest.h>

#include <chrono>

#include "app/SignerListing.h"
#include "tests/app/AppTestSupport.h"

namespace {

using namespace Norvik::veloris::app;
using namespace std::chrono_literals;

TEST(SignerListing, listsTheDemoCardsSignerWithItsSerial) {
    ASSERT_TRUE(veloris::test::app::demoCardError().empty()) << veloris::test::app::demoCardError();
    const SignerList list = listSigners(Norvik::Settings{}, veloris::test::kSoftHsm, true, 60s, {});
    EXPECT_FALSE(list.timedOut);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_TRUE(list.entries[0].starts_with("Erika Mustermann (0x")) << list.entries[0];
    EXPECT_EQ(list.names, std::vector<std::string>{"Erika Mustermann"});
}

TEST(SignerListing, aModuleThatNeverAnswersIsAbandonedAndTheCallerKeptServed) {
    const std::string silent = (veloris::test::binaryDir() / "tests/libveloris_silentp11.so").string();
    int servings = 0;
    const SignerList list = listSigners(Norvik::Settings{}, silent, true, 300ms, [&] { ++servings; });
    EXPECT_TRUE(list.timedOut);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_GT(servings, 0) << "the waiting thread kept processing its events";
}

TEST(SignerListing, aModuleThatCannotBeLoadedGivesAnEmptyListAtOnce) {
    const SignerList list = listSigners(Norvik::Settings{}, "/nonexistent/module.so", true, 60s, {});
    EXPECT_FALSE(list.timedOut);
    EXPECT_TRUE(list.entries.empty());
}

TEST(SignerListing, theLimitComesFromTheEnvironmentWhenItIsANumber) {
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
        veloris::test::ScopedEnv limit("VELORIS_CARD_TIMEOUT_MS", c.value);
        EXPECT_EQ(cardReadLimit(), c.limit);
    }
}

}  // namespace
