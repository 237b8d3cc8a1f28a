// CMS as other producers write it, read as the standards ask: BER with
// indefinite lengths (signed attributes hashed in DER however they were
// written), several SignerInfos, ECDSA values in the plain format of BSI
// TR-03111, and what must never count as intact (a digest algorithm
// outside the tables, a signature algorithm naming another digest, a
// signature over no bytes). Each CMS is made by OpenSSL; where OpenSSL's
// own check differs from ours, the row says why.

#include <algorithm>
#include <functional>

#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include "cms/DerReader.h"
#include "tests/verify/VerificationTestSupport.h"

namespace {

using namespace veloris::test;
using verify::Indication;
using verify::SubIndication;
namespace cms = Norvik::veloris::cms;

const Octets kContent = [] {
    const std::string text = "%PDF-1.7 the byte ranges of a revision signed elsewhere";
    return Octets(text.begin(), text.end());
}();

constexpr const char* kCades = "ETSI.CAdES.detached";

// The same CMS with every constructed element in BER's indefinite form
// (X.690 8.1.3.6), down to the values of the signed attributes, as
// streaming producers write it. Certificates and CRLs stay as their issuers
// signed them (their signatures are over their DER). depth: of the element
// within the ContentInfo; SignedData's fields are at 3.
Octets indefinite(std::span<const std::uint8_t> der, int depth = 0) {
    const std::optional<cms::DerElement> element = cms::readDerElement(der);
    if (!element) return {};
    const bool signedByItsIssuer = depth == 3 && (element->tag == 0xA0 || element->tag == 0xA1);
    if (!element->constructed() || signedByItsIssuer) return Octets(element->encoding.begin(), element->encoding.end());
    Octets out{element->tag, 0x80};
    const auto children = cms::readDerChildren(element->content);
    if (!children) return {};
    for (const cms::DerElement& child : *children) {
        const Octets part = indefinite(child.encoding, depth + 1);
        out.insert(out.end(), part.begin(), part.end());
    }
    out.insert(out.end(), {0x00, 0x00});
    return out;
}

Octets derOf(CMS_ContentInfo* signature) {
    unsigned char* encoded = nullptr;
    const int length = i2d_CMS_ContentInfo(signature, &encoded);
    Octets out(encoded, encoded + std::max(length, 0));
    OPENSSL_free(encoded);
    return out;
}

class CmsReading : public VerificationTest {
protected:
    // A detached CAdES signature of the test PKI's signer made with
    // OpenSSL's CMS functions, then changed by `adjust` the way another
    // producer would have written it.
    Octets signAndAdjust(const std::function<void(CMS_SignerInfo*)>& adjust, const std::string& signer = "signer") {
        const auto load = [](const std::filesystem::path& file, auto reader) {
            Norvik::openssl::BioPtr bio(BIO_new_file(file.c_str(), "r"));
            return reader(bio.get(), nullptr, nullptr, nullptr);
        };
        Norvik::openssl::X509Ptr certificate(load(pki().certificate(signer), PEM_read_bio_X509));
        Norvik::openssl::X509Ptr intermediate(load(pki().certificate("intermediate"), PEM_read_bio_X509));
        Norvik::openssl::EvpPkeyPtr key(load(pki().key(signer), PEM_read_bio_PrivateKey));
        Norvik::openssl::BioPtr data(BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size())));
        const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_CADES;
        verify::CmsPtr signature(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
        CMS_SignerInfo* info = CMS_add1_signer(signature.get(), certificate.get(), key.get(), EVP_sha256(), flags);
        if (info == nullptr || CMS_add1_cert(signature.get(), intermediate.get()) != 1 ||
            CMS_final(signature.get(), data.get(), nullptr, CMS_DETACHED | CMS_BINARY) != 1)
            return {};
        adjust(info);
        return derOf(signature.get());
    }

    verify::SignatureReport check(const Octets& der, const Octets& content = kContent) {
        return validate(kCades, padded(der), content).report;
    }
};

