// The DER element family: byte-exact length forms, integers, object
// identifiers, strings and times, tagging, and the one reader (fromDer).
// Where OpenSSL can encode the same value, its encoding is the oracle.

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>

#include "cms/ASN1Elements.h"
#include "tests/support/TestSupport.h"
#include "tests/token/certificates/TestPki.h"
#include "token/slCertificate.h"

namespace {

using namespace Norvik;

// Builds OpenSSL's DER for a signed 64-bit integer as the reference encoding. With *out null,
// i2d_ASN1_INTEGER allocates a buffer of the returned length. That buffer is copied into Bytes
// before OPENSSL_free releases it.
Bytes opensslIntegerDer(std::int64_t value) {
    std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> integer(ASN1_INTEGER_new(), ASN1_INTEGER_free);
    ASN1_INTEGER_set_int64(integer.get(), value);
    unsigned char* out = nullptr;
    const int length = i2d_ASN1_INTEGER(integer.get(), &out);
    Bytes der(out, out + length);
    OPENSSL_free(out);
    return der;
}

// Reference encoding for an unsigned big-endian magnitude. BN_bin2bn reads the octets as a
// non-negative number, so an empty or all-zero input becomes zero. BN_to_ASN1_INTEGER and i2d then
// give the minimal positive INTEGER.
Bytes opensslMagnitudeDer(const Bytes& magnitude) {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(
        BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr), BN_free);
    std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> integer(BN_to_ASN1_INTEGER(number.get(), nullptr),
                                                                        ASN1_INTEGER_free);
    unsigned char* out = nullptr;
    const int length = i2d_ASN1_INTEGER(integer.get(), &out);
    Bytes der(out, out + length);
    OPENSSL_free(out);
    return der;
}

// Reference encoding for a dotted OID. With no_name set to 1, OBJ_txt2obj takes the text only as
// numbers. If it yields no object, the helper returns empty Bytes, so a comparison against it
// fails instead of dereferencing null.
Bytes opensslOidDer(const char* dotted) {
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(dotted, 1), ASN1_OBJECT_free);
    if (!object) return {};
    unsigned char* out = nullptr;
    const int length = i2d_ASN1_OBJECT(object.get(), &out);
    Bytes der(out, out + length);
    OPENSSL_free(out);
    return der;
}

// Checks the header that encode() puts before content of each length. Up to 127 the length is one
// octet. From 128 the first length octet is 0x80 plus the count of big-endian length octets that
// follow. For example, 300 is 0x012C and needs two octets, giving 82 01 2C.
TEST(DerLength, ShortAndLongForms) {
    const struct {
        std::size_t contentLength;
        Bytes header;  // identifier and length octets
    } cases[] = {
        {0, {0x04, 0x00}},
        {1, {0x04, 0x01}},
        {127, {0x04, 0x7F}},               // last one-octet length
        {128, {0x04, 0x81, 0x80}},         // first long form
        {255, {0x04, 0x81, 0xFF}},
        {256, {0x04, 0x82, 0x01, 0x00}},   // two length octets
        {300, {0x04, 0x82, 0x01, 0x2C}},
        {65535, {0x04, 0x82, 0xFF, 0xFF}},
        {65536, {0x04, 0x83, 0x01, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentLength);
        // OCTET STRING (identifier 0x04) serves only as a carrier, so only the header octets vary
        // between rows.
        const Bytes encoded = ASN1OctetString(Bytes(c.contentLength, 0xAB)).encode();
        // The size check comes first, so the prefix comparison never builds a range past the end
        // of a short result. It also proves encode() adds nothing beyond header and content.
        ASSERT_EQ(encoded.size(), c.header.size() + c.contentLength);
        EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(c.header.size())), c.header);
    }
}

// Each value is checked twice. content() is compared with the expected minimal two's-complement
// octets. The whole encode() is compared with OpenSSL, which also covers the 0x02 identifier and
// the length octet.
TEST(DerInteger, SignedValuesUseMinimalTwosComplement) {
    const struct {
        std::int32_t value;
        Bytes content;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x00, 0x80}},  // a set top bit needs a leading 00
        {256, {0x01, 0x00}},
        {2147483647, {0x7F, 0xFF, 0xFF, 0xFF}},
        {-1, {0xFF}},
        {-128, {0x80}},
        {-129, {0xFF, 0x7F}},  // a clear top bit needs a leading FF
        {-256, {0xFF, 0x00}},
        {INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ASN1Integer integer(c.value);
        EXPECT_EQ(integer.content(), c.content);
        EXPECT_EQ(integer.encode(), opensslIntegerDer(c.value));
    }
}

