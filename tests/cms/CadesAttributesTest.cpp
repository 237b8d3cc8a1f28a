// The CAdES signed attributes: the PAdES and the plain CAdES set as OpenSSL
// reads them, the two encodings, and the ESS signing-certificate attribute
// compared with the one OpenSSL itself builds for the same certificate.

#include <gtest/gtest.h>

#include <memory>

#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "cms/CadesSignedAttributes.h"
#include "cms/EssSigningCertificate.h"
#include "cms/HashAlgorithm.h"
#include "infra/Base64.h"
#include "infra/Logger.h"
#include "tests/support/TestSupport.h"
#include "tests/token/certificates/TestPki.h"
#include "token/slCertificate.h"

namespace {

using namespace Norvik;
using namespace veloris::test;

// Owns a stack of parsed attributes. Destruction frees each X509_ATTRIBUTE and then the stack, so
// values read through valueDer or types stay valid only while the AttributeStack lives.
struct AttributeStackFree {
    void operator()(STACK_OF(X509_ATTRIBUTE) * stack) const { sk_X509_ATTRIBUTE_pop_free(stack, X509_ATTRIBUTE_free); }
};
using AttributeStack = std::unique_ptr<STACK_OF(X509_ATTRIBUTE), AttributeStackFree>;

// Reads a SET OF Attribute (0x31) with OpenSSL's own template.
AttributeStack parseSet(const Bytes& der) {
    // d2i moves cursor past the octets it consumed. Comparing it with the end of der afterwards
    // catches trailing octets after the SET. The stack is still returned in that case, so the
    // caller sees the failure only as a failed expectation.
    const unsigned char* cursor = der.data();
    // PKCS7_ATTR_SIGN is OpenSSL's item for a signed-attribute SET OF. On any decoding error the
    // result is null, and each test guards it with ASSERT_TRUE before indexing.
    auto* stack = reinterpret_cast<STACK_OF(X509_ATTRIBUTE)*>(
        ASN1_item_d2i(nullptr, &cursor, static_cast<long>(der.size()), ASN1_ITEM_rptr(PKCS7_ATTR_SIGN)));
    EXPECT_EQ(cursor, der.data() + der.size());
    return AttributeStack(stack);
}

// The final 1 asks OBJ_obj2txt for dotted numbers rather than a short name, so the result can be
// compared with the kOid... strings. The zeroed buffer yields an empty string if nothing is
// written.
std::string oidText(const ASN1_OBJECT* object) {
    char text[80] = {};
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// Attribute types in the order they were encoded, so comparing against a vector checks both
// membership and order.
std::vector<std::string> types(const AttributeStack& stack) {
    std::vector<std::string> out;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(stack.get()); ++i) {
        out.push_back(oidText(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(stack.get(), i))));
    }
    return out;
}

// The one value of attribute i, re-encoded as DER by OpenSSL.
Bytes valueDer(const AttributeStack& stack, int i) {
    // A CAdES attribute here must carry exactly one value. i2d_ASN1_TYPE allocates the output
    // because out starts as nullptr, so it is copied into Bytes and released with OPENSSL_free.
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(stack.get(), i);
    EXPECT_EQ(X509_ATTRIBUTE_count(attribute), 1);
    unsigned char* out = nullptr;
    const int length = i2d_ASN1_TYPE(X509_ATTRIBUTE_get0_type(attribute, 0), &out);
    Bytes der(out, out + length);
    OPENSSL_free(out);
    return der;
}

// Expected order of the PAdES set: content-type, message-digest, signing-certificate-v2, with no
// signing time and no MIME type.
const std::vector<std::string> kPadesTypes{kOidContentType, kOidMessageDigest, kOidSigningCertificateV2};

class CadesAttributesTest : public ::testing::Test {
protected:
    // One PKI and one signer certificate for the whole suite, since every test only reads them.
    // The certificate is parsed into signer_ here, so the temporary directory is needed only until
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        TestPki pki(dir_->path());
        const auto root = pki.root("root", "/C=DE/O=Norvik Test/CN=Norvik Root CA", KeyType::EcP256);
        const auto signer = pki.issue(root, "signer", "/C=DE/CN=Max Mustermann/serialNumber=PNODE-7",
                                      KeyType::EcP256, kSignerExtensions, -1, 30,
                                      "9A00000000000000000000000000000000000001");
        ASSERT_TRUE(signer_.fromPem(readText(signer.cert)));
        // false asks for the bare 32-octet SHA-256 digest of "pdf", not a DigestInfo-wrapped one.
        // The tests pass it base64-encoded as an already computed hash.
        digest_ = *computeDigest(Bytes{'p', 'd', 'f'}, HashAlgorithm::SHA256, false);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static inline std::unique_ptr<TempDir> dir_;
    static inline slCertificate signer_;
    static inline Bytes digest_;
};

