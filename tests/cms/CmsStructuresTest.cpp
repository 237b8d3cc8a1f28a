// The CMS building blocks: algorithm identifiers, the hash code table and the
// digest helper (against the openssl tool and OpenSSL's DigestInfo parser),
// base64 line modes, and SignedData layout as OpenSSL's CMS parser sees it.

#include <gtest/gtest.h>

#include <memory>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "cms/AlgorithmIdentifier.h"
#include "cms/HashAlgorithm.h"
#include "cms/PKCS7encoder.h"
#include "infra/Base64.h"
#include "tests/support/TestSupport.h"
#include "tests/token/certificates/TestPki.h"

namespace {

using namespace Norvik;
using namespace veloris::test;

const Bytes kAbc{'a', 'b', 'c'};

// Lowercase, two digits per octet, the form openssl dgst prints, so the two can be compared as
// strings.
std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Each encoder is checked against fixed DER octets. The fourth case shows that explicit parameters
// are written instead of NULL, and the last shows that a DigestAlgorithm on its own encodes only
// the OID, with no enclosing SEQUENCE.
TEST(CmsAlgorithmIdentifier, ByteExactEncodings) {
    const struct {
        const char* what;
        Bytes encoded;
        Bytes expected;
    } cases[] = {
        {"SHA-256 digest", DigestAlgorithmIdentifier(DigestAlgorithm::of(HashAlgorithm::SHA256)).asn1().encode(),
         {0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00}},
        {"ecdsa-with-SHA256, NULL parameters",
         SignatureAlgorithmIdentifier(SignatureAlgorithm(ecdsaSignatureAlgorithmOid(HashAlgorithm::SHA256)))
             .asn1()
             .encode(),
         {0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02, 0x05, 0x00}},
        {"rsaEncryption",
         SignatureAlgorithmIdentifier(SignatureAlgorithm(rsaSignatureAlgorithmOid(HashAlgorithm::SHA256)))
             .asn1()
             .encode(),
         {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00}},
        {"given parameters replace NULL",
         AlgorithmIdentifier(ASN1ObjectIdentifier("1.2.3"), {ASN1Integer(5)}).asn1().encode(),
         {0x30, 0x07, 0x06, 0x02, 0x2A, 0x03, 0x02, 0x01, 0x05}},
        {"digest algorithm alone is its OID", DigestAlgorithm::of(HashAlgorithm::SHA1).asn1().encode(),
         {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.encoded, c.expected);
    }
}

// One row per hash code. cliName null means there is nothing to compare against openssl dgst. A
// length of 0 means digestLength and computeDigest must both return nothing. Codes without their
// own entry (2, 5, 6, 7, 9 and -1) get the same digest and ECDSA OIDs as code 0.
TEST(CmsHashAlgorithm, TableOfCodesWithFallbacks) {
    const struct {
        int code;
        const char* cliName;  // nullptr: no digest
        std::size_t length;
        const char* digestOid;
        const char* ecdsaOid;
        bool hasPrefix;
    } cases[] = {
        {0, "sha1", 20, "1.3.14.3.2.26", "1.2.840.10045.4.1", true},
        {1, "ripemd160", 20, "1.3.36.3.2.1", "0.4.0.127.0.7.1.1.4.1.6", true},
        {2, "sha224", 28, "1.3.14.3.2.26", "1.2.840.10045.4.1", false},
        {3, "sha256", 32, "2.16.840.1.101.3.4.2.1", "1.2.840.10045.4.3.2", true},
        {4, "sha512", 64, "2.16.840.1.101.3.4.2.3", "1.2.840.10045.4.3.4", true},
        {5, "md5", 16, "1.3.14.3.2.26", "1.2.840.10045.4.1", false},
        {6, nullptr, 16, "1.3.14.3.2.26", "1.2.840.10045.4.1", false},  // MD4: legacy provider only
        {7, nullptr, 0, "1.3.14.3.2.26", "1.2.840.10045.4.1", false},
        {8, "sha384", 48, "2.16.840.1.101.3.4.2.2", "1.2.840.10045.4.3.3", true},
        {9, nullptr, 0, "1.3.14.3.2.26", "1.2.840.10045.4.1", false},
        {-1, nullptr, 0, "1.3.14.3.2.26", "1.2.840.10045.4.1", false},
    };
    TempDir dir;
    writeBytes(dir / "abc", kAbc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto code = static_cast<HashAlgorithm>(c.code);
        EXPECT_EQ(digestAlgorithmOid(code), c.digestOid);
        EXPECT_EQ(ecdsaSignatureAlgorithmOid(code), c.ecdsaOid);
        // The RSA signature algorithm OID is the same for every code, including unknown ones.
        EXPECT_EQ(rsaSignatureAlgorithmOid(code), "1.2.840.113549.1.1.1");
        // A DigestInfo prefix exists only for codes 0, 1, 3, 4 and 8; for the others a wrapping
        // request returns the bare digest, as shown further down.
        EXPECT_EQ(!digestInfoPrefix(code).empty(), c.hasPrefix);
        if (c.length != 0) {
            EXPECT_EQ(digestLength(code), c.length);
        } else {
            EXPECT_FALSE(digestLength(code));
        }

        const auto digest = computeDigest(kAbc, code, false);
        // Code 6 has a length but no cliName, so neither its digest nor its absence is checked.
        // Only code 7, code 9 and -1 must fail to digest.
        if (c.cliName == nullptr) {
            if (c.length == 0) {
                EXPECT_FALSE(digest);
            }
            continue;
        }
        ASSERT_TRUE(digest);
        const CommandResult cli = run({"openssl", "dgst", std::string("-") + c.cliName, "-r", (dir / "abc").string()});
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        // openssl dgst -r prints the hex digest, a space and then the file name, so everything
        // before the first space is the digest.
        EXPECT_EQ(hex(*digest), cli.out.substr(0, cli.out.find(' ')));
    }
}

// For every code that has a prefix, the wrapped digest must be exactly prefix plus bare digest,
// and OpenSSL must read it as a DigestInfo whose OID and OCTET STRING match.
TEST(CmsHashAlgorithm, DigestInfoWrappingIsWhatOpensslParses) {
    for (const HashAlgorithm code : {HashAlgorithm::SHA1, HashAlgorithm::RIPEMD160, HashAlgorithm::SHA256,
                                     HashAlgorithm::SHA384, HashAlgorithm::SHA512}) {
        SCOPED_TRACE(static_cast<int>(code));
        const auto bare = computeDigest(kAbc, code, false);
        const auto wrapped = computeDigest(kAbc, code, true);
        ASSERT_TRUE(bare && wrapped);
        ASSERT_EQ(wrapped->size(), digestInfoPrefix(code).size() + bare->size());

        const unsigned char* cursor = wrapped->data();
        std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> info(
            d2i_X509_SIG(nullptr, &cursor, static_cast<long>(wrapped->size())), X509_SIG_free);
        ASSERT_TRUE(info);
        EXPECT_EQ(cursor, wrapped->data() + wrapped->size());
        const X509_ALGOR* algorithm = nullptr;
        const ASN1_OCTET_STRING* digest = nullptr;
        X509_SIG_get0(info.get(), &algorithm, &digest);
        const ASN1_OBJECT* oid = nullptr;
        X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
        char text[80];
        OBJ_obj2txt(text, sizeof text, oid, 1);
        EXPECT_EQ(std::string(text), digestAlgorithmOid(code));
        EXPECT_EQ(Bytes(ASN1_STRING_get0_data(digest), ASN1_STRING_get0_data(digest) + ASN1_STRING_length(digest)),
                  *bare);
    }
    const auto sha256 = computeDigest(kAbc, HashAlgorithm::SHA256, true);
    // SHA-256 wrapped: 51 = 19 prefix octets + 32 digest octets. It starts with 30 31 (49 content
    // octets = 51 - 2) and then 30 0D for the 13-octet AlgorithmIdentifier.
    ASSERT_EQ(sha256->size(), 51u);
    EXPECT_EQ(Bytes(sha256->begin(), sha256->begin() + 4), (Bytes{0x30, 0x31, 0x30, 0x0D}));
    EXPECT_EQ(computeDigest(kAbc, HashAlgorithm::SHA224, true)->size(), 28u) << "no prefix: bare digest";
    EXPECT_EQ(computeDigest({}, HashAlgorithm::SHA256, false)->size(), 32u) << "empty data has a digest too";
}

// Modes as these rows show: 2 breaks after every 76 characters, 1 after every 64, 0 never breaks.
// A CR LF follows each complete line, including the last one.
TEST(CmsBase64, LineModesBreakAfterEveryCompleteLine) {
    const auto shape = [](const std::string& text) {
        // Line lengths, with "|" for each CR LF.
        std::string out;
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out += std::to_string(run) + "|";
                run = 0;
                ++i;
            } else {
                ++run;
            }
        }
        if (run) out += std::to_string(run);
        return out;
    };
    const struct {
        std::size_t octets;
        int mode;
        const char* shape;
    } cases[] = {
        {57, 2, "76|"},       // exact line: ends with CR LF
        {58, 2, "76|4"},
        {114, 2, "76|76|"},
        {56, 2, "76|"},       // the padded last group completes the line too
        {48, 1, "64|"},
        {49, 1, "64|4"},
        {58, 0, "80"},
        {0, 2, ""},
        {1, 2, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.octets) + " octets, mode " + std::to_string(c.mode));
        Bytes octets(c.octets);
        for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<std::uint8_t>(i * 37 + 11);
        const std::string text = base64WithLineMode(octets, c.mode);
        EXPECT_EQ(shape(text), c.shape);
        // Decoding must ignore the CR LF breaks and give back the original octets.
        EXPECT_EQ(decodeBase64(text), octets);
    }
}

