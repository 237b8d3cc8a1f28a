// The cryptographic check of signatures made by openssl from the test PKI,
// intact and damaged, offline: integrity, signer, chain, indication. Each
// row's integrity is compared with `openssl cms -verify -noverify`.

#include <algorithm>

#include <openssl/cms.h>
#include <openssl/sha.h>

#include "tests/verify/VerificationTestSupport.h"
#include "verify/OpenSslOwners.h"

namespace {

using namespace veloris::test;
using verify::Indication;
using verify::SubIndication;

// The bytes that every signature in this file is made over and validated against. ContentByte
// damage changes a copy, so this constant stays the same for every row.
const Octets kContent = [] {
    const std::string text = "%PDF-1.7 the byte ranges around /Contents of a signed revision";
    return Octets(text.begin(), text.end());
}();

// The signature value of the CMS's only signer, found in its DER and one
// bit of it flipped.
void flipSignatureValue(Octets& der) {
    // d2i_CMS_ContentInfo advances the pointer it is given, so it gets its own pointer and
    // der.data() stays at the start. The parsed signature value is then found in the raw DER with
    // std::search, and its first occurrence is the one altered.
    const unsigned char* at = der.data();
    verify::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size())));
    // A fatal assertion in this void helper returns only from the helper. The caller's check()
    // goes on with the bytes it already has.
    ASSERT_TRUE(cms);
    const ASN1_OCTET_STRING* value =
        CMS_SignerInfo_get0_signature(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0));
    const unsigned char* data = ASN1_STRING_get0_data(value);
    const auto found = std::search(der.begin(), der.end(), data, data + ASN1_STRING_length(value));
    ASSERT_NE(found, der.end());
    // Only content bytes of the value change, never its tag or length. The CMS still parses, so
    // the damage shows up as a cryptographic failure. For example, a 72-byte value has bit 0 of
    // byte 36 flipped.
    found[ASN1_STRING_length(value) / 2] ^= 0x01;
}

// Each kind selects one branch of the switch in check(). None, ContentByte and SignatureByte keep
// well-formed input; the other kinds replace or extend the /Contents bytes.
enum class Damage { None, ContentByte, SignatureByte, Truncated, Garbage, Huge, TrailingJunk };

// `how` is handed to opensslSign and `subFilter` to validate. The last four fields are compared
// one by one with the report.
struct Row {
    const char* name;
    OpensslSigning how;
    Damage damage;
    std::string subFilter;
    Indication indication;
    SubIndication subIndication;
    bool integrity;
    bool trusted;
};

// One flag drives both signed attributes and the CAdES attributes. So signing("x", false) gives a
// signature with neither, which the rows pair with adbe.pkcs7.detached. Every other option keeps
// its OpensslSigning default.
OpensslSigning signing(const std::string& signer, bool attributes = true) {
    OpensslSigning how;
    how.signer = signer;
    how.attributes = attributes;
    how.cades = attributes;
    return how;
}

// Clears only the one bool member it is pointed at. For example, without(&OpensslSigning::chain)
// gives the default options with no chain certificates put in the CMS.
OpensslSigning without(bool OpensslSigning::*part) {
    OpensslSigning how;
    how.*part = false;
    return how;
}

// Passed as the first argument of validate. It chooses how the /Contents bytes are read.
const std::string kCades = "ETSI.CAdES.detached";
const std::string kPkcs7 = "adbe.pkcs7.detached";

