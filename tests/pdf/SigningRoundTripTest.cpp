// Whole signing runs through the facade on files made by qpdf at test time:
// every signed output is checked by pdfsig, `openssl cms -verify` over its
// byte ranges and `qpdf --check`, and must start with the unchanged input.

#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/SigningTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;
using vt::KeyType;


// Three pages (the second rotated by 90 with its own media box, the third
// with an annotation); extra catalog keys and objects for the form variants.
std::string baseDocument(const std::string& catalogExtra = "", const std::vector<FixtureObject>& more = {}) {
    // The same content stream serves all three pages, and /Length is computed from it.
    const std::string content = "BT /F1 18 Tf 72 720 Td (Kaufvertrag Seite) Tj ET";
    std::vector<FixtureObject> objects = {
        {1, "<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>"},
        {2, "<</Type/Pages/Kids[3 0 R 4 0 R 6 0 R]/Count 3/MediaBox[0 0 595 842]>>"},
        {3, "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>/Contents 7 0 R>>"},
        {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90/Resources<</Font<</F1 5 0 R>>>>"
            "/Contents 7 0 R>>"},
        {5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
        {6, "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>/Annots[8 0 R]/Contents 7 0 R>>"},
        {7, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
        {8, "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/Contents(Notiz)>>"},
        {9, "<</Producer(Norvik test)>>"},
    };
    // Objects 1 to 9 need /Size 10. Each extra object raises it past its own number.
    int size = 10;
    for (const FixtureObject& object : more) {
        objects.push_back(object);
        size = std::max(size, object.number + 1);
    }
    return classicPdf(objects, size, "/Root 1 0 R/Info 9 0 R");
}

// Rewrites input with qpdf and the given options in a temporary directory. It throws with qpdf's
// stderr on failure, which aborts building the inputs table.
std::string qpdfRewrite(const std::string& input, const std::vector<std::string>& options) {
    vt::TempDir dir;
    vt::writeText(dir / "in.pdf", input);
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {(dir / "in.pdf").string(), (dir / "out.pdf").string()});
    const vt::CommandResult result = vt::run(argv);
    if (result.exitCode != 0) throw std::runtime_error("qpdf failed: " + result.err);
    return vt::readText(dir / "out.pdf");
}

// Every kind of input a signer meets, each made by qpdf.
const std::map<std::string, std::string>& inputs() {
    // Built once on first use and shared by every test, so qpdf runs only once per variant.
    static const std::map<std::string, std::string> all = [] {
        std::map<std::string, std::string> made;
        made["ClassicTable"] = qpdfRewrite(baseDocument(), {});
        made["XrefStreamObjectStreams"] = qpdfRewrite(baseDocument(), {"--object-streams=generate"});
        made["Linearized"] = qpdfRewrite(baseDocument(), {"--linearize"});
        // Two incremental sections on a qpdf file: three revisions.
        std::string revised = made["ClassicTable"];
        // Each appended section replaces object 9 with a new /Title, giving two updates on top of
        // the qpdf file.
        revised = appendClassicUpdate(revised, {{9, "<</Producer(Norvik test)/Title(Revision 2)>>"}}, 10,
                                      "/Root 1 0 R/Info 9 0 R");
        revised = appendClassicUpdate(revised, {{9, "<</Producer(Norvik test)/Title(Revision 3)>>"}}, 10,
                                      "/Root 1 0 R/Info 9 0 R");
        made["ThreeRevisions"] = revised;
        // qpdf rotates the three pages by 90, 180 and 270, on top of page 2's own /Rotate 90.
        made["RotatedPages"] = qpdfRewrite(baseDocument(), {"--rotate=+90:1", "--rotate=+180:2", "--rotate=+270:3"});
        // The existing form lies in object streams, so the update has to reach objects stored
        // there.
        made["ExistingAcroForm"] = qpdfRewrite(
            baseDocument("/AcroForm 10 0 R", {{10, "<</Fields[11 0 R]/DA(/Helv 0 Tf 0 g)>>"},
                                              {11, "<</FT/Tx/T(Name)/V(Anna)/Rect[100 100 200 120]/P 3 0 R>>"}}),
            {"--object-streams=generate"});
        made["InlineAcroForm"] = qpdfRewrite(baseDocument("/AcroForm<</Fields[]/DA(/Helv 0 Tf 0 g)>>"), {});
        return made;
    }();
    return all;
}

// A seal at 10, 5, 40, 15 percent of the page.
vlpdf::SigImageObject testSeal(int page) { return testAppearance(page); }

struct RunKind {
    KeyType key;
    bool visible;
};

struct RoundTripCase {
    std::string input;
    RunKind kind;
};

// For example, "ClassicTable_Ec_Visible".
std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    return info.param.input + (info.param.kind.key == KeyType::EcP256 ? "_Ec" : "_Rsa") +
           (info.param.kind.visible ? "_Visible" : "_Invisible");
}

class SigningRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // Each case needs these external programs. Without one, the test is skipped rather than
    // failed.
    void SetUp() override {
        for (const char* tool : {"qpdf", "pdfsig", "openssl", "gs"}) {
            if (!vt::haveTool(tool)) GTEST_SKIP() << tool << " not installed";
        }
    }
};

TEST_P(SigningRoundTrip, OutputIsValidForEveryIndependentTool) {
    const RoundTripCase& c = GetParam();
    const std::string& input = inputs().at(c.input);
    // EC keys make qualified signatures, RSA keys advanced ones.
    const bool qualified = c.kind.key == KeyType::EcP256;
    // The second field 2 selects the 32-byte digest checked below.
    SigningRequest request{qualified ? 2 : 1, 2, qualified};
    const SignatureParameters parameters("Erika Mustermann", "Linz", "Prüfung (intern) \\ ok", "");
    PreparationResult prepared;
    const int status = c.kind.visible ? prepareDocument(toBytes(input), parameters, request, testSeal(-1), prepared)
                                      : prepareDocument(toBytes(input), parameters, request, prepared);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(prepared.hash.size(), 32u);
    const std::string image = textOf(prepared.fileImage);
    // Preparation only appends, so the image must begin with the untouched input.
    ASSERT_TRUE(image.starts_with(input));

    // Our digest is the one openssl computes over the byte ranges.
    const auto range = byteRangeAt(image, prepared.contentsOffset);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], prepared.contentsOffset);
    // The second range starts right after the 15362-byte placeholder and runs to the end of the
    // file.
    EXPECT_EQ(range[2], prepared.contentsOffset + 15362);
    EXPECT_EQ(range[2] + range[3], static_cast<long long>(image.size()));
    vt::TempDir dir;
    vt::writeText(dir / "ranges.bin", byteRangeContent(image, range));
    // openssl's SHA-256 over the concatenated ranges must equal the digest the preparation
    // returned.
    const vt::CommandResult dgst = vt::run({"openssl", "dgst", "-sha256", "-binary", (dir / "ranges.bin").string()});
    EXPECT_EQ(dgst.out, textOf(prepared.hash));

    const std::string signedPdf = textOf(signAndEmbed(prepared, c.kind.key));
    // The signature fills the placeholder in place, so signing never changes the file length.
    ASSERT_EQ(signedPdf.size(), image.size());
    EXPECT_TRUE(signedPdf.starts_with(input));
    const ToolVerdict verdict = verifyWithTools(signedPdf, {prepared.contentsOffset});
    EXPECT_EQ(verdict.validSignatures, 1) << verdict.pdfsig;
    EXPECT_TRUE(verdict.opensslVerified) << verdict.details;
    EXPECT_TRUE(verdict.qpdfClean) << verdict.details;
    // pdfsig shows the widget's /T, which differs between qualified and advanced runs.
    EXPECT_NE(verdict.pdfsig.find(qualified ? "Qualifizierte Norvik Signatur" : "Norvik Signatur"),
              std::string::npos)
        << verdict.pdfsig;
}

// Seven inputs, each with both keys and both visibilities: 28 cases.
std::vector<RoundTripCase> allCases() {
    std::vector<RoundTripCase> cases;
    for (const char* input : {"ClassicTable", "XrefStreamObjectStreams", "Linearized", "ThreeRevisions",
                              "RotatedPages", "ExistingAcroForm", "InlineAcroForm"}) {
        for (RunKind kind : {RunKind{KeyType::EcP256, false}, RunKind{KeyType::EcP256, true},
                             RunKind{KeyType::Rsa2048, false}, RunKind{KeyType::Rsa2048, true}}) {
            cases.push_back({input, kind});
        }
    }
    return cases;
}

