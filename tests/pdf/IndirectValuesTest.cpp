// Every value the engine reads may be an indirect reference: a table of
// documents that give each such value as "n 0 R", each signed and checked by
// pdfsig, openssl, mutool and qpdf; and references that loop or run too
// deep, which are refused as a damaged document, never a hang or a crash.

#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/document/rawPdf.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/SigningTestSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

const std::string kContent = "BT /F1 12 Tf 72 720 Td (Vertrag) Tj ET";

std::string contentStream(const std::string& length) {
    return "<</Length " + length + ">>\nstream\n" + kContent + "\nendstream";
}

std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.rfind(from);
    if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
    return text.replace(at, from.size(), to);
}

// Pages 3 and the info dictionary 5 packed into object stream 4 behind a
// compressed cross-reference stream 6.
StreamXrefLayout packed() {
    StreamXrefLayout layout = packedLayout();
    layout.flate = true;
    layout.predictor = 12;
    return layout;
}

// A classic document whose page tree, form and annotations are given by the
// caller.
std::string classic(std::vector<FixtureObject> objects, int size) {
    objects.push_back({7, contentStream(std::to_string(kContent.size()))});
    return classicPdf(objects, size, "/Root 1 0 R");
}

struct IndirectCase {
    const char* what;
    std::function<std::string()> make;
    bool visible = false;  // a seal on the last page (the page tree walked), else the first page
};

