#pragma once
// The fixture of the verification tests: one test PKI with its revocation
// service per test program, the root as the only trust anchor, and a call
// of the verification as the PDF side makes it, with /Contents padded by
// zeros as a signature placeholder is.

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/TestSupport.h"
#include "tests/verify/TestPki.h"
#include "token/TrustedCertStore.h"
#include "verify/SignatureValidation.h"

namespace veloris::test {

namespace verify = Norvik::veloris::verify;

// Room a placeholder leaves after the DER.
inline constexpr std::size_t kPlaceholderSlack = 200;

inline Octets padded(Octets der, std::size_t slack = kPlaceholderSlack) {
    der.resize(der.size() + slack, 0);
    return der;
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