TEST_F(CadesAttributesTest, PadesSetHasThreeMembersWithTheGivenDigest) {
    CadesSignedAttributes attributes;
    // The fourth argument set means the base64 text is decoded and used as the digest itself. The
    // fifth set selects the PAdES profile, which the logging test below shows.
    attributes.buildSignedAttributesWithHash(encodeBase64(digest_), "", signer_.der(), true, true);
    const AttributeStack set = parseSet(attributes.derForSigning());
    ASSERT_TRUE(set);
    EXPECT_EQ(types(set), kPadesTypes);

    // content-type id-data, message-digest the digest as given.
    const Bytes idData = valueDer(set, 0);
    EXPECT_EQ(idData, (Bytes{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}));
    // 04 20 is the DER header of a 32-octet OCTET STRING (0x20 = 32, the SHA-256 length). The
    // message-digest value must equal that header followed by digest_ unchanged.
    Bytes octetString{0x04, 0x20};
    octetString.insert(octetString.end(), digest_.begin(), digest_.end());
    EXPECT_EQ(valueDer(set, 1), octetString);
}

TEST_F(CadesAttributesTest, PlainCadesSetAddsSigningTimeAndMimeType) {
    CadesSignedAttributes attributes;
    const std::string data = "the signed data";
    // With both flags false the builder decodes the base64 back to the 15 octets of "the signed
    // data" and hashes them itself. It adds signing-time and the given MIME type, giving five
    // attributes instead of three.
    attributes.buildSignedAttributesWithHash(encodeBase64(data), "application/pdf", signer_.der(), false, false);
    const AttributeStack set = parseSet(attributes.derForSigning());
    ASSERT_TRUE(set);
    EXPECT_EQ(types(set), (std::vector<std::string>{kOidContentType, kOidMessageDigest, kOidSigningTime,
                                                    kOidMimeType, kOidSigningCertificateV2}));

    // Without isHash the data itself is digested with SHA-256.
    const Bytes expectedDigest = *computeDigest(Bytes(data.begin(), data.end()), HashAlgorithm::SHA256, false);
    Bytes octetString{0x04, 0x20};
    octetString.insert(octetString.end(), expectedDigest.begin(), expectedDigest.end());
    EXPECT_EQ(valueDer(set, 1), octetString);

    // Signing time sits at index 2 and must be a UTCTime. ASN1_TIME_diff with nullptr as the
    // second time measures against the current clock, so the attribute must have been stamped
    // within five seconds of this check.
    const ASN1_TYPE* time = X509_ATTRIBUTE_get0_type(sk_X509_ATTRIBUTE_value(set.get(), 2), 0);
    ASSERT_EQ(ASN1_TYPE_get(time), V_ASN1_UTCTIME);
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, time->value.utctime, nullptr), 1);
    EXPECT_EQ(days, 0);
    EXPECT_LE(std::abs(seconds), 5);

    // The MIME type is a UTF8String. Its octets are copied by explicit length because ASN1_STRING
    // data is not guaranteed to be null-terminated.
    const ASN1_TYPE* mime = X509_ATTRIBUTE_get0_type(sk_X509_ATTRIBUTE_value(set.get(), 3), 0);
    ASSERT_EQ(ASN1_TYPE_get(mime), V_ASN1_UTF8STRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(mime->value.utf8string)),
                          static_cast<std::size_t>(ASN1_STRING_length(mime->value.utf8string))),
              "application/pdf");
}

// Before any build both encodings are empty. Afterwards the octets handed to the signer and the
// ones stored in the SignerInfo must have the same length and contents, with only the tag octet
// differing: 0x31 for signing, 0xA0 for the implicit form.
TEST_F(CadesAttributesTest, TwoEncodingsDifferInTheFirstOctetOnly) {
    CadesSignedAttributes attributes;
    EXPECT_TRUE(attributes.derForSigning().empty());
    EXPECT_TRUE(attributes.derImplicit().empty());

    attributes.buildSignedAttributesWithHash(encodeBase64(digest_), "", signer_.der(), true, true);
    Bytes forSigning = attributes.derForSigning();
    const Bytes implicit = attributes.derImplicit();
    ASSERT_EQ(forSigning.size(), implicit.size());
    EXPECT_EQ(forSigning[0], 0x31);
    EXPECT_EQ(implicit[0], 0xA0);
    // Patching the one tag octet and then comparing the whole buffer proves the length octets and
    // every attribute are shared between the two forms.
    forSigning[0] = 0xA0;
    EXPECT_EQ(forSigning, implicit);
}