// Rows run in order inside one test. A `{}` in the second column means the default signing
// options. Rows with damaged content or a damaged signature expect integrity false but trusted
// true, so the chain is still expected to be built. The trailing-junk row expects integrity true
// with an Invalid indication: the DER verifies, and only the bytes after it are rejected.
const Row kRows[] = {
    // CAdES with ESS signing-certificate-v2, chain in the CMS, root trusted.
    {"cades_intact", {}, Damage::None, kCades, Indication::Valid, SubIndication::None, true, true},
    // Without signed attributes the signature is over the content digest.
    {"rsa_without_attributes", signing("rsa-signer", false), Damage::None, kPkcs7, Indication::Valid,
     SubIndication::None, true, true},
    {"ec_without_attributes", signing("signer", false), Damage::None, kPkcs7, Indication::Valid, SubIndication::None,
     true, true},
    // A changed document: the messageDigest differs.
    {"content_changed", {}, Damage::ContentByte, kCades, Indication::Invalid, SubIndication::HashFailure, false, true},
    // RSA gives its digest back, so a changed document is told from a broken signature ...
    {"content_changed_rsa_without_attributes", signing("rsa-signer", false), Damage::ContentByte, kPkcs7,
     Indication::Invalid, SubIndication::HashFailure, false, true},
    // ... ECDSA cannot tell them apart.
    {"content_changed_ec_without_attributes", signing("signer", false), Damage::ContentByte, kPkcs7,
     Indication::Invalid, SubIndication::SigCryptoFailure, false, true},
    {"signature_value_changed", {}, Damage::SignatureByte, kCades, Indication::Invalid,
     SubIndication::SigCryptoFailure, false, true},
    {"signature_value_changed_rsa", signing("rsa-signer"), Damage::SignatureByte, kCades, Indication::Invalid,
     SubIndication::SigCryptoFailure, false, true},
    {"garbage", {}, Damage::Garbage, kCades, Indication::Invalid, SubIndication::FormatFailure, false, false},
    {"truncated", {}, Damage::Truncated, kCades, Indication::Invalid, SubIndication::FormatFailure, false, false},
    {"larger_than_any_signature", {}, Damage::Huge, kCades, Indication::Invalid, SubIndication::FormatFailure, false,
     false},
    // Bytes other than zero padding after the DER are nobody's signature.
    {"junk_after_the_der", {}, Damage::TrailingJunk, kCades, Indication::Invalid, SubIndication::FormatFailure, true,
     true},
    // A root that comes with the signature is not trusted for that.
    {"unknown_root", [] {
         // The stranger signer with chain off. The row expects no path to a loaded trust anchor,
         // so the result is Indeterminate with NoCertificateChainFound.
         OpensslSigning how = signing("stranger");
         how.chain = false;
         return how;
     }(),
     Damage::None, kCades, Indication::Indeterminate, SubIndication::NoCertificateChainFound, true, false},
    {"intermediate_missing", without(&OpensslSigning::chain), Damage::None, kCades, Indication::Indeterminate,
     SubIndication::NoCertificateChainFound, true, false},
    {"expired_signer", signing("expired-signer"), Damage::None, kCades, Indication::Indeterminate,
     SubIndication::OutOfBoundsNoPoe, true, true},
    {"identified_by_key_identifier", [] {
         // With keyIdentifier set, check() expects signerIdentifiedBy to read "subject key
         // identifier" instead of "issuer and serial number".
         OpensslSigning how;
         how.keyIdentifier = true;
         return how;
     }(),
     Damage::None, kCades, Indication::Valid, SubIndication::None, true, true},
    {"signer_certificate_missing", without(&OpensslSigning::signerCertificate), Damage::None, kCades,
     Indication::Indeterminate, SubIndication::NoSigningCertificateFound, false, false},
    // An attached content where a detached signature belongs.
    {"cades_with_attached_content", without(&OpensslSigning::detached), Damage::None, kCades, Indication::Invalid,
     SubIndication::FormatFailure, true, true},
    {"unsupported_subfilter", {}, Damage::None, "adbe.x509.rsa_sha1", Indication::Indeterminate,
     SubIndication::SigConstraintsFailure, false, false},
    // Weak algorithms are reported, not held against the signature.
    {"sha1_and_rsa_1024", [] {
         // SHA-1 with the weak-signer certificate. The row still expects Valid; the weakness is
         // checked in the report's weakAlgorithms list by a later test.
         OpensslSigning how = signing("weak-signer");
         how.digest = "sha1";
         return how;
     }(),
     Damage::None, kCades, Indication::Valid, SubIndication::None, true, true},
};

// A fixture subclass, so that check() can reach the protected pki(), work_ and validate of
// VerificationTest.
class CmsRows : public VerificationTest {
protected:
    void check(const Row& row);
};

// The rows in one test program, as each program makes a PKI of its own.
TEST_F(CmsRows, OpensslSignaturesIntactAndDamaged) {
    // SCOPED_TRACE adds the row's name to every failure message. An ASSERT inside check() ends
    // only that row, so the rows after it still run.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        check(row);
    }
}

