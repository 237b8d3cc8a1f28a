// A complete detached CAdES signature assembled from our classes, with a
// software key standing in for the card (it signs the derForSigning octets as
// the card would: raw r||s for ECDSA, PKCS #1 v1.5 over the DigestInfo for
// RSA), must be accepted by `openssl cms -verify` and by OpenSSL's CMS parser.

#include <gtest/gtest.h>

#include <memory>

#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "cms/CadesSignedAttributes.h"
#include "cms/CadesUtil.h"
#include "cms/HashAlgorithm.h"
#include "cms/PKCS7encoder.h"
#include "cms/SignatureTimestamp.h"
#include "infra/Base64.h"
#include "tests/cms/SoftwareKeySigner.h"
#include "tests/support/TestSupport.h"
#include "tests/token/certificates/TestPki.h"
#include "infra/OpenSslHandles.h"

namespace {

using namespace Norvik;
using namespace ::veloris::test;

// The PEM key is read with no password callback. A failed read yields a null EvpPkeyPtr, which the
// EVP calls in rawSign then reject.
openssl::EvpPkeyPtr loadKey(const std::filesystem::path& file) {
    const std::string pem = readText(file);
    openssl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return openssl::EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// The key signs prepared input without hashing it, as a card does with
// CKM_ECDSA (input: the SHA-256 digest) and CKM_RSA_PKCS (input: DigestInfo).
Bytes rawSign(EVP_PKEY* key, const Bytes& input, bool rsa) {
    // EVP_PKEY_sign is called twice. The first call with a null buffer reports the maximum length,
    // and the second signs. The final resize matters for ECDSA, whose DER signature is often
    // shorter than the maximum.
    openssl::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(EVP_PKEY_sign_init(context.get()), 1);
    if (rsa) {
        // PKCS #1 v1.5 padding is applied to the input as given, so for RSA the caller must pass a
        // complete DigestInfo, not a bare hash.
        EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    }
    std::size_t length = 0;
    EXPECT_EQ(EVP_PKEY_sign(context.get(), nullptr, &length, input.data(), input.size()), 1);
    Bytes signature(length);
    EXPECT_EQ(EVP_PKEY_sign(context.get(), signature.data(), &length, input.data(), input.size()), 1);
    signature.resize(length);
    return signature;
}

// The same SignedData twice: raw DER and its base64 text with 76-character lines. The first test
// checks that one decodes to the other.
struct SignedCms {
    Bytes der;
    std::string base64;
};

// Parameterised by the signer's key type. Every test gets a fresh directory and PKI from SetUp.
// dir_ is declared first, so it exists before SetUp runs and is destroyed after everything that
// uses it.
class CmsInteropTest : public ::testing::TestWithParam<KeyType> {
protected:
    void SetUp() override {
        pki_ = std::make_unique<TestPki>(dir_.path());
        root_ = pki_->root("root", "/C=DE/O=Norvik Test/CN=Norvik Root CA", KeyType::EcP256);
        inter_ = pki_->issue(root_, "inter", "/C=DE/O=Norvik Test/CN=Norvik Signing CA", KeyType::EcP256,
                             kCaExtensions, -60, 1000);
        signer_ = pki_->issue(inter_, "signer", "/C=DE/CN=Max Mustermann/serialNumber=PNODE-4711", GetParam(),
                              kSignerExtensions, -1, 365, "C000000000000000000000000000000000000007");
        // certificates_ ends up as root, intermediate, signer in that order. sign() takes index 2,
        // and the parser test compares the CMS certificate list index by index against it.
        for (const PkiCert* c : {&root_, &inter_, &signer_}) {
            slCertificate certificate;
            ASSERT_TRUE(certificate.fromPem(readText(c->cert)));
            certificates_.push_back(certificate);
        }
        // 3000 octets of fixed, non-repeating-looking content, written to data.bin as the detached
        // content that openssl verifies.
        for (int i = 0; i < 3000; ++i) data_.push_back(static_cast<std::uint8_t>(i * 7 + i / 13));
        writeBytes(dir_ / "data.bin", data_);
    }

    bool rsa() const { return GetParam() == KeyType::Rsa2048; }

    // Assembles the signature the way the signer does for one document digest.
    SignedCms sign() {
        const slCertificate& signer = certificates_[2];
        const Bytes digest = *computeDigest(data_, HashAlgorithm::SHA256, false);
        CadesSignedAttributes attributes;
        // Only the document digest is given (isHash and PAdES both set), so the signed attributes
        // are the three-member PAdES set that the parser test counts.
        attributes.buildSignedAttributesWithHash(encodeBase64(digest), "", signer.der(), true, true);

        const auto key = loadKey(signer_.key);
        Bytes signatureValue;
        if (rsa()) {
            // RSA: computeDigest with true returns the DigestInfo-wrapped SHA-256 of the attribute
            // SET, which rawSign then pads and signs like CKM_RSA_PKCS.
            signatureValue = rawSign(key.get(), *computeDigest(attributes.derForSigning(), HashAlgorithm::SHA256, true),
                                     true);
        } else {
            // ECDSA: the bare SHA-256 of the attribute SET is signed. OpenSSL's DER signature is
            // turned into the raw r||s form a card returns, and that goes through
            // formatSignatureValue, so the CMS carries what that function makes of card output.
            const Bytes hash = *computeDigest(attributes.derForSigning(), HashAlgorithm::SHA256, false);
            signatureValue =
                Norvik::veloris::cms::formatSignatureValue(ecdsaRawFromDer(rawSign(key.get(), hash, false)), true);
        }

        // ContentInfoData is given no content, so the SignedData is detached, as the parser test
        // checks.
        PKCS7encoder encoder{ContentInfoData()};
        SignerInfo signerInfo{Certificate(signer)};
        signerInfo.setDigestAlgorithm(DigestAlgorithmIdentifier(DigestAlgorithm::of(HashAlgorithm::SHA256)));
        signerInfo.setSignatureAlgorithm(SignatureAlgorithmIdentifier(SignatureAlgorithm(
            rsa() ? rsaSignatureAlgorithmOid(HashAlgorithm::SHA256) : ecdsaSignatureAlgorithmOid(HashAlgorithm::SHA256))));
        signerInfo.setSignature(signatureValue);
        // The signature was computed over derForSigning, the SET-tagged form, while the SignerInfo
        // stores derImplicit. Verifiers re-tag the stored attributes as a SET before hashing,
        // which works because the two forms differ only in their first octet.
        signerInfo.setSignedAttributes(ASN1Object::fromDer(attributes.derImplicit()));
        encoder.signedData().addSignerInfo(signerInfo);
        // The chain from the root down, then the signer certificate.
        encoder.signedData().addCertificate(Certificate(certificates_[0]));
        encoder.signedData().addCertificate(Certificate(certificates_[1]));
        encoder.signedData().addCertificate(Certificate(signer));
        // BASE64_LINES_76 selects 76-character lines ending in CR LF, which decodeBase64 must
        // strip again.
        return {encoder.der(), encoder.toBase64(BASE64_LINES_76)};
    }

    // Verifies dir_/cms.der, so the caller must write it first. Only the root is trusted; the
    // intermediate has to come from the certificates inside the CMS. "-purpose any" corresponds to
    // X509_PURPOSE_ANY in the in-process check.
    CommandResult opensslVerify(const std::filesystem::path& content) {
        return run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", (dir_ / "cms.der").string(),
                    "-content", content.string(), "-CAfile", root_.cert.string(), "-purpose", "any", "-out",
                    (dir_ / "verified.bin").string()});
    }