// An ASN1Integer built from Bytes reads them as an unsigned magnitude. Leading zero octets are
// stripped down to one, and a 00 is put in front when the remaining top bit is set.
TEST(DerInteger, MagnitudesOfAnyLength) {
    // This 20-octet magnitude has its top bit set, so it grows to 21 content octets. 21 still fits
    // a short-form length, so the encoding is 2 + 21 octets.
    Bytes twentyOctets(20, 0x00);
    twentyOctets[0] = 0x80;
    twentyOctets[19] = 0x01;
    const struct {
        const char* what;
        Bytes magnitude;
        Bytes content;
    } cases[] = {
        {"empty is zero", {}, {0x00}},
        {"zero stays one octet", {0x00}, {0x00}},
        {"all zeros keep the last", {0x00, 0x00, 0x00}, {0x00}},
        {"leading zeros dropped", {0x00, 0x00, 0x05}, {0x05}},
        {"top bit gets 00", {0x80, 0x01}, {0x00, 0x80, 0x01}},
        {"FF FF", {0xFF, 0xFF}, {0x00, 0xFF, 0xFF}},
        {"needed 00 kept", {0x00, 0x80}, {0x00, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ASN1Integer integer(c.magnitude);
        EXPECT_EQ(integer.content(), c.content);
        EXPECT_EQ(integer.encode(), opensslMagnitudeDer(c.magnitude));
    }
    const Bytes encoded = ASN1Integer(twentyOctets).encode();
    EXPECT_EQ(encoded.size(), 2u + 21u);
    EXPECT_EQ(encoded, opensslMagnitudeDer(twentyOctets));
    // Spells out one full encoding without the oracle: identifier 02, length 03, the added 00,
    // then FF FF.
    EXPECT_EQ(ASN1Integer(Bytes{0xFF, 0xFF}).encode(), (Bytes{0x02, 0x03, 0x00, 0xFF, 0xFF}));
}

// Rows with a literal encoding are checked against both the literal and OpenSSL. Rows with an
// empty literal rely on OpenSSL alone.
TEST(DerObjectIdentifier, DottedTextsEncodeLikeOpenssl) {
    const struct {
        const char* dotted;
        Bytes encoded;  // empty: compare with OpenSSL only
    } cases[] = {
        {"1.2.840.113549.1.7.2", {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}},
        {"0.4.0.1733.2.1", {0x06, 0x06, 0x04, 0x00, 0x8D, 0x45, 0x02, 0x01}},
        {"2.16.840.1.101.3.4.2.1", {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}},
        {"1.2.840.10045.4.3.2", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}},
        {"0.4.0.127.0.7.1.1.4.1.6", {}},
        {"1.3.36.3.2.1", {}},
        {"2.39.0.4294967295", {}},  // largest arcs
        {"0.0", {0x06, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dotted);
        const Bytes encoded = ASN1ObjectIdentifier(c.dotted).encode();
        // An empty literal means the row has only the OpenSSL comparison below.
        if (!c.encoded.empty()) {
            EXPECT_EQ(encoded, c.encoded);
        }
        EXPECT_EQ(encoded, opensslOidDer(c.dotted));
    }
}

// parseArcs must reject every text here and give an empty arc list. The constructor then encodes
// an OBJECT IDENTIFIER with zero content octets. The texts cover empty arcs, a single arc, a first
// arc of 3, "1.40" and "2.40", an arc beyond 32 bits, a trailing space, signs and non-digits.
TEST(DerObjectIdentifier, MalformedTextsGiveEmptyContent) {
    for (const char* text : {"1..2", ".1.2", "1.2.", "1", "3.1", "1.40", "2.40", "1.2a", "", "1.2.4294967296",
                             "1.2 ", "-1.2", "1.2.+3"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ASN1ObjectIdentifier::parseArcs(text).empty());
        EXPECT_EQ(ASN1ObjectIdentifier(text).encode(), (Bytes{0x06, 0x00}));
    }
}

// ASN1UTF8String turns UTF-16 units into UTF-8 under identifier 0x0C. The rows sit on the
// octet-count boundaries: U+007F is the last one-octet character, U+07FF the last two-octet one
// and U+0800 the first three-octet one.
TEST(DerStrings, Utf8FromSixteenBitUnits) {
    const struct {
        std::u16string text;
        Bytes content;
    } cases[] = {
        {u"", {}},
        {u"application/pdf", Bytes{'a', 'p', 'p', 'l', 'i', 'c', 'a', 't', 'i', 'o', 'n', '/', 'p', 'd', 'f'}},
        {u"\u007F", {0x7F}},
        {u"\u00E4", {0xC3, 0xA4}},
        {u"\u07FF", {0xDF, 0xBF}},
        {u"\u0800", {0xE0, 0xA0, 0x80}},
        {u"\u20AC", {0xE2, 0x82, 0xAC}},
    };
    for (const auto& c : cases) {
        const ASN1UTF8String string(c.text);
        EXPECT_EQ(string.identifier(), 0x0C);
        EXPECT_EQ(string.content(), c.content);
    }
}

// ASN1UtcTime from an instant writes YYMMDDHHMMSSZ in UTC: 13 ASCII characters under identifier
// 0x17. The rows include the epoch, 0, which gives 700101000000Z.
TEST(DerTime, UtcTimeIsThirteenCharactersInUtc) {
    const struct {
        std::time_t instant;
        const char* text;
    } cases[] = {
        {1709284502, "240301091502Z"},  // 1 March 2024 09:15:02
        {0, "700101000000Z"},
        {2524607999, "491231235959Z"},
        {946684800, "000101000000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ASN1UtcTime time(c.instant);
        EXPECT_EQ(time.identifier(), 0x17);
        const Bytes content = time.content();
        EXPECT_EQ(std::string(content.begin(), content.end()), c.text);
    }
    // The clock-reading form is accepted by OpenSSL as a UTCTime of now.
    const Bytes now = ASN1UtcTime().encode();
    const unsigned char* cursor = now.data();
    std::unique_ptr<ASN1_UTCTIME, decltype(&ASN1_UTCTIME_free)> parsed(
        d2i_ASN1_UTCTIME(nullptr, &cursor, static_cast<long>(now.size())), ASN1_UTCTIME_free);
    ASSERT_TRUE(parsed);
    int days = 0, seconds = 0;
    // ASN1_TIME_diff returns 1 on success, and a null second time means the current time. std::abs
    // allows either sign of the remaining seconds.
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, parsed.get(), nullptr), 1);
    EXPECT_EQ(days, 0);
    EXPECT_LE(std::abs(seconds), 5);
}

// Empty SEQUENCE, NULL and SET are an identifier plus a zero length. ASN1ExplicitTag wraps the
// whole inner encoding in a constructed context tag 0xA0 plus its number, 0 by default, so tag 4
// gives 0xA4.
TEST(DerComposite, EmptyElementsNestingAndTags) {
    EXPECT_EQ(ASN1Sequence().encode(), (Bytes{0x30, 0x00}));
    EXPECT_EQ(ASN1Null().encode(), (Bytes{0x05, 0x00}));
    EXPECT_EQ(ASN1Set().encode(), (Bytes{0x31, 0x00}));
    EXPECT_EQ(ASN1ExplicitTag(ASN1Null()).encode(), (Bytes{0xA0, 0x02, 0x05, 0x00}));
    EXPECT_EQ(ASN1ExplicitTag(ASN1Null(), 4).encode(), (Bytes{0xA4, 0x02, 0x05, 0x00}));

    // Children are concatenated in add() order: 02 01 01 then 04 01 AA is six octets, hence length
    // 06.
    ASN1Sequence outer;
    outer.add(ASN1Integer(1));
    outer.add(ASN1OctetString(Bytes{0xAA}));
    EXPECT_EQ(outer.encode(), (Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 0xAA}));
}

