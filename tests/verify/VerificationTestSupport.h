#pragma once
// The fixture of the verification tests: one test PKI with its revocation
// service per test program, the root as the only trust anchor, and a call
// of the verification as the PDF side makes it, with /Contents padded by
// zeros as a signature placeholder is.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <openssl/cms.h>
#include <openssl/pem.h>

#include "tests/support/TestSupport.h"
#include "tests/verify/TestPki.h"
#include "token/TrustedCertStore.h"
#include "verify/OpenSslOwners.h"
#include "verify/SignatureValidation.h"

namespace veloris::test {

namespace verify = Norvik::veloris::verify;

// Room a placeholder leaves after the DER.
inline constexpr std::size_t kPlaceholderSlack = 200;

inline Octets padded(Octets der, std::size_t slack = kPlaceholderSlack) {
    der.resize(der.size() + slack, 0);
    return der;
}

// A detached CMS of the test PKI's signer (with the intermediate CA) whose
// signed attributes carry one more attribute, made with OpenSSL's CMS
// functions: the openssl command cannot add an arbitrary attribute.
inline Octets signWithAttribute(const TestPki& pki, const Octets& content, const std::string& oid,
                                const Octets& valueDer) {
    const auto load = [](const std::filesystem::path& file, auto reader) {
        Norvik::openssl::BioPtr bio(BIO_new_file(file.c_str(), "r"));
        return reader(bio.get(), nullptr, nullptr, nullptr);
    };
    Norvik::openssl::X509Ptr certificate(load(pki.certificate("signer"), PEM_read_bio_X509));
    Norvik::openssl::X509Ptr intermediate(load(pki.certificate("intermediate"), PEM_read_bio_X509));
    Norvik::openssl::EvpPkeyPtr key(load(pki.key("signer"), PEM_read_bio_PrivateKey));
    Norvik::openssl::BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    verify::CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL));
    CMS_SignerInfo* info = CMS_add1_signer(cms.get(), certificate.get(), key.get(), EVP_sha256(), CMS_PARTIAL);
    if (info == nullptr || CMS_add1_cert(cms.get(), intermediate.get()) != 1 ||
        CMS_signed_add1_attr_by_txt(info, oid.c_str(), V_ASN1_SEQUENCE, valueDer.data(),
                                    static_cast<int>(valueDer.size())) != 1 ||
        CMS_final(cms.get(), data.get(), nullptr, CMS_DETACHED | CMS_BINARY) != 1)
        return {};
    unsigned char* encoded = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &encoded);
    Octets out(encoded, encoded + std::max(length, 0));
    OPENSSL_free(encoded);
    return out;
}

class VerificationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = std::make_unique<TestPki>(); }
    static void TearDownTestSuite() { pki_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(pki().error().empty()) << pki().error();
        ASSERT_TRUE(anchors_.loadTrustedFile(pki().caFile().string()));
        pki().setBehaviour("");
    }

    static const TestPki& pki() { return *pki_; }

    // The verification of one signature as the PDF side asks for it.
    verify::SignatureValidation validate(const std::string& subFilter, const Octets& contents, const Octets& signedBytes,
                                         const verify::ValidationSettings& settings = {},
                                         verify::ValidationData document = {},
                                         std::vector<std::time_t> proofsOfExistence = {}) {
        verify::ValidationSession session(anchors_, std::move(document), settings);
        verify::SignatureInput input;
        input.subFilter = subFilter;
        input.contents = contents;
        input.signedBytes = verify::bytesInMemory(signedBytes);
        input.proofsOfExistence = std::move(proofsOfExistence);
        verify::SignatureValidation result = session.validate(input);
        lastFetched_ = session.fetched();
        return result;
    }

    // `openssl cms -verify -noverify`: digest and signature, no chain.
    bool opensslIntegrity(const Octets& der, const Octets& content) {
        writeBytes(work_ / "check.der", der);
        writeBytes(work_ / "check.bin", content);
        return run({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                    (work_ / "check.der").string(), "-content", (work_ / "check.bin").string(), "-out", "/dev/null"})
                   .exitCode == 0;
    }

    Norvik::TrustedCertStore anchors_;
    TempDir work_;
    verify::FetchLog lastFetched_;

private:
    static inline std::unique_ptr<TestPki> pki_;
};

}  // namespace veloris::test
