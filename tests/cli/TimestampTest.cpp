// Timestamped signatures (PAdES B-T) end to end: build/bin/veloris-sign on
// the demo card asks a timestamp server of our own, scripts/demo-tsa.py on
// 127.0.0.1 with a TSA certificate of the demo PKI (scripts/make-demo-tsa.sh).
// The signed file is checked by pdfsig, mutool, qpdf and `openssl cms
// -verify`; the token by `openssl ts -verify` over the signature value, and
// its nonce against the request the server received. Each way a server can
// fail stops the signing with exit status 3 and writes nothing.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>

#include "tests/cli/CliTestSupport.h"
#include "tests/cli/TestTsa.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using veloris::test::CommandResult;
using veloris::test::folderEntries;
using veloris::test::haveTool;
using veloris::test::readText;
using veloris::test::run;
using veloris::test::sourceDir;
using veloris::test::TempDir;
using veloris::test::writeBytes;
using veloris::test::writeText;
using namespace veloris::test::cli;

fs::path example(const std::string& name) { return sourceDir() / "examples" / name; }

// A port of 127.0.0.1 where nothing listens: bound once, then let go.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

struct CmsDeleter {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};

// The signature value and the signature-time-stamp-token (none when absent)
// of the CMS's only signer, read by OpenSSL.
struct SignerParts {
    std::vector<std::uint8_t> signatureValue;
    std::optional<std::vector<std::uint8_t>> token;
    int unsignedAttributes = -1;
};

std::optional<SignerParts> signerParts(const std::vector<std::uint8_t>& der) {
    const unsigned char* at = der.data();
    std::unique_ptr<CMS_ContentInfo, CmsDeleter> cms(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size())));
    if (!cms) return std::nullopt;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) != 1) return std::nullopt;
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    SignerParts parts;
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
    parts.signatureValue.assign(value->data, value->data + value->length);
    parts.unsignedAttributes = CMS_unsigned_get_attr_count(signer);
    const int index = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
    if (index >= 0) {
        X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer, index);
        if (X509_ATTRIBUTE_count(attribute) != 1) return std::nullopt;
        const ASN1_TYPE* type = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (type->type != V_ASN1_SEQUENCE) return std::nullopt;
        const ASN1_STRING* sequence = type->value.sequence;
        parts.token.emplace(sequence->data, sequence->data + sequence->length);
    }
    return parts;
}

// The "Nonce: 0x..." line of `openssl ts ... -text`.
std::string nonceLine(const std::string& text) {
    static const std::regex pattern(R"(Nonce: (0x[0-9A-Fa-f]+))");
    std::smatch match;
    return std::regex_search(text, match, pattern) ? match[1].str() : std::string();
}

class Timestamp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        card_ = std::make_unique<DemoCard>();
        if (!card_->error().empty()) return;
        const CommandResult made =
            run({(sourceDir() / "scripts" / "make-demo-tsa.sh").string(), (card_->folder() / "card").string()});
        if (made.exitCode != 0) tsaError_ = "make-demo-tsa.sh: " + made.out + made.err;
    }
    static void TearDownTestSuite() { card_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(card_->error().empty()) << card_->error();
        ASSERT_TRUE(tsaError_.empty()) << tsaError_;
        for (const char* tool : {"pdfsig", "qpdf", "openssl", "python3", "mutool"}) ASSERT_TRUE(haveTool(tool)) << tool;
    }

    static const DemoCard& card() { return *card_; }
    static fs::path tsaDir() { return card_->folder() / "card" / "tsa"; }
    CommandResult sign(std::vector<std::string> arguments) {
        return runSigner(card(), withCard(card(), std::move(arguments)));
    }

    TempDir work_;

private:
    static inline std::unique_ptr<DemoCard> card_;
    static inline std::string tsaError_;
};

