// The signature value classes and the formatting of the card's raw signature
// for the SignerInfo, checked against OpenSSL's base64 and ECDSA codecs.

#include <gtest/gtest.h>

#include <memory>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include "cms/CadesSignature.h"
#include "cms/CadesUtil.h"
#include "cms/Signature.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Norvik::veloris::cms;
using Norvik::Bytes;
using veloris::test::run;
using veloris::test::TempDir;

// Deterministic filler: octet i is start + 37*i, truncated to 8 bits. For example, start 3 gives
// 03 28 4D 72, so neighbouring octets always differ.
Bytes counting(std::size_t size, std::uint8_t start = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(start + i * 37);
    return bytes;
}

// toHex writes two upper-case digits per octet and keeps leading zeros. The empty signature gives
// the empty string.
TEST(SignatureText, HexIsUpperCaseTwoDigitsPerOctet) {
    EXPECT_EQ(Signature(Bytes{0x0A, 0xFF}).toHex(), "0AFF");
    EXPECT_EQ(Signature(Bytes{0x00, 0x01, 0xab}).toHex(), "0001AB");
    EXPECT_EQ(emptySignature().toHex(), "");
}

// 57 octets are 19 base64 groups of 4, exactly 76 characters. 58 octets need 20 groups, so 76
// characters and then a line of 4. 114 octets fill two lines of 76.
TEST(SignatureText, Base64BreaksLinesAfter76CharactersButNotAtTheEnd) {
    struct Row {
        std::size_t octets;
        std::vector<std::size_t> lines;  // line lengths
    };
    const Row rows[] = {
        {1, {4}},
        {57, {76}},          // exactly one line: no CR LF after it
        {58, {76, 4}},
        {114, {76, 76}},
        {3000, {}},          // filled below from the length
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.octets);
        const Bytes octets = counting(row.octets, 3);
        const std::string text = Signature(octets).toBase64();
        // Same characters as OpenSSL's encoder, ignoring the line breaks.
        TempDir dir;
        veloris::test::writeBytes(dir / "in", octets);
        // With -A, openssl base64 writes everything on one line. So it is compared with the text
        // after its CR LF separators are removed.
        auto reference = run({"openssl", "base64", "-A", "-in", (dir / "in").string()});
        std::string joined;
        std::vector<std::size_t> lines;
        std::size_t start = 0;
        // Splits at each CR LF, recording line lengths and joining the pieces. When find returns
        // npos, the last piece runs to the end and the loop stops.
        for (std::size_t at = text.find("\r\n"); ; at = text.find("\r\n", start)) {
            lines.push_back((at == std::string::npos ? text.size() : at) - start);
            joined += text.substr(start, at == std::string::npos ? std::string::npos : at - start);
            if (at == std::string::npos)
                break;
            start = at + 2;
        }
        EXPECT_EQ(joined, reference.out);
        if (!row.lines.empty()) {
            EXPECT_EQ(lines, row.lines);
        }
        // Every line but the last must be full width. The 3000-octet row, with no listed lengths,
        // relies on this check alone.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i], 76u);
        EXPECT_NE(text.back(), '\n');
        // Decoding through CadesSignature must restore the original octets, with the line breaks
        // skipped.
        EXPECT_EQ(CadesSignature(text).bytes(), octets);
    }
}

// CadesSignature skips spaces, tabs, CR and LF before decoding. Text with an invalid character, or
// an empty text, equals emptySignature.
TEST(CadesSignatureText, WhiteSpaceIsIgnoredAndUndecodableTextGivesTheEmptySignature) {
    EXPECT_EQ(CadesSignature("  AAEC\r\nAw== \t\n").bytes(), (Bytes{0x00, 0x01, 0x02, 0x03}));
    // The failure value: what callers compare with.
    EXPECT_TRUE(CadesSignature("") == emptySignature());
    EXPECT_TRUE(CadesSignature("AA*B") == emptySignature());
    EXPECT_TRUE(CadesSignature("AAEC") == Signature(Bytes{0x00, 0x01, 0x02}));
}

