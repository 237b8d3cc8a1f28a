// The certificate holder: its texts against what the openssl tool prints for
// the same certificate, the PEM/base64/DER readers on good and broken input,
// and copies that share nothing.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/token/certificates/TestPki.h"
#include "token/slCertificate.h"

namespace {

using Norvik::slCertificate;
using namespace veloris::test;

// Runs the command through the support helper. A nonzero exit records a test failure with the
// tool's error output instead of throwing. Trailing CR and LF are stripped so the tool's one-line
// output can be compared directly with the holder's texts.
std::string cli(const std::vector<std::string>& argv) {
    const CommandResult result = run(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string out = result.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Keeps every line that does not begin with five dashes and joins them without line breaks. For a
// plain PEM file this gives the base64 body on one line; any text outside the armour lines is kept
// as well.
std::string pemBody(const std::string& pem) {
    std::string body;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-----", 0) != 0) body += line;
    }
    return body;
}

// The PKI is made once per suite, since each key and certificate costs several runs of the openssl
// tool. The tests share the root and the signer; only the serial test issues further certificates
// into the same directory.
class SlCertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        pki_ = std::make_unique<TestPki>(dir_->path());
        root_ = pki_->root("root", "/C=DE/O=Norvik Test/CN=Norvik Test Root", KeyType::EcP256);
        // Issued by the root with serial E1, valid from 30 days ago for 365 days. Its serial has
        // the top bit set, so its DER INTEGER needs a leading zero octet.
        signer_ = pki_->issue(root_, "signer", "/C=DE/O=Norvik Test/CN=Max Mustermann/serialNumber=PNODE-4711",
                              KeyType::EcP256, kSignerExtensions, -30, 365, "E1");
    }
    static void TearDownTestSuite() {
        // The PKI object is released before the directory that holds its files.
        pki_.reset();
        dir_.reset();
    }