    TempDir dir_;
    std::unique_ptr<TestPki> pki_;
    PkiCert root_, inter_, signer_;
    std::vector<slCertificate> certificates_;
    Bytes data_;
};

TEST_P(CmsInteropTest, OpensslCmsVerifyAcceptsTheDetachedSignature) {
    const SignedCms cms = sign();
    EXPECT_EQ(decodeBase64(cms.base64), cms.der);
    writeBytes(dir_ / "cms.der", cms.der);

    const CommandResult accepted = opensslVerify(dir_ / "data.bin");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_NE(accepted.err.find("Verification successful"), std::string::npos) << accepted.err;

    // The same signature over changed content must be refused.
    Bytes changed = data_;
    // Flipping one bit of one octet changes the SHA-256 of the content, so it no longer matches
    // the message-digest attribute and verification must fail.
    changed[100] ^= 0x01;
    writeBytes(dir_ / "changed.bin", changed);
    const CommandResult refused = opensslVerify(dir_ / "changed.bin");
    EXPECT_NE(refused.exitCode, 0);
}

TEST_P(CmsInteropTest, OpensslCmsParserVerifiesAndSeesCertificatesRootFirst) {
    const SignedCms cms = sign();
    const unsigned char* cursor = cms.der.data();
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> parsed(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cms.der.size())), CMS_ContentInfo_free);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(cursor, cms.der.data() + cms.der.size());
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(parsed.get())), NID_pkcs7_signed);
    // Detached because no content was embedded; the content BIO passed to CMS_verify supplies it.
    EXPECT_TRUE(CMS_is_detached(parsed.get()));

    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certs(
        CMS_get1_certs(parsed.get()), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    ASSERT_EQ(sk_X509_num(certs.get()), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(X509_cmp(sk_X509_value(certs.get(), i), certificates_[static_cast<std::size_t>(i)].native()), 0);
    }

    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(parsed.get());
    ASSERT_EQ(sk_CMS_SignerInfo_num(infos), 1);
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);
    EXPECT_EQ(CMS_SignerInfo_cert_cmp(info, certificates_[2].native()), 0);
    // Three signed attributes: the PAdES set built in sign().
    EXPECT_EQ(CMS_signed_get_attr_count(info), 3);

    // As on the command line, only the root is trusted and any purpose is accepted. CMS_BINARY
    // stops OpenSSL from converting the content to MIME canonical form, which would change the
    // octets being hashed.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    X509_STORE_add_cert(store.get(), certificates_[0].native());
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    openssl::BioPtr content(BIO_new_mem_buf(data_.data(), static_cast<int>(data_.size())));
    EXPECT_EQ(CMS_verify(parsed.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY), 1);
}