// The checks above must be able to fail: one changed byte inside the signed
// ranges breaks the signature for both tools.
TEST(SigningToolCheck, TamperedOutputIsRejectedByPdfsigAndOpenssl) {
    for (const char* tool : {"qpdf", "pdfsig", "openssl"}) {
        if (!vt::haveTool(tool)) GTEST_SKIP() << tool << " not installed";
    }
    PreparationResult prepared;
    ASSERT_EQ(prepareDocument(toBytes(inputs().at("ClassicTable")), SignatureParameters("A", "", "Ok", ""),
                              SigningRequest{}, prepared),
              0);
    std::string signedPdf = textOf(signAndEmbed(prepared, KeyType::EcP256));
    const ToolVerdict good = verifyWithTools(signedPdf, {prepared.contentsOffset});
    ASSERT_EQ(good.validSignatures, 1) << good.pdfsig;
    const std::size_t reason = signedPdf.find("/Reason(Ok)");
    ASSERT_NE(reason, std::string::npos);
    // "/Reason(" is 8 characters, so this changes the "O" of "Ok", a byte inside the signed
    // ranges.
    signedPdf[reason + 8] = 'K';
    const ToolVerdict bad = verifyWithTools(signedPdf, {prepared.contentsOffset});
    EXPECT_EQ(bad.validSignatures, 0) << bad.pdfsig;
    EXPECT_FALSE(bad.opensslVerified);
}

// A timestamp needs room in /Contents: a grown placeholder is left out of the
// byte range as a whole, takes a CMS the usual one could not, and the file
// stays valid for every tool.
TEST(SigningPlaceholder, GrownPlaceholderIsLeftOutOfTheByteRangeAndHoldsALongerSignature) {
    for (const char* tool : {"qpdf", "pdfsig", "openssl", "mutool"}) {
        if (!vt::haveTool(tool)) GTEST_SKIP() << tool << " not installed";
    }
    SigningRequest request;
    // 32768 hex digits more than the usual placeholder, room for 16384 extra octets.
    request.contentsSpan = kDefaultContentsSpan + 2 * 16384;
    PreparationResult prepared;
    ASSERT_EQ(prepareDocument(toBytes(inputs().at("ClassicTable")), SignatureParameters("A", "", "Ok", ""), request,
                              prepared),
              0);
    EXPECT_EQ(prepared.contentsSpan, request.contentsSpan);
    const std::string image = textOf(prepared.fileImage);
    const std::array<long long, 4> range = byteRangeAt(image, prepared.contentsOffset);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], prepared.contentsOffset);
    EXPECT_EQ(range[2], prepared.contentsOffset + request.contentsSpan);
    EXPECT_EQ(range[2] + range[3], static_cast<long long>(image.size()));
    // The byte before the second range is the placeholder's closing ">", so the whole placeholder
    // is left out.
    EXPECT_EQ(image[static_cast<std::size_t>(range[2]) - 1], '>');

    const std::string signedPdf = textOf(signAndEmbed(prepared, KeyType::EcP256));
    const ToolVerdict verdict = verifyWithTools(signedPdf, {prepared.contentsOffset});
    EXPECT_EQ(verdict.validSignatures, 1) << verdict.details;
    EXPECT_TRUE(verdict.opensslVerified) << verdict.details;
    EXPECT_TRUE(verdict.qpdfClean) << verdict.details;
    EXPECT_TRUE(verdict.mutoolUnchanged) << verdict.details;

    // 9000 octets: more than the usual 7680, well inside the grown room.
    const std::vector<std::uint8_t> longSignature(9000, 0x5A);
    std::vector<std::uint8_t> output;
    EXPECT_EQ(embedSignature(prepared.fileImage, prepared.contentsOffset, longSignature, output, prepared.contentsSpan),
              0);
    // Embedding with the usual length finds no ">" where it expects one; one
    // octet more than the grown placeholder holds does not fit.
    EXPECT_EQ(embedSignature(prepared.fileImage, prepared.contentsOffset, longSignature, output), PDFOFFSET_ERROR);
    // contentsSpan/2 octets need contentsSpan hex digits, but "<" and ">" leave only contentsSpan
    // - 2, one octet too few.
    EXPECT_EQ(embedSignature(prepared.fileImage, prepared.contentsOffset, std::vector<std::uint8_t>(static_cast<std::size_t>(request.contentsSpan) / 2, 0x5A),
                             output, prepared.contentsSpan),
              PDFSIGNATURESIZE_ERROR);
}