// A first non-PAdES build with "text/plain" yields five attributes. The PAdES rebuild on the same
// object must leave exactly the three PAdES types, carrying the second digest, with no signing
// time or MIME type left over from the first call.
TEST_F(CadesAttributesTest, RebuildingReplacesTheWholeSet) {
    CadesSignedAttributes attributes;
    attributes.buildSignedAttributesWithHash(encodeBase64(digest_), "text/plain", signer_.der(), true, false);
    EXPECT_EQ(types(parseSet(attributes.derForSigning())).size(), 5u);

    const Bytes second = *computeDigest(Bytes{'x'}, HashAlgorithm::SHA256, false);
    attributes.buildSignedAttributesWithHash(encodeBase64(second), "", signer_.der(), true, true);
    const AttributeStack set = parseSet(attributes.derForSigning());
    EXPECT_EQ(types(set), kPadesTypes);
    Bytes octetString{0x04, 0x20};
    octetString.insert(octetString.end(), second.begin(), second.end());
    EXPECT_EQ(valueDer(set, 1), octetString);
}

// Text that does not decode as base64 does not make the build fail. The set still parses, and the
// message-digest value is an OCTET STRING of length zero.
TEST_F(CadesAttributesTest, UndecodableDigestTextGivesAnEmptyMessageDigest) {
    CadesSignedAttributes attributes;
    attributes.buildSignedAttributesWithHash("not base64!", "", signer_.der(), true, true);
    const AttributeStack set = parseSet(attributes.derForSigning());
    ASSERT_TRUE(set);
    EXPECT_EQ(valueDer(set, 1), (Bytes{0x04, 0x00}));
}

TEST_F(CadesAttributesTest, MessageDigestAttributeOfThirtyTwoOctets) {
    // 49 octets = a 2-octet SEQUENCE header plus 0x2F = 47 content octets. That content is a SET
    // holding the 34-octet OCTET STRING (2 header + 32 digest), which takes 36 octets, leaving 11
    // for the attribute type OID.
    const Bytes encoded = MessageDigestAttribute(ASN1OctetString(digest_)).asn1().encode();
    ASSERT_EQ(encoded.size(), 49u);
    EXPECT_EQ(encoded[0], 0x30);
    EXPECT_EQ(encoded[1], 0x2F);
}

// The last argument 1 makes OpenSSL include IssuerSerial, and nullptr adds no further
// certificates. Byte equality with index 2 of the PAdES set therefore checks the hash, the
// algorithm encoding and the issuer and serial fields all at once.
TEST_F(CadesAttributesTest, SigningCertificateV2IsWhatOpensslBuildsForTheCertificate) {
    // OpenSSL's own ESS attribute value for SHA-256 with IssuerSerial.
    std::unique_ptr<ESS_SIGNING_CERT_V2, decltype(&ESS_SIGNING_CERT_V2_free)> reference(
        OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), signer_.native(), nullptr, 1), ESS_SIGNING_CERT_V2_free);
    ASSERT_TRUE(reference);
    unsigned char* out = nullptr;
    const int length = i2d_ESS_SIGNING_CERT_V2(reference.get(), &out);
    const Bytes expected(out, out + length);
    OPENSSL_free(out);

    CadesSignedAttributes attributes;
    attributes.buildSignedAttributesWithHash(encodeBase64(digest_), "", signer_.der(), true, true);
    const AttributeStack set = parseSet(attributes.derForSigning());
    ASSERT_TRUE(set);
    EXPECT_EQ(valueDer(set, 2), expected);
}

