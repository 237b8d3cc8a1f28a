// The signer seam with an in-memory OpenSSL key instead of the card: the same
// assembly must give a CMS that `openssl cms -verify` accepts, and a key or a
// raw value that does not fit the signature kind must give no signature.

#include <gtest/gtest.h>

#include <sstream>

#include "cms/HashAlgorithm.h"
#include "infra/Logger.h"
#include "tests/cms/CmsInspection.h"
#include "tests/cms/SoftwareKeySigner.h"
#include "tests/token/certificates/TestPki.h"

namespace {

using namespace Norvik::veloris::cms;
using Norvik::Bytes;
using namespace veloris::test;

// Each test starts with an empty trusted store and a fresh temporary PKI of an EC root and an EC
// intermediate. It also gets CAs.pem holding both CA certificates, content.bin and its SHA-256
// digest, and a log file in the temporary folder that tests read back.
class SoftwareKeySignerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Releasing the singleton store first keeps certificates loaded by an earlier test out of
        // this one; TearDown releases it again.
        Norvik::TrustedCertStore::release();
        pki_ = std::make_unique<TestPki>(dir_.path());
        root_ = pki_->root("root", "/C=DE/O=Norvik Test/CN=Norvik Root CA", KeyType::EcP256);
        inter_ = pki_->issue(root_, "inter", "/C=DE/O=Norvik Test/CN=Norvik Signing CA", KeyType::EcP256,
                             kCaExtensions, -60, 1000);
        // Root then intermediate in one file serves twice: addTrustedCertificates loads it, and
        // openssl uses it as the CA file when verifying.
        writeText(dir_ / "CAs.pem", readText(root_.cert) + readText(inter_.cert));
        const std::string content = "the signed byte ranges";
        writeText(dir_ / "content.bin", content);
        // The digest of content.bin is what the CMS attests, so openssl can only verify the
        // signature against that same file; the dereference assumes computeDigest succeeds for
        // SHA-256.
        digest_ = *Norvik::computeDigest(Bytes(content.begin(), content.end()), Norvik::HashAlgorithm::SHA256, false);
        Norvik::Logger::instance().open((dir_ / "velorisPdf.log").string(), false);
        Norvik::Logger::instance().enabled = true;
    }
    void TearDown() override {
        Norvik::Logger::close();
        Norvik::TrustedCertStore::release();
    }

    // EC and RSA certificates get different file stems, so both kinds can sit in the same folder;
    // both are issued by the intermediate.
    PkiCert signerCertificate(KeyType type) {
        return pki_->issue(inter_, type == KeyType::EcP256 ? "ec" : "rsa",
                           "/C=DE/CN=Max Mustermann/serialNumber=PNODE-4711", type, kSignerExtensions);
    }

    TempDir dir_;
    std::unique_ptr<TestPki> pki_;
    PkiCert root_, inter_;
    Bytes digest_;
};

// Qualified signatures are paired with an EC P-256 key and advanced ones with RSA-2048, which is
// the pairing the next test shows to be required.
TEST_F(SoftwareKeySignerTest, EitherKeyGivesACmsThatOpensslVerifies) {
    for (const bool qualified : {true, false}) {
        SCOPED_TRACE(qualified);
        const PkiCert key = signerCertificate(qualified ? KeyType::EcP256 : KeyType::Rsa2048);
        SoftwareKeySigner signer(readText(key.key), readText(key.cert), qualified, digest_);
        // Calling through a Signer reference checks that the overrides are what the seam reaches.
        Signer& seam = signer;
        EXPECT_TRUE(seam.addTrustedCertificates((dir_ / "CAs.pem").string()));
        const Signature signature = seam.sign();
        ASSERT_FALSE(signature.empty());
        EXPECT_EQ(seam.lastFailure(), SigningFailure::None);
        writeBytes(dir_ / "cms.der", signature.bytes());
        const CommandResult result = opensslCmsVerify(dir_ / "cms.der", dir_ / "content.bin", dir_ / "CAs.pem");
        EXPECT_TRUE(verified(result)) << result.err;
        // Three certificates are expected, the signer's certificate and the two CA certificates,
        // so the chain must have been found through the store loaded from CAs.pem.
        EXPECT_EQ(inspectCms(signature.bytes()).certificates.size(), 3u);
        // Released per iteration so the second pass loads CAs.pem again instead of reusing the
        // first pass's store.
        Norvik::TrustedCertStore::release();
    }
}