const std::vector<IndirectCase>& indirectCases() {
    static const std::vector<IndirectCase> cases = {
        {"object stream length",
         [] {
             StreamXrefLayout layout = packed();
             layout.size = 8;
             layout.objStmLengthObject = 7;
             return streamXrefPdf(layout);
         }},
        // The object stream's filter as an array in an object of a newer
        // section (padded so that no offset moves).
        {"object stream filter",
         [] {
             const std::string base =
                 replacedOnce(streamXrefPdf(packed()), "/Filter/FlateDecode/Length", "/Filter 8 0 R      /Length");
             return appendClassicUpdate(base, {{8, "[/FlateDecode]"}}, 9, "/Root 1 0 R/Info 5 0 R");
         }},
        {"content stream length",
         [] {
             return classicPdf({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                                {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"},
                                {3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R>>"},
                                {4, contentStream("5 0 R")},
                                {5, std::to_string(kContent.size())}},
                               6, "/Root 1 0 R");
         },
         true},
        // Listed in the stream's own section: bounded by "endstream" while
        // the section is read, as repairing readers do.
        {"cross-reference stream length",
         [] {
             StreamXrefLayout layout = packed();
             layout.size = 8;
             layout.xrefLengthObject = 7;
             return streamXrefPdf(layout);
         }},
        // The older stream section's widths live in an object of the newer
        // section, which is read first.
        {"cross-reference stream widths",
         [] {
             StreamXrefLayout layout = packed();
             layout.w1 = 3;
             const std::string base = replacedOnce(streamXrefPdf(layout), "/W[1 3 1]", "/W 9 0 R");
             return appendClassicUpdate(base, {{9, "[1 3 1]"}}, 10, "/Root 1 0 R/Info 5 0 R");
         }},
        // The /Prev of the newest section is an object of that section.
        {"previous section",
         [] {
             const std::string base = sampleDocument();
             const std::string updated =
                 appendClassicUpdate(base, {{9, "<</Producer(zweite Fassung)>>"}, {10, std::to_string(startxrefOf(base))}},
                                     11, "/Root 1 0 R/Info 9 0 R");
             return replacedOnce(updated, "/Prev " + std::to_string(startxrefOf(base)), "/Prev 10 0 R");
         }},
        {"page tree kids, count and type",
         [] {
             return classic({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                             {2, "<</Type 12 0 R/Kids 10 0 R/Count 11 0 R/MediaBox[0 0 595 842]>>"},
                             {3, "<</Type/Page/Parent 2 0 R/Contents 7 0 R>>"},
                             {4, "<</Type/Page/Parent 2 0 R/Contents 7 0 R/Rotate 13 0 R>>"},
                             {10, "[3 0 R 4 0 R]"},
                             {11, "2"},
                             {12, "/Pages"},
                             {13, "90"}},
                            14);
         },
         true},
        {"annotations of the page",
         [] {
             return classic({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                             {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox 9 0 R>>"},
                             {3, "<</Type/Page/Parent 2 0 R/Contents 7 0 R/Annots 10 0 R>>"},
                             {8, "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/Contents(x)>>"},
                             {9, "[0 0 612 792]"},
                             {10, "[8 0 R]"}},
                            11);
         },
         true},
        {"form fields",
         [] {
             return classic({{1, "<</Type/Catalog/Pages 2 0 R/AcroForm 10 0 R>>"},
                             {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"},
                             {3, "<</Type/Page/Parent 2 0 R/Contents 7 0 R/Annots[8 0 R]>>"},
                             {8, "<</Type/Annot/Subtype/Widget/FT/Tx/T(Name)/V(Anna)/Rect[100 100 300 120]/P 3 0 R>>"},
                             {10, "<</Fields 11 0 R/SigFlags 12 0 R>>"},
                             {11, "[8 0 R]"},
                             {12, "1"}},
                            13);
         }},
    };
    return cases;
}

class IndirectValues : public ::testing::TestWithParam<IndirectCase> {
protected:
    void SetUp() override {
        for (const char* tool : {"qpdf", "pdfsig", "openssl", "mutool", "gs"})
            if (!vt::haveTool(tool)) GTEST_SKIP() << tool << " not installed";
    }
};

TEST_P(IndirectValues, SignsAndEveryToolAcceptsTheSignature) {
    const std::string input = GetParam().make();
    PreparationResult prepared;
    const SignatureParameters parameters("Erika Mustermann", "Linz", "Freigabe", "");
    const int status = GetParam().visible
                           ? prepareDocument(toBytes(input), parameters, SigningRequest{}, testAppearance(-1), prepared)
                           : prepareDocument(toBytes(input), parameters, SigningRequest{}, prepared);
    ASSERT_EQ(status, 0);
    const std::string signedPdf(textOf(signAndEmbed(prepared, vt::KeyType::EcP256)));
    ASSERT_TRUE(signedPdf.starts_with(input));

    const ToolVerdict verdict = verifyWithTools(signedPdf, {prepared.contentsOffset});
    EXPECT_EQ(verdict.validSignatures, 1) << verdict.pdfsig;
    EXPECT_TRUE(verdict.opensslVerified) << verdict.details;
    EXPECT_TRUE(verdict.mutoolUnchanged) << verdict.details;
    const std::set<std::string> before = qpdfFindings(input);
    for (const std::string& finding : qpdfFindings(signedPdf))
        EXPECT_EQ(before.count(finding), 1u) << "new qpdf finding: " << finding;
}

INSTANTIATE_TEST_SUITE_P(Values, IndirectValues, ::testing::ValuesIn(indirectCases()), vt::caseName<IndirectCase>);

// A chain of `links` references ending in the value.
std::vector<FixtureObject> chain(int first, int links, const std::string& value) {
    std::vector<FixtureObject> objects;
    for (int i = 0; i < links; ++i) objects.push_back({first + i, std::to_string(first + i + 1) + " 0 R"});
    objects.push_back({first + links, value});
    return objects;
}

TEST(IndirectValues, LoopsAndTooDeepChainsAreRefusedAsDamaged) {
    const struct {
        const char* what;
        std::string pdf;
    } cases[] = {
        {"object stream length in a loop",
         [] {
             StreamXrefLayout layout = packed();
             layout.size = 10;
             layout.objStmLengthObject = 7;
             std::string pdf = streamXrefPdf(layout);
             // Object 7 holds the length; make it refer on to 8, and 8 back to 7.
             return appendClassicUpdate(pdf, {{7, "8 0 R"}, {8, "7 0 R"}}, 10, "/Root 1 0 R/Info 5 0 R");
         }()},
        {"object stream that is its own length", [] {
             StreamXrefLayout layout = packed();
             layout.size = 8;
             layout.objStmLengthObject = 7;
             return appendClassicUpdate(streamXrefPdf(layout), {{7, "4 0 R"}}, 8, "/Root 1 0 R/Info 5 0 R");
         }()},
        {"page kids through forty references",
         [] {
             std::vector<FixtureObject> objects = chain(10, 40, "[3 0 R]");
             objects.push_back({1, "<</Type/Catalog/Pages 2 0 R>>"});
             objects.push_back({2, "<</Type/Pages/Kids 10 0 R/Count 1/MediaBox[0 0 595 842]>>"});
             objects.push_back({3, "<</Type/Page/Parent 2 0 R>>"});
             return classicPdf(objects, 51, "/Root 1 0 R");
         }()},
        {"page kids that name each other",
         classicPdf({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                     {2, "<</Type/Pages/Kids 10 0 R/Count 1/MediaBox[0 0 595 842]>>"},
                     {3, "<</Type/Page/Parent 2 0 R>>"},
                     {10, "11 0 R"},
                     {11, "10 0 R"}},
                    12, "/Root 1 0 R")},
        {"previous section through a loop",
         [] {
             const std::string base = sampleDocument();
             const std::string updated = appendClassicUpdate(base, {{10, "11 0 R"}, {11, "10 0 R"}}, 12, "/Root 1 0 R");
             return replacedOnce(updated, "/Prev " + std::to_string(startxrefOf(base)), "/Prev 10 0 R");
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogFile log;
        PreparationResult result;
        EXPECT_EQ(prepareDocument(toBytes(c.pdf), SignatureParameters("A", "", "", ""), SigningRequest{}, result),
                  PDFXREFDAMAGED_ERROR);
        EXPECT_TRUE(result.fileImage.empty());
        // The log says which object and where.
        EXPECT_NE(log.text().find("rawPdf: "), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(" at byte "), std::string::npos) << log.text();
    }
}

// The model follows the same references for any reader: a value given
// through a chain resolves to what the chain ends in, typed.
TEST(IndirectValues, ResolvedValuesKeepTheirTypeAndText) {
    std::vector<FixtureObject> objects = chain(10, 3, "[0 0 612.5 792]");
    objects.push_back({1, "<</Type/Catalog/Pages 2 0 R>>"});
    objects.push_back({2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox 10 0 R>>"});
    objects.push_back({3, "<</Type/Page/Parent 2 0 R/Rotate 20 0 R/Missing 99 0 R>>"});
    objects.push_back({20, "270"});
    const std::string pdf = classicPdf(objects, 21, "/Root 1 0 R");
    const std::vector<std::uint8_t> bytes = toBytes(pdf);
    rawPdf raw(std::make_shared<MemorySource>(bytes));
    ASSERT_EQ(raw.parse(), 0);
    auto pages = raw.object(2);
    ASSERT_TRUE(pages);
    ResolvedValue box = raw.lookup(pages, pages->value, "MediaBox");
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->is(PdfValue::Type::Array));
    EXPECT_EQ(box.holder->number, 13);
    EXPECT_EQ(box.text(), "[0 0 612.5 792]");
    EXPECT_EQ(box->items().at(2).number(), 612.5);
    auto page = raw.object(3);
    EXPECT_EQ(raw.integerOf(page, page->value.get("Rotate")), 270);
    // A reference to an object that does not exist stands for null.
    EXPECT_FALSE(raw.lookup(page, page->value, "Missing"));
    EXPECT_FALSE(raw.xrefDamaged());
}

}  // namespace