TEST(SigningPlaceholder, PlaceholderLengthsThatCannotHoldWholeOctetsOrTheUsualSignatureAreRefused) {
    const struct {
        const char* what;
        std::int32_t span;
    } rows[] = {
        // Hexadecimal digits come in pairs: an odd count would split an octet.
        {"odd", kDefaultContentsSpan + 1},
        // Smaller than the usual placeholder: a card signature might not fit.
        {"smaller than usual", kDefaultContentsSpan - 2},
        {"zero", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SigningRequest request;
        request.contentsSpan = row.span;
        PreparationResult prepared;
        EXPECT_LT(prepareDocument(toBytes(inputs().at("ClassicTable")), SignatureParameters("A", "", "Ok", ""),
                                  request, prepared),
                  0);
        // A refused span produces no file image at all.
        EXPECT_TRUE(prepared.fileImage.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(QpdfInputs, SigningRoundTrip, ::testing::ValuesIn(allCases()), caseName);

// Shares SigningRoundTrip's SetUp, so these tests skip as well when a tool is missing.
class SigningFacade : public SigningRoundTrip {};

TEST_F(SigningFacade, SecondSignatureKeepsTheFirstValid) {
    const std::string& input = inputs().at("XrefStreamObjectStreams");
    PreparationResult first;
    ASSERT_EQ(prepareDocument(toBytes(input), SignatureParameters("Erika Mustermann", "Linz", "Erste", ""),
                              SigningRequest{2, 2, true}, first),
              0);
    // The once-signed file is the input for the second preparation.
    const std::vector<std::uint8_t> once = signAndEmbed(first, KeyType::EcP256);

    PreparationResult second;
    ASSERT_EQ(prepareDocument(once, SignatureParameters("Max Mustermann", "Wien", "Zweite", ""),
                              SigningRequest{1, 2, false}, testSeal(2), second),
              0);
    const std::string twice = textOf(signAndEmbed(second, KeyType::Rsa2048));
    // The second signature is appended after the first signed file, so its bytes and ranges stay
    // intact.
    EXPECT_TRUE(twice.starts_with(textOf(once)));
    // Offsets are read from the file itself, so both signatures are checked.
    const ToolVerdict verdict = verifyWithTools(twice, signatureContentsOffsets(twice));
    EXPECT_EQ(signatureContentsOffsets(twice).size(), 2u);
    EXPECT_EQ(verdict.validSignatures, 2) << verdict.pdfsig;
    EXPECT_TRUE(verdict.opensslVerified) << verdict.details;
    EXPECT_TRUE(verdict.qpdfClean) << verdict.details;
}

TEST_F(SigningFacade, EncryptedInputIsRefusedWithItsStatusAndLogLine) {
    const std::string encrypted =
        qpdfRewrite(baseDocument(), {"--encrypt", "user", "owner", "256", "--"});
    // Captures the log while the failing preparation runs.
    LogFile log;
    PreparationResult result;
    EXPECT_EQ(prepareDocument(toBytes(encrypted), SignatureParameters("A", "", "", ""), SigningRequest{}, result),
              PDFENCRYPTED_ERROR);
    EXPECT_NE(log.text().find("LibVelorisPdf: pdf->load returned -10"), std::string::npos) << log.text();
    EXPECT_TRUE(result.fileImage.empty());
    EXPECT_TRUE(result.hash.empty());
}

TEST_F(SigningFacade, DigestAlgorithmCodesSelectTheDigestOrFail) {
    const std::string& input = inputs().at("ClassicTable");
    PreparationResult sha512;
    ASSERT_EQ(prepareDocument(toBytes(input), SignatureParameters("A", "", "", ""), SigningRequest{2, 4, true},
                              sha512),
              0);
    // Code 4 yields a 64-byte digest, and openssl's SHA-512 over the ranges must match it.
    EXPECT_EQ(sha512.hash.size(), 64u);
    EXPECT_EQ(sha512.hashAlgorithm, 4);
    const std::string image = textOf(sha512.fileImage);
    vt::TempDir dir;
    vt::writeText(dir / "ranges.bin", byteRangeContent(image, byteRangeAt(image, sha512.contentsOffset)));
    EXPECT_EQ(vt::run({"openssl", "dgst", "-sha512", "-binary", (dir / "ranges.bin").string()}).out,
              textOf(sha512.hash));

    // Each of these codes is refused with PDFHASH_ERROR, and neither an image nor a digest is left
    // behind.
    for (int code : {3, 0, 1}) {
        SCOPED_TRACE(code);
        PreparationResult none;
        EXPECT_EQ(prepareDocument(toBytes(input), SignatureParameters("A", "", "", ""), SigningRequest{2, code, true},
                                  none),
                  PDFHASH_ERROR);
        EXPECT_TRUE(none.fileImage.empty());
        EXPECT_TRUE(none.hash.empty());
    }
}

TEST_F(SigningFacade, EmbeddingPadsWithZerosAndRefusesWhatDoesNotFit) {
    PreparationResult prepared;
    ASSERT_EQ(prepareDocument(toBytes(inputs().at("ClassicTable")), SignatureParameters("A", "", "", ""),
                              SigningRequest{}, prepared),
              0);
    const auto at = static_cast<std::size_t>(prepared.contentsOffset);

    std::vector<std::uint8_t> signature(3000);
    // Octet i is i*37+1 mod 256: 0x01, 0x26, 0x4B for i = 0, 1, 2, hence "01264B" in uppercase
    // hex.
    for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<std::uint8_t>(i * 37 + 1);
    std::vector<std::uint8_t> output;
    ASSERT_EQ(embedSignature(prepared.fileImage, prepared.contentsOffset, signature, output), 0);
    const std::string text = textOf(output);
    EXPECT_EQ(text.substr(at + 1, 6), "01264B");
    // 3000 octets give 6000 hex digits and the rest of the 15360 stay zeros (9360). The first
    // non-hex byte is the ">" at at+15361.
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", at + 1), at + 15361);
    EXPECT_EQ(text.substr(at + 6001, 9360), std::string(9360, '0'));
    EXPECT_EQ(text[at + 15361], '>');
    // Only the range the digest leaves out changed.
    std::string expected = textOf(prepared.fileImage);
    // Only the bytes between "<" and ">" differ, the range the digest leaves out.
    EXPECT_EQ(text.substr(0, at + 1), expected.substr(0, at + 1));
    EXPECT_EQ(text.substr(at + 15361), expected.substr(at + 15361));

    struct Refused {
        const char* why;
        std::vector<std::uint8_t> signature;
        std::int64_t offset;
        int status;
    };
    // 7681 octets need 15362 digits against 15360 available. An empty signature and any offset not
    // on the "<" are refused too.
    for (const Refused& r : {Refused{"longer than the placeholder", std::vector<std::uint8_t>(7681, 0x30),
                                     prepared.contentsOffset, PDFSIGNATURESIZE_ERROR},
                             Refused{"empty (the signer's failure value)", {}, prepared.contentsOffset,
                                     PDFSIGNATURESIZE_ERROR},
                             Refused{"offset not at the placeholder", signature, prepared.contentsOffset - 1,
                                     PDFOFFSET_ERROR},
                             Refused{"offset beyond the file", signature,
                                     static_cast<std::int64_t>(prepared.fileImage.size()), PDFOFFSET_ERROR}}) {
        SCOPED_TRACE(r.why);
        // On refusal the output vector keeps its old contents.
        std::vector<std::uint8_t> untouched{'x'};
        EXPECT_EQ(embedSignature(prepared.fileImage, r.offset, r.signature, untouched), r.status);
        EXPECT_EQ(untouched, std::vector<std::uint8_t>{'x'});
    }
    // The largest signature that fits fills the placeholder exactly.
    std::vector<std::uint8_t> largest(7680, 0xAB);
    ASSERT_EQ(embedSignature(prepared.fileImage, prepared.contentsOffset, largest, output), 0);
    std::string filled = "<";
    for (int i = 0; i < 7680; ++i) filled += "AB";
    EXPECT_EQ(textOf(output).substr(at, 15362), filled + ">");
}

TEST_F(SigningFacade, PreparationLeavesTheProcessLocaleAsItWas) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A non-default locale is set so that a leaked change by the preparation would be noticed.
    ASSERT_NE(std::setlocale(LC_ALL, "C.utf8"), nullptr);
    const std::string before = std::setlocale(LC_ALL, nullptr);
    PreparationResult ok;
    EXPECT_EQ(prepareDocument(toBytes(inputs().at("RotatedPages")), SignatureParameters("A", "", "", ""),
                              SigningRequest{}, testSeal(1), ok),
              0);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    PreparationResult failed;
    // A failing preparation must restore the locale as well.
    EXPECT_LT(prepareDocument(toBytes("garbage"), SignatureParameters(), SigningRequest{}, failed), 0);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    // Puts back the locale the process had before this test.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