// Shares one PKI across the suite. Its two signers differ only in serial number size: one 20
// octets with the top bit set, the other a single 01 octet.
class CmsSignedDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        TestPki pki(dir_->path());
        root_ = pki.root("root", "/C=DE/O=Norvik Test/CN=Norvik Root CA", KeyType::EcP256);
        // A 20-octet serial number with the top bit set.
        signer_ = pki.issue(root_, "signer", "/C=DE/CN=Max Mustermann", KeyType::EcP256, kSignerExtensions, -1, 30,
                            "8F00000000000000000000000000000000000042");
        small_ = pki.issue(root_, "small", "/CN=Serial One", KeyType::EcP256, kSignerExtensions, -1, 30, "01");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT cannot be used in a function
    // that returns a value.
    static slCertificate load(const PkiCert& pki) {
        slCertificate certificate;
        EXPECT_TRUE(certificate.fromPem(readText(pki.cert)));
        return certificate;
    }
    static SignerInfo signerInfo(const slCertificate& certificate, HashAlgorithm digest) {
        SignerInfo info{Certificate(certificate)};
        info.setDigestAlgorithm(DigestAlgorithmIdentifier(DigestAlgorithm::of(digest)));
        info.setSignatureAlgorithm(SignatureAlgorithmIdentifier(SignatureAlgorithm(ecdsaSignatureAlgorithmOid(digest))));
        // The signature octets are fixed; the tests in this suite only parse the SignedData and
        // never verify a signature.
        info.setSignature(Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01});
        return info;
    }
    using CmsPtr = std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)>;
    // Unlike inspectCms, this does not check that every input octet was consumed.
    static CmsPtr parse(const Bytes& der) {
        const unsigned char* cursor = der.data();
        return CmsPtr(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())), CMS_ContentInfo_free);
    }
    // The SignedData's top-level members, as identifier octets.
    static Bytes signedDataLayout(const Bytes& contentInfo) {
        // ContentInfo SEQ { OID, [0] { SignedData SEQ { ... } } }: walk the headers.
        const ASN1Object outer = ASN1Object::fromDer(contentInfo);
        const Bytes outerContent = outer.content();
        // The OID length is read from its single length octet. This holds because the content-type
        // OID is shorter than 128 octets.
        std::size_t position = 2 + outerContent[1];  // skip the OID (short form)
        const ASN1Object explicitTag = ASN1Object::fromDer(
            Bytes(outerContent.begin() + static_cast<std::ptrdiff_t>(position), outerContent.end()));
        const ASN1Object signedData = ASN1Object::fromDer(explicitTag.content());
        const Bytes members = signedData.content();
        Bytes layout;
        // Records the first identifier octet of each SignedData member and skips its body. For a
        // long-form length such as 0x82, n = 2 and the length is built big-endian from the next
        // two octets, making the header 4 octets.
        for (std::size_t i = 0; i < members.size();) {
            layout.push_back(members[i]);
            std::size_t length = members[i + 1], header = 2;
            if (length & 0x80) {
                const std::size_t n = length & 0x7F;
                length = 0;
                for (std::size_t k = 0; k < n; ++k) length = (length << 8) | members[i + 2 + k];
                header += n;
            }
            i += header + length;
        }
        return layout;
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline PkiCert root_, signer_, small_;
};