TEST_F(Timestamp, TimestampedSignatureIsAcceptedByEveryToolAndItsTokenCoversTheSignatureValue) {
    // The server insists on the user and password: the signature below
    // proves that both reached it.
    const std::string password = "geheim-Zeitstempel-4711";
    writeText(work_ / "tsa-password.txt", password + "\n");
    const TestTsa tsa(tsaDir(), "ok", {"--user", "erika", "--password-file", (work_ / "tsa-password.txt").string()});
    ASSERT_GT(tsa.port(), 0);
    const fs::path out = work_ / "stamped.pdf";
    const CommandResult signedRun = sign({"--tsa", tsa.url(), "--tsa-user", "erika", "--tsa-password-file",
                                          (work_ / "tsa-password.txt").string(), "-o", out.string(),
                                          example("mustervertrag.pdf").string()});
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.out << signedRun.err;

    const Verdict v = verifySignedFile(out, card().caFile());
    EXPECT_EQ(v.signatures, 1) << v.details;
    EXPECT_EQ(v.pdfsigValid, 1) << v.details;
    EXPECT_EQ(v.opensslVerified, 1) << v.details;
    EXPECT_TRUE(v.coversAllButContents) << v.details;
    EXPECT_TRUE(v.qpdfClean) << v.details;
    const CommandResult mutool = run({"mutool", "sign", "-v", out.string()});
    EXPECT_NE(mutool.out.find("The document is unchanged since signing."), std::string::npos) << mutool.out;
    EXPECT_EQ(mutool.out.find("signature is not valid"), std::string::npos) << mutool.out;

    const std::vector<EmbeddedSignature> embedded = embeddedSignatures(out);
    ASSERT_EQ(embedded.size(), 1u);
    const std::optional<SignerParts> parts = signerParts(embedded[0].der);
    ASSERT_TRUE(parts);
    ASSERT_TRUE(parts->token) << "no signature-time-stamp-token";
    EXPECT_EQ(parts->unsignedAttributes, 1);
    // Room for a token with its chain: the placeholder keeps more than half
    // free, so a longer chain of another server still fits.
    EXPECT_GT(embedded[0].placeholderOctets, 2 * embedded[0].der.size());

    const fs::path token = work_ / "token.der";
    writeBytes(token, *parts->token);
    // The imprint is SHA-256 of the signature value (RFC 3161 Appendix A),
    // and the token's signer chains to the demo CA.
    const CommandResult verified = run({"openssl", "ts", "-verify", "-digest", sha256Hex(parts->signatureValue),
                                        "-in", token.string(), "-token_in", "-CAfile", card().caFile().string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("Verification: OK"), std::string::npos) << verified.out << verified.err;

    const CommandResult request = run({"openssl", "ts", "-query", "-in", (tsaDir() / "last-query.tsq").string(), "-text"});
    const CommandResult reply = run({"openssl", "ts", "-reply", "-in", token.string(), "-token_in", "-text"});
    const std::string asked = nonceLine(request.out);
    EXPECT_FALSE(asked.empty()) << request.out << request.err;
    EXPECT_EQ(nonceLine(reply.out), asked) << reply.out;
    EXPECT_NE(request.out.find("Certificate required: yes"), std::string::npos) << request.out;

    // The log names the server, its answer and the token; the password
    // appears nowhere.
    const std::string log = readText(card().logFile());
    EXPECT_NE(log.find("timestamp server " + tsa.url() + " answered with HTTP status 200"), std::string::npos) << log;
    EXPECT_NE(log.find("timestamp token of "), std::string::npos) << log;
    EXPECT_NE(log.find("serial number "), std::string::npos) << log;
    for (const std::string& text : {log, signedRun.out, signedRun.err, readText(out)})
        EXPECT_EQ(text.find(password), std::string::npos);
}

TEST_F(Timestamp, WithoutAServerTheSignatureHasNoUnsignedAttributesAndTheUsualPlaceholder) {
    const fs::path out = work_ / "plain.pdf";
    // Each test may run in a process of its own, where the log does not exist yet.
    const std::size_t logBefore = fs::exists(card().logFile()) ? readText(card().logFile()).size() : 0;
    const CommandResult signedRun = sign({"-o", out.string(), example("mustervertrag.pdf").string()});
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.out << signedRun.err;
    const std::vector<EmbeddedSignature> embedded = embeddedSignatures(out);
    ASSERT_EQ(embedded.size(), 1u);
    EXPECT_EQ(embedded[0].placeholderOctets, 7680u);
    const std::optional<SignerParts> parts = signerParts(embedded[0].der);
    ASSERT_TRUE(parts);
    EXPECT_FALSE(parts->token);
    EXPECT_LE(parts->unsignedAttributes, 0);  // OpenSSL counts an absent set as -1
    EXPECT_EQ(readText(card().logFile()).substr(logBefore).find("timestamp"), std::string::npos);
}

TEST_F(Timestamp, TheStoredServerIsAskedWhenTheCommandLineNamesNone) {
    const TestTsa tsa(tsaDir(), "ok");
    ASSERT_GT(tsa.port(), 0);
    const fs::path settings = card().folder() / "config" / "Norvik GmbH" / "Veloris PDF" / "settings.ini";
    fs::create_directories(settings.parent_path());
    writeText(settings, "[Signature]\nTsaUrl = string:" + tsa.url() + "\n");
    const fs::path out = work_ / "from-setting.pdf";
    const CommandResult signedRun = sign({"-o", out.string(), example("mustervertrag.pdf").string()});
    fs::remove(settings);  // the other tests of the suite run without a stored server
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.out << signedRun.err;
    const std::vector<EmbeddedSignature> embedded = embeddedSignatures(out);
    ASSERT_EQ(embedded.size(), 1u);
    const std::optional<SignerParts> parts = signerParts(embedded[0].der);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(parts->token);
}

TEST_F(Timestamp, AWrongPasswordIsRefusedByTheServerAndStopsTheSigning) {
    writeText(work_ / "right.txt", "richtig\n");
    const TestTsa tsa(tsaDir(), "ok", {"--user", "erika", "--password-file", (work_ / "right.txt").string()});
    ASSERT_GT(tsa.port(), 0);
    const fs::path out = work_ / "out" / "refused.pdf";
    fs::create_directories(out.parent_path());
    // The password from the environment, as when no password file is given.
    std::vector<std::string> argv{signerProgram().string()};
    const std::vector<std::string> arguments = withCard(
        card(), {"--tsa", tsa.url(), "--tsa-user", "erika", "-o", out.string(), example("mustervertrag.pdf").string()});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = card().environment();
    environment.push_back("VELORIS_TSA_PASSWORD=falsch");
    const CommandResult result = run(argv, {}, environment);
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_NE(result.err.find("HTTP status 401"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("falsch"), std::string::npos) << result.err;
    EXPECT_TRUE(folderEntries(out.parent_path()).empty());
}

struct Refusal {
    std::string mode;    // how the demo server answers; "down": no server at all
    std::string reason;  // words the message must contain
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.mode; }

class TimestampRefusal : public Timestamp, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TimestampRefusal, StopsWithExitThreeWritesNothingAndSaysWhy) {
    const Refusal& refusal = GetParam();
    std::optional<TestTsa> tsa;
    std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    if (refusal.mode != "down") {
        tsa.emplace(tsaDir(), refusal.mode);
        ASSERT_GT(tsa->port(), 0);
        url = tsa->url();
    }
    const fs::path out = work_ / "out" / "refused.pdf";
    fs::create_directories(out.parent_path());
    const CommandResult result = sign({"--tsa", url, "-o", out.string(), example("mustervertrag.pdf").string()});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_TRUE(folderEntries(out.parent_path()).empty());
    EXPECT_NE(result.err.find(url), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(refusal.reason), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    EachWayAServerFails, TimestampRefusal,
    ::testing::Values(
        // Nothing listens on the port: the connection is refused.
        Refusal{"down", "did not answer"},
        // The server fails; its body is not even looked at.
        Refusal{"http500", "HTTP status 500"},
        // PKIStatus rejection (2) carries no token.
        Refusal{"rejection", "PKIStatus 2"},
        // A genuine token, but over another digest than the signature value's.
        Refusal{"wrong-imprint", "the timestamp's imprint does not match"},
        // A genuine token answering another request (a replay).
        Refusal{"wrong-nonce", "nonce mismatch"},
        // Signed by a demo-PKI certificate without the timeStamping usage:
        // refused by the token check the verification uses too.
        Refusal{"plain-cert", "has no extended key usage timeStamping"},
        // timeStamping present, but the extension not marked critical (RFC 3161 2.3).
        Refusal{"loose-cert", "extended key usage is not critical"}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
        std::string name = info.param.mode;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