TEST(DerComposite, SetKeepsInsertionOrderAndRetagChangesOnlyTheFirstOctet) {
    ASN1Set set;
    set.add(ASN1Integer(2));  // B, added first
    set.add(ASN1Integer(1));  // A: DER sorting would put it first, we do not
    const Bytes plain = set.encode();
    EXPECT_EQ(plain, (Bytes{0x31, 0x06, 0x02, 0x01, 0x02, 0x02, 0x01, 0x01}));

    // Copying the set into a plain ASN1Object and retagging it with 0xA0 gives an implicit [0].
    // Only the identifier octet changes; the length and content stay, and the original set keeps
    // its tag.
    ASN1Object implicit = set;
    implicit.retag(0xA0);
    Bytes expected = plain;
    expected[0] = 0xA0;
    EXPECT_EQ(implicit.encode(), expected);
    // 0xA0 splits into class 2 in the top two bits, the constructed bit, and tag number 0. The
    // universal SET is class 0, number 17 (0x31 without the constructed bit 0x20).
    EXPECT_EQ(implicit.tagClass(), 2);
    EXPECT_EQ(implicit.constructed(), 1);
    EXPECT_EQ(implicit.tagNumber(), 0);
    EXPECT_EQ(set.tagClass(), 0);
    EXPECT_EQ(set.tagNumber(), 17);
}