void CmsRows::check(const Row& row) {
    // An empty result means the openssl signing command produced nothing, and the row stops here.
    Octets der = opensslSign(pki(), work_, kContent, row.how);
    ASSERT_FALSE(der.empty());
    Octets content = kContent;
    // `der` and `contents` are kept apart. The damage cases derive new bytes from `der`, and the
    // openssl comparison trims `contents` back to der.size().
    Octets contents = padded(der);
    switch (row.damage) {
    case Damage::None: break;
    // Bit 0x20 of the middle content byte is flipped, and the signature is left as signed.
    case Damage::ContentByte: content[content.size() / 2] ^= 0x20; break;
    case Damage::SignatureByte:
        flipSignatureValue(der);
        // Padding is done again because `contents` was built from the DER before the flip.
        contents = padded(der);
        break;
    // Keeps the first half of the DER and then pads it. For example, a 1500-byte DER keeps 750
    // bytes and is followed by padding.
    case Damage::Truncated: contents = padded(Octets(der.begin(), der.begin() + der.size() / 2)); break;
    // Same length as the real DER, but every byte is 0x5A, so nothing in it parses as CMS.
    case Damage::Garbage: contents = padded(Octets(der.size(), 0x5A)); break;
    case Damage::Huge:
        // `der` itself grows to one byte past kMaxCmsSize, and no padding is added. This is why
        // `checkable` leaves the Huge row out of the openssl comparison.
        der.resize(verify::kMaxCmsSize + 1, 0x30);
        contents = der;
        break;
    // Writes 'X' ten bytes past the end of the DER, inside the padding. padded() must therefore
    // leave at least 11 bytes after the DER.
    case Damage::TrailingJunk: contents[der.size() + 10] = 'X'; break;
    }
    const verify::SignatureValidation result = validate(row.subFilter, contents, content);
    const verify::SignatureReport& report = result.report;
    // On a mismatch, nameOf prints the actual value's name next to the raw enum.
    EXPECT_EQ(report.indication, row.indication) << verify::nameOf(report.indication);
    EXPECT_EQ(report.subIndication, row.subIndication) << verify::nameOf(report.subIndication);
    EXPECT_EQ(report.integrity, row.integrity);
    EXPECT_EQ(report.trusted, row.trusted);
    EXPECT_EQ(report.revocation, verify::RevocationStatus::NotChecked);  // offline, nothing embedded
    // The identification method is checked only when integrity held. Rows that fail integrity are
    // not required to name how the signer was found.
    if (report.integrity) {
        EXPECT_EQ(report.signerIdentifiedBy,
                  row.how.keyIdentifier ? "subject key identifier" : "issuer and serial number");
    }
    // Every result other than Valid must carry at least one problem that explains it.
    if (row.indication != Indication::Valid) {
        EXPECT_FALSE(report.problems.empty());
    }
    // openssl reads the DER and ignores what follows it.
    const bool checkable = row.subFilter != "adbe.x509.rsa_sha1" && row.how.signerCertificate && row.how.detached &&
                           row.damage != Damage::Huge;
    if (checkable) {
        // Cut to der.size(), which drops the padding and the junk written after it, so the junk
        // row compares as intact. Truncated input becomes half a DER followed by zeros; garbage
        // stays all 0x5A.
        const Octets damaged(contents.begin(), contents.begin() + std::min(contents.size(), der.size()));
        EXPECT_EQ(opensslIntegrity(damaged, content), row.integrity) << "openssl disagrees on integrity";
    }
}

// adbe.pkcs7.sha1: the CMS signs the SHA-1 digest of the ranges, inside.
TEST_F(VerificationTest, Pkcs7Sha1SignsTheDigestOfTheRanges) {
    // 20 bytes, the length of a SHA-1 digest.
    Octets digest(20);
    SHA1(kContent.data(), kContent.size(), digest.data());
    OpensslSigning how = signing("rsa-signer");
    // The digest is signed as attached content, as adbe.pkcs7.sha1 requires: the CMS carries the
    // ranges' SHA-1 digest inside it.
    how.detached = false;
    how.digest = "sha1";
    const Octets der = opensslSign(pki(), work_, digest, how);
    ASSERT_FALSE(der.empty());
    // validate receives the ranges, not the digest. It must hash them itself and compare the
    // result with the digest inside the CMS.
    const verify::SignatureValidation intact = validate("adbe.pkcs7.sha1", padded(der), kContent);
    EXPECT_EQ(intact.report.indication, Indication::Valid) << verify::nameOf(intact.report.subIndication);
    EXPECT_TRUE(intact.report.integrity);
    EXPECT_EQ(intact.report.weakAlgorithms, std::vector<std::string>{"SHA-1 digest"});

    Octets changed = kContent;
    // The CMS stays cryptographically intact. Only the digest of the ranges no longer matches its
    // content, so the expected result is HashFailure.
    changed[3] ^= 0x01;
    const verify::SignatureValidation broken = validate("adbe.pkcs7.sha1", padded(der), changed);
    EXPECT_EQ(broken.report.indication, Indication::Invalid);
    EXPECT_EQ(broken.report.subIndication, SubIndication::HashFailure);
}