TEST_F(CmsSignedDataTest, CertificatesFieldOnlyWhenCertificatesWereAdded) {
    const slCertificate signer = load(signer_);
    PKCS7encoder without{ContentInfoData()};
    without.signedData().addSignerInfo(signerInfo(signer, HashAlgorithm::SHA256));
    // Without certificates the layout is version, digestAlgorithms, encapContentInfo, signerInfos.
    // With them, the [0] certificates field (0xA0) must appear between encapContentInfo and
    // signerInfos.
    EXPECT_EQ(signedDataLayout(without.der()), (Bytes{0x02, 0x31, 0x30, 0x31}));
    auto parsed = parse(without.der());
    ASSERT_TRUE(parsed);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> none(
        CMS_get1_certs(parsed.get()), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    // CMS_get1_certs may return null when there are no certificates, so null counts as zero.
    EXPECT_EQ(none ? sk_X509_num(none.get()) : 0, 0);

    PKCS7encoder with{ContentInfoData()};
    with.signedData().addSignerInfo(signerInfo(signer, HashAlgorithm::SHA256));
    with.signedData().addCertificate(Certificate(load(root_)));
    with.signedData().addCertificate(Certificate(signer));
    EXPECT_EQ(signedDataLayout(with.der()), (Bytes{0x02, 0x31, 0x30, 0xA0, 0x31}));
    parsed = parse(with.der());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(CMS_is_detached(parsed.get()));
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certs(
        CMS_get1_certs(parsed.get()), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    ASSERT_EQ(sk_X509_num(certs.get()), 2);
    // Certificates come back in the order they were added: root, then signer.
    EXPECT_EQ(X509_cmp(sk_X509_value(certs.get(), 0), load(root_).native()), 0);
    EXPECT_EQ(X509_cmp(sk_X509_value(certs.get(), 1), signer.native()), 0);
}

// Three signer infos use two digests. The SET must list SHA-256 once, followed by SHA-512.
TEST_F(CmsSignedDataTest, DigestAlgorithmsListEachIdentifierOnce) {
    const slCertificate signer = load(signer_);
    SignedData signedData{ContentInfoData()};
    signedData.addSignerInfo(signerInfo(signer, HashAlgorithm::SHA256));
    signedData.addSignerInfo(signerInfo(load(small_), HashAlgorithm::SHA256));
    signedData.addSignerInfo(signerInfo(signer, HashAlgorithm::SHA512));
    const Bytes contentInfo = ContentInfoSignedData(signedData.asn1()).asn1().encode();
    auto parsed = parse(contentInfo);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(parsed.get())), 3);

    const Bytes sha256 = DigestAlgorithmIdentifier(DigestAlgorithm::of(HashAlgorithm::SHA256)).asn1().encode();
    const Bytes sha512 = DigestAlgorithmIdentifier(DigestAlgorithm::of(HashAlgorithm::SHA512)).asn1().encode();
    Bytes both = sha256;
    both.insert(both.end(), sha512.begin(), sha512.end());
    ASN1Set expected;
    expected.setContent(both);
    const Bytes members = signedData.asn1().content();
    const Bytes expectedSet = expected.encode();
    // version 02 01 01, then the digestAlgorithms SET.
    EXPECT_EQ(Bytes(members.begin() + 3, members.begin() + 3 + static_cast<std::ptrdiff_t>(expectedSet.size())),
              expectedSet);
}

