// The timestamp server's password in a real secret store (gnome-keyring on
// a private session bus of this test process): stored, replaced, found only
// under its own server and user, forgotten; without a session bus every
// call says so at once instead of waiting.

#include "infra/SecretStore.h"
#include "tests/infra/InfraTestHelpers.h"
#include "tests/support/PrivateKeyring.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <variant>

namespace {

using Lookup = std::variant<std::optional<std::string>, Norvik::SecretStoreProblem>;

std::optional<std::string> found(const Lookup& lookup) {
    if (const auto* problem = std::get_if<Norvik::SecretStoreProblem>(&lookup)) {
        ADD_FAILURE() << problem->reason;
        return std::nullopt;
    }
    return std::get<std::optional<std::string>>(lookup);
}

TEST(SecretStoreTest, aPasswordIsFiledUnderItsServerAndUser) {
    const std::string& error = veloris::test::PrivateKeyring::instance().error();
    if (!error.empty()) GTEST_SKIP() << error;
    const std::string url = "https://tsa.example/rfc3161";
    ASSERT_FALSE(Norvik::storeTsaPassword(url, "erika", "geheim \xc3\xa4 1")) << "first store";
    ASSERT_FALSE(Norvik::storeTsaPassword(url, "erika", "neu")) << "replaced";
    ASSERT_FALSE(Norvik::storeTsaPassword(url, "max", "anderes"));
    EXPECT_EQ(found(Norvik::lookUpTsaPassword(url, "erika")), "neu");
    EXPECT_EQ(found(Norvik::lookUpTsaPassword(url, "max")), "anderes");
    EXPECT_EQ(found(Norvik::lookUpTsaPassword("https://other.example/", "erika")), std::nullopt);
    ASSERT_FALSE(Norvik::forgetTsaPassword(url, "erika"));
    EXPECT_EQ(found(Norvik::lookUpTsaPassword(url, "erika")), std::nullopt);
    EXPECT_EQ(found(Norvik::lookUpTsaPassword(url, "max")), "anderes");
}

TEST(SecretStoreTest, withoutASessionBusEveryCallReportsAProblem) {
    // In a child, so that this process's bus stays as it is.
    const pid_t child = ::fork();
    if (child == 0) {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const bool lookupFailed =
            std::holds_alternative<Norvik::SecretStoreProblem>(Norvik::lookUpTsaPassword("https://a/", "u"));
        const bool storeFailed = Norvik::storeTsaPassword("https://a/", "u", "p").has_value();
        _exit(!Norvik::secretStoreReachable() && lookupFailed && storeFailed ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SecretStoreTest, wipeOverwritesAndEmpties) {
    std::string secret = "geheim";
    Norvik::wipeSecret(secret);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