TEST_F(VerificationTest, SignerFactsAlgorithmsAndPath) {
    const Octets der = opensslSign(pki(), work_, kContent);
    const verify::SignatureReport report = validate(kCades, padded(der), kContent).report;
    EXPECT_EQ(report.signer.commonName, "Erika Mustermann");
    EXPECT_EQ(report.signer.subject,
              "CN=Erika Mustermann,SN=Mustermann,GN=Erika,serialNumber=PNODE-4711,O=Norvik GmbH Test-PKI,C=DE");
    EXPECT_EQ(report.signer.issuer, "CN=Veloris Test Signing CA,O=Norvik GmbH Test-PKI,C=DE");
    // openssl prints "serial=<hex>" and a newline. The first two characters of
    // report.signer.serial are dropped before the comparison.
    const CommandResult serial = run({"openssl", "x509", "-noout", "-serial", "-in", pki().certificate("signer").string()});
    EXPECT_EQ("serial=" + report.signer.serial.substr(2) + "\n", serial.out);
    const verify::CertificateFacts& facts = report.signingCertificate;
    EXPECT_TRUE(facts.nonRepudiation);
    EXPECT_EQ(facts.keyUsage, std::vector<std::string>{"nonRepudiation"});
    EXPECT_TRUE(facts.qcCompliance);
    EXPECT_TRUE(facts.qcSscd);
    EXPECT_FALSE(facts.certificateAuthority);
    EXPECT_EQ(facts.keyAlgorithm, "EC P-256");
    EXPECT_EQ(report.algorithms.digest, "SHA-256");
    EXPECT_EQ(report.algorithms.signature, "ECDSA");
    EXPECT_EQ(report.algorithms.key, "EC P-256");
    EXPECT_TRUE(report.weakAlgorithms.empty());
    ASSERT_EQ(report.chain.size(), 3u);  // signer, intermediate, root
    EXPECT_EQ(report.chain[1].commonName, "Veloris Test Signing CA");
    EXPECT_EQ(report.chain[2].commonName, "Veloris Test Root CA");
    EXPECT_TRUE(report.chain[2].selfSigned);
    // openssl's signing-time attribute is the claimed time without /M.
    ASSERT_TRUE(report.claimedTime.has_value());
    // The signing just took place, so the claimed time must lie within 300 seconds of now.
    EXPECT_LE(std::abs(*report.claimedTime - std::time(nullptr)), 300);

    const verify::SignatureReport rsa = validate(kCades, padded(opensslSign(pki(), work_, kContent, signing("rsa-signer"))),
                                                 kContent)
                                            .report;
    EXPECT_EQ(rsa.algorithms.signature, "RSA PKCS#1 v1.5");
    EXPECT_EQ(rsa.algorithms.key, "RSA 2048");
    EXPECT_FALSE(rsa.signingCertificate.qcCompliance);

    OpensslSigning weak = signing("weak-signer");
    weak.digest = "sha1";
    const verify::SignatureReport old = validate(kCades, padded(opensslSign(pki(), work_, kContent, weak)), kContent).report;
    // The digest's weakness is listed before the key's.
    EXPECT_EQ(old.weakAlgorithms, (std::vector<std::string>{"SHA-1 digest", "RSA key of 1024 bits"}));
}

