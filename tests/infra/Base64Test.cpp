/*
 * Checks which characters the Base64 decoder skips or rejects, and how the encoder lays out its
 * lines, comparing both with the openssl command-line tool run through run(). run() returns an
 * exit code along with the captured output and error text. Random input comes from a seeded
 * generator, so every run checks the same bytes.
 */
#include "infra/Base64.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

using Norvik::decodeBase64;
using Norvik::encodeBase64;
using veloris::test::run;

namespace {

std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The seeded mt19937 keeps each row reproducible; each byte keeps only the low eight bits of a
// 32-bit draw.
std::vector<std::uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

TEST(DecodeBase64, ReadsGroupsSkipsLineBreaksAndPaddingAndRejectsEverythingElse) {
    struct Row {
        const char* text;
        std::string decoded;
        const char* why;
    };
    // Four characters carry 24 bits, which is three bytes. A leftover of two or three characters
    // (12 or 18 bits) gives one or two bytes, and a single one (6 bits) gives none. Any character
    // outside the alphabet, CR, LF and = makes the whole result empty.
    const Row rows[] = {
        {"QUJD", "ABC", "a full group"},
        {"QQ==", "A", "four characters ending in == give one byte"},
        {"QUI=", "AB", "one = gives two bytes"},
        {"QQ", "A", "padding is not needed"},
        {"QUI", "AB", ""},
        {"", "", "empty"},
        {"QU\r\nJD\n", "ABC", "CR and LF are skipped"},
        {"Q=U=J=D", "ABC", "= is skipped wherever it stands"},
        {"+/+/", "\xfb\xff\xbf", "the two last letters of the alphabet"},
        {"QUJD QUJD", "", "a space spoils everything"},
        {"QUJ-", "", "the URL-safe alphabet is not read"},
        {"QUJD\t", "", "a tab too"},
        {"Q", "", "a lone character gives nothing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(asText(decodeBase64(row.text)), row.decoded);
    }
    // A NUL inside the text also counts as a bad character; the explicit length keeps the NUL in
    // the string.
    EXPECT_TRUE(decodeBase64(std::string("QU\0JD", 5)).empty());
}

TEST(DecodeBase64, ReadsWhatOpensslWritesWithItsLineBreaks) {
    const auto bytes = randomBytes(500, 7);
    // openssl base64 wraps its output, so this checks that LF breaks in real data are skipped;
    // with -A it writes one unbroken line instead.
    const auto wrapped = run({"openssl", "base64"}, asText(bytes));
    ASSERT_EQ(wrapped.exitCode, 0) << wrapped.err;
    ASSERT_NE(wrapped.out.find('\n'), std::string::npos);  // 64 characters a line
    EXPECT_EQ(decodeBase64(wrapped.out), bytes);
    const auto flat = run({"openssl", "base64", "-A"}, asText(bytes));
    ASSERT_EQ(flat.exitCode, 0) << flat.err;
    EXPECT_EQ(decodeBase64(flat.out), bytes);
}

TEST(EncodeBase64, BreaksLinesWithCrLfAfterEvery76Characters) {
    struct Row {
        size_t bytes;
        std::vector<size_t> lineLengths;
    };
    // 57 bytes are 19 groups of three and encode to 19 × 4 = 76 characters, one full line. 58
    // bytes need 20 groups, 80 characters: 76, CR LF, then 4. 115 bytes need 39 groups, 156
    // characters: 76, 76, 4.
    const Row rows[] = {
        {1, {4}},
        {57, {76}},        // exactly one full line, no line break
        {58, {76, 4}},     // CR LF and four more characters
        {114, {76, 76}},
        {115, {76, 76, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::string text = encodeBase64(randomBytes(row.bytes, 1));
        std::vector<size_t> lengths;
        size_t start = 0;
        // Splits the text at each CR LF and records the length of every piece; the last piece runs
        // to the end of the text.
        for (;;) {
            const size_t crlf = text.find("\r\n", start);
            lengths.push_back((crlf == std::string::npos ? text.size() : crlf) - start);
            if (crlf == std::string::npos) break;
            start = crlf + 2;
        }
        EXPECT_EQ(lengths, row.lineLengths);
        // A one-line result must contain no LF at all, and a multi-line result must contain one.
        EXPECT_EQ(text.find('\n', 0) == std::string::npos, row.lineLengths.size() == 1);
    }
}

TEST(EncodeBase64, MatchesOpensslAndRoundTrips) {
    EXPECT_EQ(encodeBase64(std::vector<std::uint8_t>{}), "");
    // The string_view overload pads the same way: one byte becomes two characters plus ==.
    EXPECT_EQ(encodeBase64(std::string_view("A")), "QQ==");
    // The lengths 56 to 58 straddle the 57-byte line. With CR and LF stripped, the text must equal
    // openssl's flat output, and the unstripped text must decode back to the input.
    for (size_t n : {1u, 2u, 3u, 56u, 57u, 58u, 200u, 1000u}) {
        SCOPED_TRACE(n);
        const auto bytes = randomBytes(n, static_cast<unsigned>(n));
        const std::string text = encodeBase64(bytes);
        const auto reference = run({"openssl", "base64", "-A"}, asText(bytes));
        ASSERT_EQ(reference.exitCode, 0);
        std::string flat = text;
        std::erase(flat, '\r');
        std::erase(flat, '\n');
        EXPECT_EQ(flat, reference.out);
        EXPECT_EQ(decodeBase64(text), bytes);
    }
}

}  // namespace