// serialMagnitude re-encoded as an ASN1Integer must equal the certificate's own DER serial.
// OpenSSL must then match the SignerInfo's issuer and serial to that certificate.
TEST_F(CmsSignedDataTest, IssuerAndSerialNumberCarriesTheCertificatesOwnSerialField) {
    for (const PkiCert* pki : {&signer_, &small_}) {
        const slCertificate certificate = load(*pki);
        unsigned char* out = nullptr;
        const int length = i2d_ASN1_INTEGER(X509_get0_serialNumber(certificate.native()), &out);
        const Bytes own(out, out + length);
        OPENSSL_free(out);

        const ASN1Integer serial(certificate.serialMagnitude());
        EXPECT_EQ(serial.encode(), own);

        PKCS7encoder encoder{ContentInfoData()};
        encoder.signedData().addSignerInfo(signerInfo(certificate, HashAlgorithm::SHA256));
        auto parsed = parse(encoder.der());
        ASSERT_TRUE(parsed);
        CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(parsed.get()), 0);
        EXPECT_EQ(CMS_SignerInfo_cert_cmp(info, certificate.native()), 0);
    }
    // Serial 01 encodes as INTEGER length 1, value 1.
    EXPECT_EQ(ASN1Integer(load(small_).serialMagnitude()).encode(), (Bytes{0x02, 0x01, 0x01}));
    // The 20-octet serial has its top bit set, so a 00 octet is prepended to keep it positive: 2
    // header octets + 21 content octets.
    EXPECT_EQ(ASN1Integer(load(signer_).serialMagnitude()).encode().size(), 2u + 21u);
}

}  // namespace
