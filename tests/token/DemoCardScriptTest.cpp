// scripts/make-demo-card.sh: the card the tests and the demo sign with,
// checked with openssl and pkcs11-tool only.

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using veloris::test::run;
using veloris::test::TempDir;

const fs::path kScript = veloris::test::sourceDir() / "scripts" / "make-demo-card.sh";

// Each search starts one character after the last match, so overlapping matches count: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Running the script twice into the same folder checks that a second run starts over rather than
// adding a second token or duplicate objects.
TEST(DemoCardScript, MakesOneCompleteTokenAgainOnEveryRun) {
    TempDir dir;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const auto made = run({kScript.string(), dir.path().string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // The generated configuration goes through extraEnv, so pkcs11-tool sees this folder's
    // SoftHSM2 store rather than any inherited SOFTHSM2_CONF.
    const std::string conf = "SOFTHSM2_CONF=" + (dir / "softhsm2.conf").string();
    EXPECT_NE(veloris::test::readText(dir / "softhsm2.conf").find("slots.removable = true"), std::string::npos);

    // One initialised token (SoftHSM2 adds its spare slot), holding each key
    // and certificate once, not twice after the second run.
    const auto listed = run({"pkcs11-tool", "--module", "/usr/lib/softhsm/libsofthsm2.so", "--list-token-slots"}, {},
                            {conf});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(count(listed.out, "token label"), 1u) << listed.out;
    EXPECT_NE(listed.out.find("Veloris Demo"), std::string::npos);
    const auto objects = run({"pkcs11-tool", "--module", "/usr/lib/softhsm/libsofthsm2.so", "--login", "--pin",
                              "123456", "--list-objects"},
                             {}, {conf});
    ASSERT_EQ(objects.exitCode, 0) << objects.err;
    // Exactly one EC and one RSA private key, plus two certificates, means the second run left no
    // copies from the first.
    EXPECT_EQ(count(objects.out, "Private Key Object; EC"), 1u) << objects.out;
    EXPECT_EQ(count(objects.out, "Private Key Object; RSA"), 1u);
    EXPECT_EQ(count(objects.out, "RSA 2048 bits"), 1u);
    EXPECT_EQ(count(objects.out, "Certificate Object"), 2u);
    for (const char* label : {"SK.CH.SIG", "SK.CH.EKEY", "C.CH.SIG", "C.CH.EKEY"}) {
        SCOPED_TRACE(label);
        // The trailing newline keeps a label from matching as the prefix of a longer label.
        EXPECT_NE(objects.out.find(std::string("label:      ") + label + "\n"), std::string::npos);
    }
    // Two keys reporting "never extractable" shows both were generated on the token, not imported
    // from files.
    EXPECT_EQ(count(objects.out, "never extractable"), 2u);  // the keys were made on the token

    // CAs.pem holds root and intermediate, in that order, and they chain both
    // signer certificates.
    EXPECT_EQ(veloris::test::readText(dir / "CAs.pem"),
              veloris::test::readText(dir / "pki" / "root.pem") + veloris::test::readText(dir / "pki" / "intermediate.pem"));
    // Each signer certificate must verify against CAs.pem alone. RFC2253 output prints the subject
    // as comma-separated key=value pairs, which the searches below depend on.
    for (const char* certificate : {"C.CH.SIG.pem", "C.CH.EKEY.pem"}) {
        SCOPED_TRACE(certificate);
        const auto verified = run({"openssl", "verify", "-CAfile", (dir / "CAs.pem").string(),
                                   (dir / "pki" / certificate).string()});
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
        const auto subject = run({"openssl", "x509", "-noout", "-subject", "-nameopt", "RFC2253", "-in",
                                  (dir / "pki" / certificate).string()});
        EXPECT_NE(subject.out.find("CN=Erika Mustermann"), std::string::npos) << subject.out;
        EXPECT_NE(subject.out.find("serialNumber=PNODE-4711"), std::string::npos) << subject.out;
    }
}

// Called without a folder argument, the script must exit with status 2 and print its usage on
// stderr.
TEST(DemoCardScript, WithoutAFolderShowsItsUsage) {
    const auto result = run({kScript.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("usage:"), std::string::npos);
}

}  // namespace