TEST_F(SoftwareKeySignerTest, KeyOfTheOtherKindGivesNoSignature) {
    struct Row {
        const char* what;
        KeyType key;
        bool qualified;
    };
    const Row rows[] = {
        {"RSA key for a qualified (ECDSA) signature", KeyType::Rsa2048, true},
        {"EC key for an advanced (RSA) signature", KeyType::EcP256, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PkiCert key = signerCertificate(row.key);
        SoftwareKeySigner signer(readText(key.key), readText(key.cert), row.qualified, digest_);
        // Both mismatches must fail inside the assembly, after the key has signed, with
        // UnexpectedSignature and no CMS.
        EXPECT_TRUE(signer.sign() == emptySignature());
        EXPECT_EQ(signer.lastFailure(), SigningFailure::UnexpectedSignature);
    }
    // The log is closed before reading so the file holds every line written by both rows.
    Norvik::Logger::close();
    const std::string log = readText(dir_ / "velorisPdf.log");
    const std::string line = "CadesUtil: signData() returned a signature of the wrong key type";
    std::size_t count = 0;
    // Restarting the search one past each hit counts every occurrence once; exactly two means one
    // log line per row.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;
}

// assembleCadesSignature is driven directly with a lambda returning canned raw values, an empty
// chain and qualified set to true, so only its checks of the returned value are exercised.
TEST_F(SoftwareKeySignerTest, RawValuesThatCannotBeASignatureAreRefused) {
    struct Row {
        const char* what;
        RawSignature raw;
        SigningFailure failure;
        const char* logLine;
    };
    // A Cancelled failure is passed through unchanged, while one octet and 63 octets, which cannot
    // split into two 32-octet halves, both become UnexpectedSignature with different log lines.
    const Row rows[] = {
        {"nothing", {{}, -1, SigningFailure::Cancelled, 0}, SigningFailure::Cancelled,
         "CadesUtil: signData() returned no signature"},
        {"one octet", {{0x01}, Norvik::kKeyTypeEc, SigningFailure::None, 0}, SigningFailure::UnexpectedSignature,
         "CadesUtil: signData() returned no signature"},
        {"odd r || s", {Bytes(63, 0x42), Norvik::kKeyTypeEc, SigningFailure::None, 0},
         SigningFailure::UnexpectedSignature, "CadesUtil: signData() returned a malformed ECDSA signature"},
    };
    const PkiCert key = signerCertificate(KeyType::EcP256);
    Norvik::slCertificate certificate;
    ASSERT_TRUE(certificate.fromPem(readText(key.cert)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reopened for each row because the previous row closed the log to read it.
        Norvik::Logger::instance().open((dir_ / "velorisPdf.log").string(), false);
        Norvik::Logger::instance().enabled = true;
        Bytes signedOver;
        const CadesResult result = assembleCadesSignature(digest_, true, certificate, {}, [&](const Bytes& der) {
            signedOver = der;
            return row.raw;
        });
        EXPECT_TRUE(result.base64.empty());
        EXPECT_EQ(result.failure, row.failure);
        // What the key is given is the SET of the signed attributes (RFC 5652 5.4).
        ASSERT_FALSE(signedOver.empty());
        // 0x31 is the DER tag of a SET, so the callback received the encoded signed attributes.
        EXPECT_EQ(signedOver[0], 0x31);
        Norvik::Logger::close();
        EXPECT_NE(readText(dir_ / "velorisPdf.log").find(row.logLine), std::string::npos);
    }
}

}  // namespace