// The timestamp goes in as an unsigned attribute: the signature must still
// verify, and OpenSSL must find the token, byte for byte, under
// id-aa-signatureTimeStampToken. The token here is a stand-in ContentInfo
// (another CMS); what a server sends is checked where it is received.
TEST_P(CmsInteropTest, TimestampAttributeLeavesTheSignatureValidAndOpensslReadsIt) {
    using Norvik::veloris::cms::signatureValueOf;
    using Norvik::veloris::cms::withSignatureTimestamp;
    // A second sign() produces another complete CMS that serves as the token; only its bytes
    // matter here.
    const SignedCms cms = sign();
    const Bytes token = sign().der;
    const std::optional<Bytes> stamped = withSignatureTimestamp(cms.der, token);
    ASSERT_TRUE(stamped);
    writeBytes(dir_ / "cms.der", *stamped);
    const CommandResult accepted = opensslVerify(dir_ / "data.bin");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;

    const unsigned char* cursor = stamped->data();
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> parsed(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(stamped->size())), CMS_ContentInfo_free);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(cursor, stamped->data() + stamped->size());
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(parsed.get()), 0);
    ASSERT_NE(info, nullptr);
    // Adding the token must leave the signed attributes untouched (still three), so the signature
    // over them stays valid, as the openssl run above shows.
    EXPECT_EQ(CMS_signed_get_attr_count(info), 3);
    ASSERT_EQ(CMS_unsigned_get_attr_count(info), 1);
    X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(info, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)), NID_id_smime_aa_timeStampToken);
    ASSERT_EQ(X509_ATTRIBUTE_count(attribute), 1);
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // The token is stored as one SEQUENCE value. OpenSSL's SEQUENCE string holds the complete DER,
    // so it must equal the token octet for octet.
    ASSERT_EQ(value->type, V_ASN1_SEQUENCE);
    EXPECT_EQ(Bytes(value->value.sequence->data, value->value.sequence->data + value->value.sequence->length), token);

    // The value a server is asked to stamp is the one OpenSSL sees, before
    // and after the token was added.
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(info);
    const Bytes expected(signature->data, signature->data + signature->length);
    EXPECT_EQ(signatureValueOf(cms.der), expected);
    EXPECT_EQ(signatureValueOf(*stamped), expected);
}

// Each row must make withSignatureTimestamp return an empty optional, never a partly modified CMS.
TEST_P(CmsInteropTest, TimestampIsRefusedForACmsItCannotPlaceItIn) {
    using Norvik::veloris::cms::withSignatureTimestamp;
    const Bytes der = sign().der;
    const Bytes token = sign().der;
    Bytes indefinite = der;  // the outer SEQUENCE in BER's indefinite form
    // Replaces the outer SEQUENCE's length octet with 0x80, the indefinite-length marker.
    indefinite[1] = 0x80;
    Bytes trailing = der;  // an octet behind the ContentInfo
    trailing.push_back(0x00);
    const struct {
        const char* what;
        Bytes cms;
        Bytes token;
    } rows[] = {
        // A token is added once; a second one would be a second time claim.
        {"already stamped", *withSignatureTimestamp(der, token), token},
        // Cut anywhere inside, the lengths no longer fit.
        {"truncated", Bytes(der.begin(), der.end() - 1), token},
        {"trailing octet", trailing, token},
        {"indefinite length", indefinite, token},
        {"empty", Bytes{}, token},
        {"no token", der, Bytes{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(withSignatureTimestamp(row.cms, row.token));
    }
    // Forty octets hold only the start of the ContentInfo, so no signature value can be found.
    EXPECT_FALSE(Norvik::veloris::cms::signatureValueOf(Bytes(der.begin(), der.begin() + 40)));
}

// The naming lambda gives the two instantiations readable names, so failures show EcP256 or
// Rsa2048 instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(Keys, CmsInteropTest, ::testing::Values(KeyType::EcP256, KeyType::Rsa2048),
                         [](const ::testing::TestParamInfo<KeyType>& info) {
                             return info.param == KeyType::EcP256 ? std::string("EcP256") : std::string("Rsa2048");
                         });

}  // namespace