TEST_F(CmsReading, IndefiniteLengthsAreReadAndSignedAttributesHashedInDer) {
    const Octets der = opensslSign(pki(), work_, kContent);
    ASSERT_TRUE(opensslIntegrity(der, kContent));
    const Octets ber = indefinite(der);
    ASSERT_GT(ber.size(), der.size());
    // OpenSSL re-encodes the attribute set but keeps each value's BER, so
    // its own check fails where the signature holds.
    EXPECT_FALSE(opensslIntegrity(ber, kContent));
    const verify::SignatureReport report = check(ber);
    EXPECT_TRUE(report.integrity) << testing::PrintToString(report.problems);
    EXPECT_EQ(report.indication, Indication::Valid) << testing::PrintToString(report.problems);
    // The zero padding behind the indefinite form is no junk.
    EXPECT_TRUE(std::ranges::none_of(report.problems, [](const std::string& problem) {
        return problem.find("not all zero padding") != std::string::npos;
    }));
    // Changed content is still found out.
    Octets changed = kContent;
    changed[3] ^= 0x20;
    EXPECT_EQ(check(ber, changed).subIndication, SubIndication::HashFailure);
}

// Two SignerInfos, the first of which no longer matches: the other one
// holds, and the first is named.
TEST_F(CmsReading, TheSignerInfoThatHoldsIsChosenAmongSeveral) {
    writeBytes(work_ / "content.bin", kContent);
    ASSERT_EQ(run({"openssl", "cms", "-sign", "-binary", "-cades", "-outform", "DER", "-in", (work_ / "content.bin").string(),
                   "-md", "sha256", "-signer", pki().certificate("signer").string(), "-inkey", pki().key("signer").string(),
                   "-signer", pki().certificate("rsa-signer").string(), "-inkey", pki().key("rsa-signer").string(),
                   "-certfile", pki().certificate("intermediate").string(), "-out", (work_ / "two.der").string()})
                  .exitCode,
              0);
    Octets two = readBytes(work_ / "two.der");
    ASSERT_TRUE(opensslIntegrity(two, kContent));
    const verify::SignatureReport both = check(two);
    EXPECT_EQ(both.indication, Indication::Valid) << testing::PrintToString(both.problems);
    EXPECT_EQ(both.warnings.size(), 2u) << testing::PrintToString(both.warnings);

    // The first message digest attribute of the two changed.
    Octets digest(32);
    SHA256(kContent.data(), kContent.size(), digest.data());
    const auto first = std::search(two.begin(), two.end(), digest.begin(), digest.end());
    ASSERT_NE(first, two.end());
    (*first) ^= 0x01;
    EXPECT_FALSE(opensslIntegrity(two, kContent));  // OpenSSL wants every signer to hold
    const verify::SignatureReport one = check(two);
    EXPECT_TRUE(one.integrity) << testing::PrintToString(one.problems);
    EXPECT_EQ(one.indication, Indication::Valid) << testing::PrintToString(one.problems);
    EXPECT_TRUE(std::ranges::any_of(one.warnings, [](const std::string& warning) {
        return warning.find("SignerInfo 1 of 2") != std::string::npos && warning.find("digest differs") != std::string::npos;
    })) << testing::PrintToString(one.warnings);
}

// ecdsa-plain-SHA256 (BSI TR-03111 5.2.1, 0.4.0.127.0.7.1.1.4.1.3): r || s
// as German signature cards write it; the same value as OpenSSL made it in
// DER verifies with openssl.
TEST_F(CmsReading, PlainEcdsaValuesAreVerified) {
    Octets derValue;
    const auto toPlain = [&derValue](bool spoil) {
        return [&derValue, spoil](CMS_SignerInfo* info) {
            ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(info);
            derValue.assign(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
            const unsigned char* at = derValue.data();
            std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> parts(
                d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(derValue.size())), ECDSA_SIG_free);
            ASSERT_TRUE(parts);
            Octets plain(64);
            BN_bn2binpad(ECDSA_SIG_get0_r(parts.get()), plain.data(), 32);
            BN_bn2binpad(ECDSA_SIG_get0_s(parts.get()), plain.data() + 32, 32);
            if (spoil) plain[40] ^= 0x01;
            ASN1_STRING_set(value, plain.data(), static_cast<int>(plain.size()));
            X509_ALGOR* algorithm = nullptr;
            CMS_SignerInfo_get0_algs(info, nullptr, nullptr, nullptr, &algorithm);
            X509_ALGOR_set0(algorithm, OBJ_txt2obj("0.4.0.127.0.7.1.1.4.1.3", 1), V_ASN1_UNDEF, nullptr);
        };
    };
    const verify::SignatureReport plain = check(signAndAdjust(toPlain(false)));
    EXPECT_TRUE(plain.integrity) << testing::PrintToString(plain.problems);
    EXPECT_EQ(plain.indication, Indication::Valid) << testing::PrintToString(plain.problems);
    EXPECT_EQ(plain.algorithms.signature, "ECDSA (plain, BSI TR-03111)");
    const Octets asMade = signAndAdjust([](CMS_SignerInfo*) {});
    EXPECT_TRUE(opensslIntegrity(asMade, kContent));

    const verify::SignatureReport spoiled = check(signAndAdjust(toPlain(true)));
    EXPECT_FALSE(spoiled.integrity);
    EXPECT_EQ(spoiled.subIndication, SubIndication::SigCryptoFailure);
}