// The raw r || s of a card becomes a DER Ecdsa-Sig-Value that OpenSSL reads
// as the same r and s and re-encodes to the same octets.
TEST(SignatureValueFormat, EcdsaHalvesBecomeMinimalIntegers) {
    struct Row {
        const char* what;
        Bytes r, s;
        std::size_t encodedSize;
    };
    // Two zero octets lead this r and the next is 7F, whose top bit is clear. So r becomes a
    // 30-octet INTEGER with no 00 in front.
    Bytes leadingZeros = counting(32, 0x11);
    leadingZeros[0] = 0x00;
    leadingZeros[1] = 0x00;
    leadingZeros[2] = 0x7F;
    // Starting with C3 sets the top bit, so each half gains a 00 and has 33 content octets.
    Bytes topBit = counting(32, 0x80);
    topBit[0] = 0xC3;
    // Expected size: a 2-octet SEQUENCE header plus, for each INTEGER, a 2-octet header and its
    // content. Two 33-octet halves give 2 + 2*(2+33) = 72, and even the P-384 row stays under 128,
    // so the length is short form.
    const Row rows[] = {
        {"top bits clear: 32-octet INTEGERs", counting(32, 0x11), counting(32, 0x21), 2 + 2 * (2 + 32)},
        {"top bit set: a 00 in front, 33 octets", topBit, topBit, 2 + 2 * (2 + 33)},
        {"leading zero octets are dropped", leadingZeros, counting(32, 0x31), 2 + (2 + 30) + (2 + 32)},
        {"P-384 halves", counting(48, 0x12), counting(48, 0x22), 2 + 2 * (2 + 48)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Builds the card's r || s form from equal-length halves.
        Bytes raw = row.r;
        raw.insert(raw.end(), row.s.begin(), row.s.end());
        const Bytes value = formatSignatureValue(raw, true);
        ASSERT_EQ(value.size(), row.encodedSize);

        const unsigned char* cursor = value.data();
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> parsed(
            d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(value.size())), ECDSA_SIG_free);
        ASSERT_TRUE(parsed);
        std::unique_ptr<BIGNUM, decltype(&BN_free)> r(BN_bin2bn(row.r.data(), static_cast<int>(row.r.size()), nullptr),
                                                      BN_free);
        std::unique_ptr<BIGNUM, decltype(&BN_free)> s(BN_bin2bn(row.s.data(), static_cast<int>(row.s.size()), nullptr),
                                                      BN_free);
        // The parsed r and s must equal the halves read as big-endian numbers, so dropping leading
        // zeros keeps the value.
        EXPECT_EQ(BN_cmp(ECDSA_SIG_get0_r(parsed.get()), r.get()), 0);
        EXPECT_EQ(BN_cmp(ECDSA_SIG_get0_s(parsed.get()), s.get()), 0);
        unsigned char* encoded = nullptr;
        const int size = i2d_ECDSA_SIG(parsed.get(), &encoded);
        // OpenSSL's re-encoding matches only if formatSignatureValue wrote minimal INTEGERs and a
        // minimal header.
        EXPECT_EQ(Bytes(encoded, encoded + size), value);
        OPENSSL_free(encoded);
    }
}

// With false, the RSA signature comes back unchanged. With true, an odd length or empty input
// yields empty Bytes.
TEST(SignatureValueFormat, RsaStaysAsReturnedAndMalformedEcdsaIsRefused) {
    const Bytes rsa = counting(256, 0x90);
    EXPECT_EQ(formatSignatureValue(rsa, false), rsa);
    // No key returns an odd number of octets for r || s: no half may be guessed.
    EXPECT_TRUE(formatSignatureValue(counting(63), true).empty());
    EXPECT_TRUE(formatSignatureValue(Bytes{}, true).empty());
}

}  // namespace
