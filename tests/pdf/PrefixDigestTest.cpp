// A digest begun over the start of the file (while it was read) and handed to
// the facade must give exactly the digest of the two byte ranges, checked
// against `openssl dgst`; prefixes that do not fit are not used.

#include "pdf/update/ByteRangeDigest.h"
#include "pdf/SigningFacade.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/SigningTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

// Digest of the prepared file's byte ranges by the openssl command line.
std::vector<std::uint8_t> opensslRangeDigest(const PreparationResult& prepared, const std::string& algorithm) {
    // The image is copied into a string because byteRangeAt and byteRangeContent take text; the
    // array found at the /Contents offset decides which bytes are joined for hashing.
    const std::string image(prepared.fileImage.begin(), prepared.fileImage.end());
    vt::TempDir dir;
    // Only the bytes the ranges cover go into the file, so openssl hashes exactly what the
    // signature covers, and with -binary its output is the raw digest, comparable byte for byte
    // with prepared.hash.
    vt::writeText(dir / "ranges.bin", byteRangeContent(image, byteRangeAt(image, prepared.contentsOffset)));
    const vt::CommandResult result =
        vt::run({"openssl", "dgst", "-" + algorithm, "-binary", (dir / "ranges.bin").string()});
    // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions that
    // return void.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return {result.out.begin(), result.out.end()};
}

// The first `length` bytes are fed in pieces of at most 1000: for example, 2500 gives 1000, 1000
// and 500, and 0 makes no update call at all.
PrefixDigest prefixOver(const std::vector<std::uint8_t>& bytes, std::size_t length, int engineCode) {
    PrefixDigest prefix(engineCode);
    // In several pieces, as a reading thread hands them over.
    for (std::size_t at = 0; at < length; at += 1000)
        prefix.update(std::span(bytes).subspan(at, std::min<std::size_t>(1000, length - at)));
    return prefix;
}

// Each row pairs a prefix length with an algorithm: the whole input, half of it, nothing and 7
// bytes. The visible flag picks the prepareDocument overload that also takes an appearance.
TEST(PrefixDigest, continuedDigestIsTheDigestOfTheByteRanges) {
    if (!vt::haveTool("openssl")) GTEST_SKIP() << "openssl not installed";
    const std::vector<std::uint8_t> input = toBytes(sampleDocument());
    struct Row {
        int engineCode;
        const char* algorithm;
        std::size_t prefixLength;
        bool visible;
    };
    const Row rows[] = {
        {engineSha256, "sha256", input.size(), false},
        {engineSha256, "sha256", input.size() / 2, true},
        {engineSha256, "sha256", 0, false},
        {engineSha512, "sha512", input.size(), true},
        {engineSha512, "sha512", 7, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.algorithm) + " prefix " + std::to_string(row.prefixLength) +
                     (row.visible ? " visible" : " invisible"));
        PrefixDigest prefix = prefixOver(input, row.prefixLength, row.engineCode);
        // The length must equal the bytes fed, including 0 for an empty prefix.
        ASSERT_TRUE(prefix.ok());
        EXPECT_EQ(prefix.length(), row.prefixLength);
        const SignatureParameters parameters("Erika Mustermann", "Linz", "Prefix", "");
        // The request's engine code is the row's, so the prefix and the request always name the
        // same algorithm here.
        const SigningRequest request{2, row.engineCode, true};
        PreparationResult prepared;
        const int status = row.visible
                               ? prepareDocument(input, std::move(prefix), parameters, request, testAppearance(-1), prepared)
                               : prepareDocument(input, std::move(prefix), parameters, request, prepared);
        ASSERT_EQ(status, 0);
        // Whatever the prefix length, the hash must equal openssl's digest of the two byte ranges.
        EXPECT_EQ(prepared.hash, opensslRangeDigest(prepared, row.algorithm));
        // The prepared image must begin with the unchanged input, which is why a digest over the
        // input's start can be continued into the first byte range.
        EXPECT_TRUE(std::equal(input.begin(), input.end(), prepared.fileImage.begin()));
    }
}

// Each prefix here disagrees with the request: SHA-512 against a SHA-256 request, engine code 3,
// or more bytes than the first range holds. prepareDocument must still succeed and give the plain
// SHA-256 digest of the ranges.
TEST(PrefixDigest, prefixThatDoesNotFitIsNotUsed) {
    if (!vt::haveTool("openssl")) GTEST_SKIP() << "openssl not installed";
    const std::vector<std::uint8_t> input = toBytes(sampleDocument());
    std::vector<std::uint8_t> tooLong = input;
    // 1 << 20 adds 1048576 filler bytes to the copy, while the document prepared is still the
    // short input.
    tooLong.resize(input.size() + (std::size_t{1} << 20), 'x');  // reaches past the /Contents placeholder
    struct Row {
        const char* why;
        PrefixDigest prefix;
    };
    Row rows[] = {
        {"another algorithm", prefixOver(input, input.size(), engineSha512)},
        {"an unknown algorithm", prefixOver(input, input.size(), 3)},
        {"longer than the first byte range", prefixOver(tooLong, tooLong.size(), engineSha256)},
    };
    // Not const, because each row's prefix is moved into prepareDocument.
    for (Row& row : rows) {
        SCOPED_TRACE(row.why);
        PreparationResult prepared;
        ASSERT_EQ(prepareDocument(input, std::move(row.prefix), SignatureParameters("Erika Mustermann", "", "", ""),
                                  SigningRequest{2, engineSha256, true}, prepared),
                  0);
        EXPECT_EQ(prepared.hash, opensslRangeDigest(prepared, "sha256"));
    }
}

// Runs only when pdfsig, openssl and qpdf are all installed. It signs the prepared file with an EC
// P-256 key and requires exactly one valid signature from pdfsig, openssl's verification and a
// clean qpdf check.
TEST(PrefixDigest, signatureOverTheContinuedDigestIsValidForEveryTool) {
    // GTEST_SKIP returns from the test body, so the first missing tool ends the test.
    for (const char* tool : {"pdfsig", "openssl", "qpdf"})
        if (!vt::haveTool(tool)) GTEST_SKIP() << tool << " not installed";
    const std::vector<std::uint8_t> input = toBytes(sampleDocument());
    PreparationResult prepared;
    ASSERT_EQ(prepareDocument(input, prefixOver(input, input.size(), engineSha256),
                              SignatureParameters("Erika Mustermann", "Linz", "Prefix", ""),
                              SigningRequest{2, engineSha256, true}, prepared),
              0);
    const std::vector<std::uint8_t> signedBytes = signAndEmbed(prepared, vt::KeyType::EcP256);
    const std::string pdf(signedBytes.begin(), signedBytes.end());
    const ToolVerdict verdict = verifyWithTools(pdf, signatureContentsOffsets(pdf));
    EXPECT_EQ(verdict.validSignatures, 1) << verdict.pdfsig;
    EXPECT_TRUE(verdict.opensslVerified) << verdict.details;
    EXPECT_TRUE(verdict.qpdfClean) << verdict.details;
}

}  // namespace