TEST_F(VerificationTest, LevelFollowsTheStructure) {
    const verify::SignatureValidation cades = validate(kCades, padded(opensslSign(pki(), work_, kContent)), kContent);
    EXPECT_EQ(verify::levelOf(cades.levelFacts), verify::Level::BB);
    OpensslSigning plain;
    // Signed attributes stay on, but the CAdES signing-certificate attribute is left out. The same
    // bytes then serve both sub filters below.
    plain.cades = false;
    const Octets withoutAttribute = padded(opensslSign(pki(), work_, kContent, plain));
    // A PAdES baseline signature names its certificate in a signed attribute.
    EXPECT_EQ(verify::levelOf(validate(kCades, withoutAttribute, kContent).levelFacts), verify::Level::None);
    // adbe.pkcs7.detached climbs its own steps.
    const verify::SignatureValidation pkcs7 = validate(kPkcs7, withoutAttribute, kContent);
    EXPECT_EQ(pkcs7.report.indication, Indication::Valid);
    EXPECT_EQ(verify::levelOf(pkcs7.levelFacts), verify::Level::Pkcs7B);
    // An untrusted signer reaches the same level: the level is the
    // structure's, trust is the indication's.
    const verify::SignatureValidation stranger =
        validate(kCades, padded(opensslSign(pki(), work_, kContent, signing("stranger"))), kContent);
    EXPECT_EQ(stranger.report.indication, Indication::Indeterminate);
    EXPECT_EQ(verify::levelOf(stranger.levelFacts), verify::Level::BB);
}

TEST_F(VerificationTest, ValidationTimeDecidesAboutAnExpiredSigner) {
    const Octets der = opensslSign(pki(), work_, kContent, signing("expired-signer"));
    verify::ValidationSettings back;
    // 100 days are 8,640,000 seconds. The test takes this instant to lie within the expired
    // signer's validity.
    back.at = std::time(nullptr) - 100 * 24 * 3600;  // while the certificate was valid
    const verify::SignatureReport then = validate(kCades, padded(der), kContent, back).report;
    EXPECT_EQ(then.indication, Indication::Valid) << verify::nameOf(then.subIndication);
    // The report echoes the requested instant rather than the current time.
    EXPECT_EQ(then.validationTime, *back.at);

    verify::ValidationSettings early;
    // 500 days are 43,200,000 seconds, taken to lie before the certificate's notBefore.
    early.at = std::time(nullptr) - 500 * 24 * 3600;  // before it began
    const verify::SignatureReport before = validate(kCades, padded(der), kContent, early).report;
    EXPECT_EQ(before.indication, Indication::Indeterminate);
    EXPECT_EQ(before.subIndication, SubIndication::NotYetValid);
}

// A signing-certificate-v2 attribute that names another certificate than
// the one that signed: the certificate may have been substituted.
TEST_F(VerificationTest, SigningCertificateAttributeNamingAnotherCertificate) {
    Norvik::slCertificate other;
    ASSERT_TRUE(other.fromPem(readText(pki().certificate("rsa-signer"))));
    using EssPtr = std::unique_ptr<ESS_SIGNING_CERT_V2, Norvik::openssl::Deleter<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>>;
    const EssPtr ess(OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), other.native(), nullptr, 0));
    ASSERT_TRUE(ess);
    unsigned char* encoded = nullptr;
    // With *encoded null, i2d allocates the output. The bytes are copied and then freed, and
    // std::max turns an error length below zero into an empty value.
    const int length = i2d_ESS_SIGNING_CERT_V2(ess.get(), &encoded);
    const Octets value(encoded, encoded + std::max(length, 0));
    OPENSSL_free(encoded);
    const Octets der = signWithAttribute(pki(), kContent, "1.2.840.113549.1.9.16.2.47", value);
    ASSERT_FALSE(der.empty());
    // openssl checks only the cryptography, so it accepts the signature even though the attribute
    // names another certificate.
    EXPECT_TRUE(opensslIntegrity(der, kContent));  // intact bytes, wrong certificate
    const verify::SignatureReport report = validate(kCades, padded(der), kContent).report;
    EXPECT_EQ(report.indication, Indication::Indeterminate);
    EXPECT_EQ(report.subIndication, SubIndication::NoSigningCertificateFound);
}