// A digest algorithm outside the tables (OpenSSL also knows signature
// identifiers as digest names) is not checked; a signature algorithm that
// names another digest than the SignerInfo's is malformed, though
// OpenSSL's own check verifies with the SignerInfo's digest regardless.
TEST_F(CmsReading, DigestAlgorithmsOutsideTheTablesOrAtOddsAreNeverIntact) {
    const auto withDigest = [](const char* oid) {
        return [oid](CMS_SignerInfo* info) {
            X509_ALGOR* digest = nullptr;
            CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, nullptr);
            X509_ALGOR_set0(digest, OBJ_txt2obj(oid, 1), V_ASN1_UNDEF, nullptr);
        };
    };
    const auto withSignatureAlgorithm = [](const char* oid) {
        return [oid](CMS_SignerInfo* info) {
            X509_ALGOR* signature = nullptr;
            CMS_SignerInfo_get0_algs(info, nullptr, nullptr, nullptr, &signature);
            X509_ALGOR_set0(signature, OBJ_txt2obj(oid, 1), V_ASN1_UNDEF, nullptr);
        };
    };
    const struct {
        const char* what;
        std::function<void(CMS_SignerInfo*)> adjust;
        bool opensslAccepts;
        Indication indication;
        SubIndication subIndication;
    } rows[] = {
        // sha256WithRSAEncryption where a digest belongs
        {"a signature algorithm as digest algorithm", withDigest("1.2.840.113549.1.1.11"), false, Indication::Indeterminate,
         SubIndication::SigConstraintsFailure},
        {"an identifier nobody knows", withDigest("1.2.3.4.5"), false, Indication::Indeterminate,
         SubIndication::SigConstraintsFailure},
        // ecdsa-with-SHA1 over a SHA-256 digest
        {"a signature algorithm naming another digest", withSignatureAlgorithm("1.2.840.10045.4.1"), true,
         Indication::Invalid, SubIndication::FormatFailure},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Octets der = signAndAdjust(row.adjust);
        ASSERT_FALSE(der.empty());
        EXPECT_EQ(opensslIntegrity(der, kContent), row.opensslAccepts);
        const verify::SignatureReport report = check(der);
        EXPECT_FALSE(report.integrity);
        EXPECT_EQ(report.indication, row.indication);
        EXPECT_EQ(report.subIndication, row.subIndication) << testing::PrintToString(report.problems);
    }
}

// A signature over no bytes proves nothing about any document, however
// well its value verifies.
TEST_F(CmsReading, ASignatureOverNoBytesIsNotIntact) {
    const Octets nothing;
    const Octets der = opensslSign(pki(), work_, nothing);
    ASSERT_TRUE(opensslIntegrity(der, nothing));
    const verify::SignatureReport report = check(der, nothing);
    EXPECT_FALSE(report.integrity);
    EXPECT_EQ(report.indication, Indication::Invalid);
    EXPECT_EQ(report.subIndication, SubIndication::FormatFailure);
    EXPECT_TRUE(std::ranges::any_of(report.problems, [](const std::string& problem) {
        return problem == "the signature covers no bytes";
    })) << testing::PrintToString(report.problems);
}

}  // namespace
