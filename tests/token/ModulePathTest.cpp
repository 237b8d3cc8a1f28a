#include <gtest/gtest.h>

#include "tests/token/TokenTestSupport.h"
#include "token/Pkcs11ModulePath.h"

namespace {

using Norvik::pkcs11ModuleCandidates;
using Strings = std::vector<std::string>;

struct Case {
    const char* what;
    std::string setting;
    std::optional<std::string> environment;
    std::optional<std::string> override;
    Strings expected;
};

TEST(Pkcs11ModulePath, PrecedenceAndProxyFallback) {
    const Case cases[] = {
        // Nothing configured: the client's module, then p11-kit's proxy.
        {"default setting", "libvelorisp11.so", std::nullopt, std::nullopt, {"libvelorisp11.so", "p11-kit-proxy.so"}},
        // An empty setting counts as unset.
        {"empty setting", "", std::nullopt, std::nullopt, {"libvelorisp11.so", "p11-kit-proxy.so"}},
        // A module the user configured is never silently replaced by the proxy.
        {"setting names a module", "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", std::nullopt, std::nullopt,
         {"/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so"}},
        // The environment beats the setting.
        {"environment", "libvelorisp11.so", "/opt/a.so", std::nullopt, {"/opt/a.so"}},
        // An empty environment variable is ignored.
        {"empty environment", "/opt/s.so", "", std::nullopt, {"/opt/s.so"}},
        // The command line beats both.
        {"override", "/opt/s.so", "/opt/a.so", "/opt/cli.so", {"/opt/cli.so"}},
        // Naming the default explicitly keeps the fallback.
        {"override with default", "/opt/s.so", std::nullopt, "libvelorisp11.so",
         {"libvelorisp11.so", "p11-kit-proxy.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pkcs11ModuleCandidates(c.setting, c.environment, c.override), c.expected);
    }
}

TEST(Pkcs11ModulePath, ReadsTheEnvironmentVariable) {
    {
        veloris::test::ScopedEnv env("VELORIS_PKCS11_MODULE", "/opt/from-env.so");
        EXPECT_EQ(pkcs11ModuleCandidates("libvelorisp11.so"), Strings{"/opt/from-env.so"});
        EXPECT_EQ(pkcs11ModuleCandidates("libvelorisp11.so", std::string("/opt/cli.so")), Strings{"/opt/cli.so"});
    }
    veloris::test::ScopedEnv env("VELORIS_PKCS11_MODULE", std::nullopt);
    EXPECT_EQ(pkcs11ModuleCandidates("/opt/s.so"), Strings{"/opt/s.so"});
}

}  // namespace