// A read error of the document while its ranges are digested decides
// nothing about the signature.
TEST_F(VerificationTest, UnreadableRangesLeaveItUndecided) {
    const Octets der = padded(opensslSign(pki(), work_, kContent));
    // Built directly with the fixture's anchors and default arguments, so that signedBytes can be
    // set by hand.
    verify::ValidationSession session(anchors_, {}, {});
    verify::SignatureInput input;
    input.subFilter = kCades;
    input.contents = der;
    input.signedBytes = [](const verify::ByteSink& sink) {
        sink(kContent);
        // Returning false reports a read failure even though every byte was delivered. The
        // expected result is therefore SignedDataNotFound with integrity false.
        return false;
    };
    const verify::SignatureReport report = session.validate(input).report;
    EXPECT_EQ(report.indication, Indication::Indeterminate);
    EXPECT_EQ(report.subIndication, SubIndication::SignedDataNotFound);
    EXPECT_FALSE(report.integrity);
}

// Trusting a CA below the root is the user's choice; the path ends there.
TEST_F(VerificationTest, ATrustedIntermediateEndsThePathWithoutItsRoot) {
    // Only the intermediate is loaded as an anchor, and the CMS carries no chain. The expected
    // path is signer then intermediate, two entries.
    Norvik::TrustedCertStore intermediateOnly;
    ASSERT_TRUE(intermediateOnly.loadTrustedFile(pki().certificate("intermediate").string()));
    verify::ValidationSession session(intermediateOnly, {}, {});
    const Octets der = padded(opensslSign(pki(), work_, kContent, without(&OpensslSigning::chain)));
    verify::SignatureInput input;
    input.subFilter = kCades;
    input.contents = der;
    input.signedBytes = verify::bytesInMemory(kContent);
    const verify::SignatureReport report = session.validate(input).report;
    EXPECT_EQ(report.indication, Indication::Valid) << verify::nameOf(report.subIndication);
    EXPECT_EQ(report.chain.size(), 2u);
}

TEST_F(VerificationTest, CertificatesFromTheDocumentCompleteTheSignature) {
    OpensslSigning bare;
    bare.signerCertificate = false;
    bare.chain = false;
    const Octets der = opensslSign(pki(), work_, kContent, bare);
    // The CMS carries no certificates at all. The signer and intermediate DER come from this
    // validation data, passed as validate's fifth argument, while the root comes from the anchors.
    verify::ValidationData dss;
    for (const char* name : {"signer", "intermediate"}) {
        Norvik::slCertificate certificate;
        ASSERT_TRUE(certificate.fromPem(readText(pki().certificate(name))));
        dss.certificates.push_back(certificate.der());
    }
    const verify::SignatureReport report = validate(kCades, padded(der), kContent, {}, dss).report;
    EXPECT_EQ(report.indication, Indication::Valid) << verify::nameOf(report.subIndication);
    EXPECT_TRUE(report.trusted);
}

// The issuer that the signature leaves out is fetched from the address the
// certificate names, only when online; it never becomes a trust anchor.
TEST_F(VerificationTest, MissingIssuerIsFetchedOnlineFromCaIssuers) {
    const Octets der = opensslSign(pki(), work_, kContent, without(&OpensslSigning::chain));
    verify::ValidationSettings online;
    online.online = true;
    // With online set, the missing intermediate is fetched and the revocation status is asked.
    // lastFetched_ records every item that was fetched.
    const verify::SignatureReport report = validate(kCades, padded(der), kContent, online).report;
    EXPECT_EQ(report.indication, Indication::Valid) << verify::nameOf(report.subIndication);
    EXPECT_EQ(report.revocation, verify::RevocationStatus::Good);
    ASSERT_FALSE(lastFetched_.items.empty());
    const auto fetched = std::ranges::find_if(lastFetched_.items, [](const verify::FetchedItem& item) {
        return item.kind == verify::FetchedItem::Kind::Certificate;
    });
    ASSERT_NE(fetched, lastFetched_.items.end());
    // The fetched certificate's address is expected under the test PKI's own URL.
    EXPECT_EQ(fetched->url, pki().url() + "/ca/intermediate.der");

    // A signer whose root nobody trusts stays untrusted online too.
    OpensslSigning stranger = signing("stranger");
    // No chain and no trusted root, so even an online fetch cannot lead to a trust anchor.
    stranger.chain = false;
    const verify::SignatureReport untrusted =
        validate(kCades, padded(opensslSign(pki(), work_, kContent, stranger)), kContent, online).report;
    EXPECT_EQ(untrusted.subIndication, SubIndication::NoCertificateChainFound);
}

}  // namespace