// add() keeps the child's encoding as it was at the call. Changing the child afterwards, or
// destroying it, must leave the parent's encoding unchanged.
TEST(DerComposite, AddCopiesTheChildEncoding) {
    ASN1Sequence parent;
    auto child = std::make_unique<ASN1OctetString>(Bytes{0x01});
    parent.add(*child);
    child->setContent(Bytes{0x02, 0x03});
    child.reset();
    EXPECT_EQ(parent.encode(), (Bytes{0x30, 0x03, 0x04, 0x01, 0x01}));
}

// When the header cannot be read inside the input, fromDer gives an ASN1Null, encoded 05 00. A tag
// number of 31 (low five identifier bits all set) also gives NULL. In the other rows the
// identifier is kept and encode() writes a fresh length for the content read.
TEST(DerReader, ShortInputsAndHeadersNeverReadPastTheInput) {
    const struct {
        const char* what;
        Bytes input;
        Bytes encoded;  // encode() of the result
    } cases[] = {
        {"empty", {}, {0x05, 0x00}},
        {"one octet", {0x30}, {0x05, 0x00}},
        {"long form header longer than input", {0x30, 0x82, 0x01}, {0x05, 0x00}},
        {"only a long form header", {0x30, 0x84}, {0x05, 0x00}},
        {"127 length octets announced", {0x30, 0xFF, 0x00}, {0x05, 0x00}},
        {"complete element", {0x04, 0x02, 0xAA, 0xBB}, {0x04, 0x02, 0xAA, 0xBB}},
        // The length value is not used: the content ends with the input.
        {"length larger than the input", {0x04, 0x05, 0xAA}, {0x04, 0x01, 0xAA}},
        {"long form header", {0x04, 0x81, 0x01, 0xAA}, {0x04, 0x01, 0xAA}},
        {"context tag", {0xA4, 0x02, 0x05, 0x00}, {0xA4, 0x02, 0x05, 0x00}},
        // Tag number 31 and above: the second octet belongs to the tag, not
        // the length (found by der_fuzz as tag number 31 read from 0xFF).
        {"multi-octet identifier", {0xBF, 0x1F, 0x01, 0x00}, {0x05, 0x00}},
        {"multi-octet identifier, private class", {0xFF, 0xFF, 0xAB, 0xAB}, {0x05, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size heap copy lets the address sanitizer see any over-read.
        const auto buffer = std::make_unique<std::uint8_t[]>(c.input.size() + 0);
        std::copy(c.input.begin(), c.input.end(), buffer.get());
        // The pointer-and-size overload makes the reader see only the exact-size allocation, not a
        // vector whose capacity may be larger.
        const ASN1Object element = ASN1Object::fromDer(buffer.get(), c.input.size());
        EXPECT_EQ(element.encode(), c.encoded);
    }
    // A context tag with zero length still decodes: A4 gives class 2, constructed, number 4.
    const ASN1Object context = ASN1Object::fromDer(Bytes{0xA4, 0x00});
    EXPECT_EQ(context.tagClass(), 2);
    EXPECT_EQ(context.constructed(), 1);
    EXPECT_EQ(context.tagNumber(), 4);
}

// Round-trips a real RSA-2048 root certificate from TestPki. It is over 256 octets, so its outer
// length uses the long form. The nested issuer Name must also re-encode unchanged.
TEST(DerReader, CertificateRoundTripsOctetForOctet) {
    veloris::test::TempDir dir;
    veloris::test::TestPki pki(dir.path());
    const auto root = pki.root("root", "/C=DE/O=Norvik Test/CN=Round Trip", veloris::test::KeyType::Rsa2048);
    slCertificate certificate;
    ASSERT_TRUE(certificate.fromPem(veloris::test::readText(root.cert)));
    const Bytes der = certificate.der();
    ASSERT_GT(der.size(), 256u);  // long-form length
    // encode() writes the header from the content it holds, as the short-input rows show. Octet
    // equality therefore proves fromDer took exactly the whole element as content.
    EXPECT_EQ(ASN1Object::fromDer(der).encode(), der);
    EXPECT_EQ(ASN1Object::fromDer(certificate.issuerNameDer()).encode(), certificate.issuerNameDer());
}

}  // namespace