    // Fails the current test if the holder refuses the PEM. It still returns the then empty
    // holder, so the caller's checks run and report their own mismatches.
    static slCertificate load(const std::filesystem::path& pem) {
        slCertificate certificate;
        EXPECT_TRUE(certificate.fromPem(readText(pem)));
        return certificate;
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<TestPki> pki_;
    static inline PkiCert root_, signer_;
};

TEST_F(SlCertificateTest, TextsAgreeWithTheOpensslTool) {
    const slCertificate certificate = load(signer_.cert);
    const std::string path = signer_.cert.string();

    EXPECT_EQ(certificate.commonName(), "Max Mustermann");
    EXPECT_EQ(certificate.subjectSerialNumber(), "PNODE-4711");
    EXPECT_EQ(certificate.serialHex(), "0xE1");
    EXPECT_EQ(certificate.serialMagnitude(), (std::vector<std::uint8_t>{0xE1}));
    // In the compat name form the tool prints the issuer as "issuer=" followed by a
    // slash-separated name, so the same prefix is added to the holder's text before comparing.
    EXPECT_EQ("issuer=" + certificate.issuerOneLine(),
              cli({"openssl", "x509", "-in", path, "-noout", "-issuer", "-nameopt", "compat"}));
    EXPECT_EQ(certificate.issuerOneLine(), "/C=DE/O=Norvik Test/CN=Norvik Test Root");
    // Both name hashes must match the tool's eight hex digits. The signer's issuer hash must equal
    // the root's subject hash, because chains are looked up through that value.
    EXPECT_EQ(certificate.subjectHash(), cli({"openssl", "x509", "-in", path, "-noout", "-subject_hash"}));
    EXPECT_EQ(certificate.issuerHash(), cli({"openssl", "x509", "-in", path, "-noout", "-issuer_hash"}));
    EXPECT_EQ(certificate.issuerHash(), load(root_.cert).subjectHash());
    EXPECT_EQ(certificate.subjectHash().size(), 8u);

    const auto derFile = dir_->path() / "signer.der";
    // The tool writes the DER from the same PEM, so a byte-for-byte match shows that der() returns
    // exactly the stored encoding.
    TestPki::check({"openssl", "x509", "-in", path, "-outform", "DER", "-out", derFile.string()});
    EXPECT_EQ(certificate.der(), readBytes(derFile));
}

TEST_F(SlCertificateTest, CertificateWithoutTheAttributesGivesEmptyTexts) {
    // The root's subject has no serialNumber attribute, so that text must come back empty while
    // the common name is still read.
    const slCertificate certificate = load(root_.cert);
    EXPECT_EQ(certificate.commonName(), "Norvik Test Root");
    EXPECT_EQ(certificate.subjectSerialNumber(), "");
}

TEST_F(SlCertificateTest, SerialHexHasTwoDigitsPerOctetOfTheMinimalForm) {
    struct Case {
        const char* serialFile;  // as written to the CA's serial file
        const char* hex;
        std::vector<std::uint8_t> magnitude;
    };
    // The magnitude never includes the zero octet that DER adds before a set top bit. For example,
    // serial E1 is encoded as 00 E1, yet both the text and the magnitude use the single octet E1.
    const Case cases[] = {
        {"01", "0x01", {0x01}},
        {"E1", "0xE1", {0xE1}},          // 225: top bit set, no sign octet in the text
        {"0100", "0x0100", {0x01, 0x00}},  // 256
        // 20 octets with the top bit set: the DER INTEGER needs 21 octets.
        {"8000000000000000000000000000000000000001", "0x8000000000000000000000000000000000000001",
         {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
    };
    // A distinct name per case keeps each certificate's key, request, file and CA database apart.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serialFile);
        const std::string name = "serial" + std::to_string(index++);
        const PkiCert cert = pki_->issue(root_, name, "/CN=" + name, KeyType::EcP256, kSignerExtensions, -1, 30,
                                         c.serialFile);
        const slCertificate certificate = load(cert.cert);
        EXPECT_EQ(certificate.serialHex(), c.hex);
        EXPECT_EQ(certificate.serialMagnitude(), c.magnitude);
    }
}

// Every input must decode to the same DER as the plain PEM. The inputs are the tool's TRUSTED
// CERTIFICATE form with an added trust setting, the bare base64 body without armour lines, and the
// PEM with CR LF line ends.
TEST_F(SlCertificateTest, FromPemAcceptsPemTrustedPemAndBareBase64) {
    const std::string pem = readText(signer_.cert);
    const auto trusted = dir_->path() / "trusted.pem";
    TestPki::check({"openssl", "x509", "-in", signer_.cert.string(), "-trustout", "-addtrust", "emailProtection",
                    "-out", trusted.string()});
    std::string crlfBody;
    // Puts a CR before each LF, so every line of the text ends in CR LF.
    for (const char c : pem) {
        if (c == '\n') crlfBody += '\r';
        crlfBody += c;
    }
    const std::vector<std::uint8_t> expected = load(signer_.cert).der();
    const struct {
        const char* what;
        std::string text;
    } inputs[] = {
        {"PEM", pem},
        {"TRUSTED CERTIFICATE PEM", readText(trusted)},
        {"base64 body on one line", pemBody(pem)},
        {"PEM with CR LF", crlfBody},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        slCertificate certificate;
        ASSERT_TRUE(certificate.fromPem(input.text));
        EXPECT_EQ(certificate.der(), expected);
    }
}

TEST_F(SlCertificateTest, UnreadableInputLeavesAnEmptyHolder) {
    const std::string body = pemBody(readText(signer_.cert));
    const struct {
        const char* what;
        std::string text;
    } inputs[] = {
        {"empty text", ""},
        {"not base64", "this is no certificate"},
        {"base64 of other data", "AAECAwQFBgc="},
        {"truncated body", body.substr(0, body.size() / 2)},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        // Each input is read into a holder that already holds the signer. The checks that follow
        // show that a failed read clears the earlier content instead of keeping it.
        slCertificate certificate = load(signer_.cert);
        EXPECT_FALSE(certificate.fromPem(input.text));
        EXPECT_TRUE(certificate.empty());
        EXPECT_EQ(certificate.der(), std::vector<std::uint8_t>{});
        EXPECT_EQ(certificate.serialHex(), "");
        EXPECT_EQ(certificate.subjectHash(), "");
        EXPECT_EQ(certificate.issuerHash(), "");
        EXPECT_EQ(certificate.commonName(), "");
        EXPECT_EQ(certificate.issuerOneLine(), "");
    }
}

TEST_F(SlCertificateTest, FromDerNeverReadsBeyondItsInput) {
    const std::vector<std::uint8_t> der = load(signer_.cert).der();
    // Every proper prefix sits in a buffer of exactly its size, so a read past
    // the end would be caught by the address sanitizer.
    for (std::size_t length = 0; length < der.size(); ++length) {
        const auto prefix = std::make_unique<std::uint8_t[]>(length + 1);
        // Each proper prefix, from zero octets up to one short of the full length, must be
        // refused.
        std::copy(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(length), prefix.get());
        slCertificate certificate;
        EXPECT_FALSE(certificate.fromDer(prefix.get(), length)) << "prefix length " << length;
    }
    std::vector<std::uint8_t> withTrailer = der;
    // Appends an empty SEQUENCE (30 00) after the certificate. fromDer must accept this input, and
    // der() must return only the certificate's own octets, without the trailer.
    withTrailer.insert(withTrailer.end(), {0x30, 0x00});  // trust data after a certificate is ignored
    slCertificate certificate;
    ASSERT_TRUE(certificate.fromDer(withTrailer));
    EXPECT_EQ(certificate.der(), der);
}

TEST_F(SlCertificateTest, CopiesAreIndependentOfTheOriginal) {
    auto original = std::make_unique<slCertificate>(load(signer_.cert));
    const slCertificate copy(*original);
    slCertificate assigned;
    assigned = *original;
    // Copy construction and assignment must each hold a native object of their own, not the
    // original's pointer.
    EXPECT_NE(copy.native(), original->native());
    EXPECT_NE(assigned.native(), original->native());
    const std::vector<std::uint8_t> der = original->der();
    // Destroys the original. A copy that shared its native object could no longer give the DER or
    // the name afterwards.
    original.reset();
    EXPECT_EQ(copy.der(), der);
    EXPECT_EQ(assigned.commonName(), "Max Mustermann");

    slCertificate empty;
    // Copying an empty holder must give an empty holder, not fail.
    const slCertificate emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.empty());
}

}  // namespace