// For each hash code the attribute is built directly and read back three ways: the type OID
// chooses version 1 or 2, the start of ESSCertID shows whether hashAlgorithm is present, and
// OpenSSL's ESS check confirms it matches the certificate.
TEST_F(CadesAttributesTest, SigningCertificateVersionAndHashFieldByCode) {
    struct Case {
        HashAlgorithm code;
        const char* type;
        // The certHash OCTET STRING header carries the digest length: 0x20 = 32 for SHA-256, 0x40
        // = 64 for SHA-512, 0x14 = 20 for SHA-1.
        Bytes certIdStart;  // first octets of the ESSCertID(v2) content
    };
    const Case cases[] = {
        // SHA-256 is the default hashAlgorithm and is left out.
        {HashAlgorithm::SHA256, kOidSigningCertificateV2, {0x04, 0x20}},
        {HashAlgorithm::SHA512,
         kOidSigningCertificateV2,
         {0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40}},
        // SHA-1 builds version 1, which has no hashAlgorithm field.
        {HashAlgorithm::SHA1, kOidSigningCertificate, {0x04, 0x14}},
    };
    // The stack only borrows the certificate: sk_X509_free leaves it alone.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(sk_X509_new_null(),
                                                                     [](STACK_OF(X509)* s) { sk_X509_free(s); });
    // The chain holds only the signer certificate, the one the ESS entry must name.
    sk_X509_push(chain.get(), signer_.native());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Bytes attributeDer = signingCertificateAttribute(signer_.der(), c.code, true).asn1().encode();
        const unsigned char* cursor = attributeDer.data();
        std::unique_ptr<X509_ATTRIBUTE, decltype(&X509_ATTRIBUTE_free)> attribute(
            d2i_X509_ATTRIBUTE(nullptr, &cursor, static_cast<long>(attributeDer.size())), X509_ATTRIBUTE_free);
        ASSERT_TRUE(attribute);
        EXPECT_EQ(oidText(X509_ATTRIBUTE_get0_object(attribute.get())), c.type);
        // For a SEQUENCE value OpenSSL keeps the complete DER, tag and length included. That is
        // why it can be handed to ASN1Object::fromDer and to the d2i functions below unchanged.
        const ASN1_STRING* sequence = X509_ATTRIBUTE_get0_type(attribute.get(), 0)->value.sequence;
        const Bytes value(ASN1_STRING_get0_data(sequence), ASN1_STRING_get0_data(sequence) + ASN1_STRING_length(sequence));

        // SigningCertificate(V2) SEQ { certs SEQ { ESSCertID(v2) SEQ { ... } } }, each the only member.
        const Bytes certId =
            ASN1Object::fromDer(ASN1Object::fromDer(ASN1Object::fromDer(value).content()).content()).content();
        ASSERT_GT(certId.size(), c.certIdStart.size());
        EXPECT_EQ(Bytes(certId.begin(), certId.begin() + static_cast<std::ptrdiff_t>(c.certIdStart.size())),
                  c.certIdStart);

        // OpenSSL checks the hash and the IssuerSerial against the certificate.
        const unsigned char* valueCursor = value.data();
        // Version 1 and version 2 have separate OpenSSL types, so the parsed value goes into the
        // first or the second argument of OSSL_ESS_check_signing_certs; the last argument 1
        // requires a signing certificate to be found.
        if (c.code == HashAlgorithm::SHA1) {
            std::unique_ptr<ESS_SIGNING_CERT, decltype(&ESS_SIGNING_CERT_free)> ess(
                d2i_ESS_SIGNING_CERT(nullptr, &valueCursor, static_cast<long>(value.size())), ESS_SIGNING_CERT_free);
            ASSERT_TRUE(ess);
            EXPECT_EQ(OSSL_ESS_check_signing_certs(ess.get(), nullptr, chain.get(), 1), 1);
        } else {
            std::unique_ptr<ESS_SIGNING_CERT_V2, decltype(&ESS_SIGNING_CERT_V2_free)> ess(
                d2i_ESS_SIGNING_CERT_V2(nullptr, &valueCursor, static_cast<long>(value.size())),
                ESS_SIGNING_CERT_V2_free);
            ASSERT_TRUE(ess);
            EXPECT_EQ(OSSL_ESS_check_signing_certs(nullptr, ess.get(), chain.get(), 1), 1);
        }
    }
}

// The log goes to a fresh temporary file and logging is switched on. One PAdES build is followed
// by one non-PAdES build, and their messages must appear in that order.
TEST_F(CadesAttributesTest, BuilderLogsWhichProfileItBuilt) {
    TempDir logDir;
    const auto log = logDir / "velorisPdf.log";
    Logger::instance().open(log.string(), false);
    Logger::instance().enabled = true;
    CadesSignedAttributes attributes;
    attributes.buildSignedAttributesWithHash(encodeBase64(digest_), "", signer_.der(), true, true);
    attributes.buildSignedAttributesWithHash(encodeBase64(digest_), "", signer_.der(), true, false);
    Logger::close();
    const std::string text = readText(log);
    // Both messages share the prefix up to "buildSignedAttributesWithHash"; only " PAdES" versus "
    // not PAdES" tells them apart.
    const auto pades = text.find("CadesSignedAttributes: buildSignedAttributesWithHash PAdES");
    const auto plain = text.find("CadesSignedAttributes: buildSignedAttributesWithHash not PAdES");
    ASSERT_NE(pades, std::string::npos) << text;
    ASSERT_NE(plain, std::string::npos) << text;
    EXPECT_LT(pades, plain);
}

}  // namespace
