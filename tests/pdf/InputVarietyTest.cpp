// Valid documents of every cross-reference kind and with the odd but legal
// syntax real producers write: each is signed through the facade and the
// output is checked by pdfsig, `openssl cms -verify` over its byte ranges,
// `mutool sign -v` and `qpdf --check` (no finding the input did not have).
// Damaged and certified documents are refused with their own statuses.

#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/SigningTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;
using vt::KeyType;


std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
    return text.replace(at, from.size(), to);
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string qpdfRewrite(const std::string& input, const std::vector<std::string>& options) {
    vt::TempDir dir;
    vt::writeText(dir / "in.pdf", input);
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {(dir / "in.pdf").string(), (dir / "out.pdf").string()});
    const vt::CommandResult result = vt::run(argv);
    if (result.exitCode != 0 && result.exitCode != 3) throw std::runtime_error("qpdf failed: " + result.err);
    return vt::readText(dir / "out.pdf");
}

// The sample document's objects with the given trailer keys.
std::string sampleWithTrailer(const std::string& trailerKeys) {
    std::string pdf = sampleDocument();
    const std::size_t id = pdf.find("/ID[");
    return pdf.replace(id, pdf.find(">>", id) - id, trailerKeys);
}

// A document certified with DocMDP permissions p: the catalog's /Perms
// names signature 10, whose reference dictionary holds the permissions.
std::string certified(const std::string& params) {
    return appendClassicUpdate(
        sampleDocument(),
        {{1, "<</Type/Catalog/Pages 2 0 R/Perms<</DocMDP 10 0 R>>>>"},
         {10, "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/Reference[<</Type/SigRef"
              "/TransformMethod/DocMDP" + params + ">>]/ByteRange[0 0 0 0]/Contents<00>>>"}},
        11, "/Root 1 0 R/Info 9 0 R");
}

// A form with an empty signature field 11 on page 3; the form's /DA string
// mentions "/SigFlags", which is not the key.
std::string formWithEmptySignatureField() {
    std::string pdf = sampleDocument();
    return appendClassicUpdate(
        pdf,
        {{1, "<</Type/Catalog/Pages 2 0 R/AcroForm 10 0 R>>"},
         {3, "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>/Contents 7 0 R/Annots[11 0 R]>>"},
         {10, "<</Fields[11 0 R]/DA(/Helv 0 Tf 0 g % /SigFlags 3)>>"},
         {11, "<</Type/Annot/Subtype/Widget/FT/Sig/T(Unterschrift)/Rect[100 100 300 150]/P 3 0 R/F 4>>"}},
        12, "/Root 1 0 R/Info 9 0 R");
}

struct ValidInput {
    const char* name;
    std::function<std::string()> make;
    bool mutoolReadsInput = true;  // MuPDF itself must repair some inputs
};

const std::vector<ValidInput>& validInputs() {
    static const std::vector<ValidInput> all = {
        // /ID strings holding "]" and ")", escaped and balanced.
        {"IdLiteralStringsWithBracketsAndParentheses",
         [] { return sampleWithTrailer("/Root 1 0 R/Info 9 0 R/ID[(a\\)b]c) (x(y]z)w\\\\)]"); }},
        // /ID as hexadecimal strings spread over lines, with binary bytes.
        {"IdHexStringsAcrossLines",
         [] { return sampleWithTrailer("/Root 1 0 R/Info 9 0 R/ID [ <00FF5D29>\n<5d 29 00 ff> ]"); }},
        // The word "endobj" inside a string of the page copied into the update.
        {"EndobjInsideAString",
         [] {
             return appendClassicUpdate(sampleDocument(),
                                        {{3, "<</Type/Page/Parent 2 0 R/PieceInfo<</N(endobj) >>/Contents 7 0 R>>"}},
                                        10, "/Root 1 0 R/Info 9 0 R");
         }},
        {"IdLiteralStringsWithBinaryBytes",
         [] { return sampleWithTrailer(std::string("/Root 1 0 R/Info 9 0 R/ID[(\x01]\xff\x00)(\r)]", 37)); }},
        // Keys found by their tokens: a "/Pages" in a string and a comment,
        // name escapes, no white space, a 20 000-byte line, comments.
        {"TokenSyntaxInCatalogAndPages",
         [] {
             const std::string content = "BT /F1 12 Tf 72 720 Td (Hi) Tj ET";
             return classicPdf(
                 {{1, "<</Lang(\\) /Pages 9 0 R)/Type/Catalog% /Pages 8 0 R\n/Pa#67es 2 0 R>>"},
                  {2, "<</Type/Pages/Count 2%c\n/Kids[3 0 R%x\n4 0 R]/MediaBox[0 0 595 842]>>"},
                  {3, "<</Type/Page/Parent 2 0 R/Padding(" + std::string(20000, 'x') +
                          ")/Resources<</Font<</F1 5 0 R>>>>/Contents 7 0 R>>"},
                  {4, "<</Type/Page/Parent 2 0 R/Rotate 90/Contents 7 0 R>>"},
                  {5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
                  {7, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"}},
                 8, "/Root 1 0 R");
         }},
        // Hybrid-reference files: compressed objects left out of the table or
        // marked free there; and the same after one more classic update.
        {"HybridCompressedObjectsMissingFromTable", [] { return hybridPdf(false); }},
        {"HybridCompressedObjectsFreeInTable", [] { return hybridPdf(true); }},
        {"HybridAfterAFurtherUpdate",
         [] {
             return appendClassicUpdate(hybridPdf(false), {{9, "<</Producer(fixture)/Title(two)>>"}}, 12,
                                        "/Root 1 0 R/Info 9 0 R");
         }},
        // Mixed chains: a stream section behind a table and a table behind a stream.
        {"StreamSectionAfterClassicTable",
         [] {
             StreamXrefLayout layout;
             layout.base = sampleDocument();
             layout.objects = {{4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 180/Contents 7 0 R>>"}};
             layout.xrefNumber = 10;
             layout.size = 11;
             layout.index = {{4, 1}, {10, 1}};
             layout.trailerKeys = "/Root 1 0 R/Info 9 0 R";
             return streamXrefPdf(layout);
         }},
        {"ClassicTableAfterObjectStreams",
         [] {
             // qpdf renumbers: the new object goes behind its /Size.
             const std::string streams = qpdfRewrite(sampleDocument(), {"--object-streams=generate"});
             std::smatch root;
             std::smatch size;
             std::regex_search(streams, root, std::regex(R"(/Root (\d+) 0 R)"));
             std::regex_search(streams, size, std::regex(R"(/Size (\d+))"));
             const int next = std::stoi(size[1]);
             return appendClassicUpdate(streams, {{next, "<</Producer(an update by another tool)>>"}}, next + 1,
                                        "/Root " + root[1].str() + " 0 R/Info " + std::to_string(next) + " 0 R");
         }},
        // Object streams: a packed page redefined as a plain object later
        // (the newest wins), a stream that /Extends another, a header and
        // objects without white space, a cross-reference stream's number
        // taken by an object of a later update.
        {"PackedObjectRedefinedLater",
         [] {
             return appendClassicUpdate(streamXrefPdf(packedLayout()),
                                        {{3, "<</Type/Page/Parent 2 0 R/Rotate 180>>"}}, 7, "/Root 1 0 R");
         }},
        {"ObjectStreamExtendingAnother",
         [] {
             StreamXrefLayout layout;
             layout.base = streamXrefPdf(packedLayout());
             layout.packed = {{8, "<</Producer(second stream)>>"}};
             layout.objStmNumber = 7;
             layout.objStmKeys = "/Extends 4 0 R";
             layout.xrefNumber = 9;
             layout.size = 10;
             layout.index = {{7, 3}};
             layout.trailerKeys = "/Root 1 0 R/Info 8 0 R";
             return streamXrefPdf(layout);
         }},
        {"ObjectStreamWithoutWhiteSpace",
         [] {
             StreamXrefLayout layout = packedLayout();
             layout.tightPacking = true;
             return streamXrefPdf(layout);
         }},
        {"CrossReferenceStreamNumberReused",
         [] {
             return appendClassicUpdate(streamXrefPdf(packedLayout()), {{6, "<</Producer(reused number)>>"}}, 7,
                                        "/Root 1 0 R/Info 6 0 R");
         }},
        // Bytes behind %%EOF.
        {"NulPaddingAfterEof", [] { return sampleDocument() + std::string(3000, '\0'); }},
        {"MailGatewayJunkAfterEof",
         [] { return sampleDocument() + "\r\n-- \r\nscanned by the gateway\r\n" + std::string(200, '=') + "\r\n"; }},
        {"SecondEofMarker", [] { return sampleDocument() + "%%EOF\n"; }},
        // Table rows of 19 (bare LF) and 21 bytes (SP CR LF).
        {"TableRowsOf19Bytes", [] { return replacedAll(sampleDocument(), " n \n", " n\n"); }},
        {"TableRowsOf21Bytes",
         [] { return replacedAll(replacedAll(sampleDocument(), " n \n", " n \r\n"), " f \n", " f \r\n"); }},
        {"FormWithEmptySignatureField", formWithEmptySignatureField},
        // Certified with permissions 2 and 3 (and the default): signing is allowed.
        {"CertifiedFormFilling", [] { return certified("/TransformParams<</Type/TransformParams/P 2/V/1.2>>"); }},
        {"CertifiedAnnotations", [] { return certified("/TransformParams<</P 3/V/1.2>>"); }},
        {"CertifiedWithoutPermissions", [] { return certified(""); }},
    };
    return all;
}

class SignsValidInput : public ::testing::TestWithParam<ValidInput> {
protected:
    void SetUp() override {
        for (const char* tool : {"qpdf", "pdfsig", "openssl", "mutool"}) {
            if (!vt::haveTool(tool)) GTEST_SKIP() << tool << " not installed";
        }
    }
};

TEST_P(SignsValidInput, EveryToolAcceptsTheSignatureAndTheOutputIsNoWorseThanTheInput) {
    const std::string input = GetParam().make();
    PreparationResult prepared;
    ASSERT_EQ(prepareDocument(toBytes(input), SignatureParameters("Erika Mustermann", "Linz", "Freigabe", ""),
                              SigningRequest{2, 2, true}, prepared),
              0);
    const std::string signedPdf = textOf(signAndEmbed(prepared, KeyType::EcP256));
    ASSERT_TRUE(signedPdf.starts_with(input));
    // The ranges are file positions, whatever precedes the header.
    const auto range = byteRangeAt(signedPdf, prepared.contentsOffset);
    EXPECT_EQ(range[2] + range[3], static_cast<long long>(signedPdf.size()));

    const ToolVerdict verdict = verifyWithTools(signedPdf, {prepared.contentsOffset});
    EXPECT_GE(verdict.validSignatures, 1) << verdict.pdfsig;
    EXPECT_NE(verdict.pdfsig.find("Qualifizierte Norvik Signatur"), std::string::npos) << verdict.pdfsig;
    EXPECT_TRUE(verdict.opensslVerified) << verdict.details;
    if (GetParam().mutoolReadsInput) {
        EXPECT_TRUE(verdict.mutoolUnchanged) << verdict.details;
    }
    const std::set<std::string> before = qpdfFindings(input);
    for (const std::string& finding : qpdfFindings(signedPdf)) {
        EXPECT_EQ(before.count(finding), 1u) << "new qpdf finding: " << finding;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SignsValidInput, ::testing::ValuesIn(validInputs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Random damage to every kind of input: loading and signing may fail, but
// never read outside the data (ASan build) or hang; what is signed still
// starts with the input.
TEST(InputVariety, DamagedCopiesOfEveryKindFailCleanly) {
    std::mt19937 random(20261216);
    for (const ValidInput& input : validInputs()) {
        if (std::string_view(input.name).find("Object") == std::string_view::npos &&
            std::string_view(input.name).find("Hybrid") == std::string_view::npos &&
            std::string_view(input.name).find("Token") == std::string_view::npos &&
            std::string_view(input.name).find("Certified") == std::string_view::npos) {
            continue;
        }
        SCOPED_TRACE(input.name);
        const std::string good = input.make();
        for (int round = 0; round < 40; ++round) {
            std::string damaged = good;
            for (int i = 0; i < 6; ++i) damaged[random() % damaged.size()] = static_cast<char>(random());
            PreparationResult result;
            if (prepareDocument(toBytes(damaged), SignatureParameters("A", "", "", ""), SigningRequest{}, result) == 0) {
                EXPECT_TRUE(textOf(result.fileImage).starts_with(damaged));
            }
        }
    }
}

TEST(InputVariety, IdentifierIsCopiedAsOneWholeToken) {
    const std::string id = "/ID[(a\\)b]c) (x(y]z)w\\\\)]";
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(sampleWithTrailer("/Root 1 0 R" + id + "/Info 9 0 R")), ""), 0);
    ASSERT_TRUE(tools.document()->raw->idText.has_value());
    EXPECT_EQ(*tools.document()->raw->idText, id);
}

TEST(InputVariety, HybridFileFindsCompressedObjectsAndNumbersPastTheStream) {
    for (bool free : {false, true}) {
        SCOPED_TRACE(free);
        pdfTools tools;
        ASSERT_EQ(tools.load(toBytes(hybridPdf(free)), ""), 0);
        const rawPdf& raw = *tools.document()->raw;
        EXPECT_EQ(raw.table()[3].kind, 'c');
        EXPECT_EQ(raw.table()[5].kind, 'c');
        EXPECT_FALSE(raw.newestIsStream);  // the update is written as a classic table
        EXPECT_EQ(tools.findAPage(), 3);
        EXPECT_EQ(*tools.getStrParam(5, "BaseFont"), "Helvetica");
    }
}

TEST(InputVariety, ObjectStreamsLoadAsQpdfLoadsThem) {
    struct Row {
        const char* what;
        std::string pdf;
        int rotation;
        std::string producerObject;
    };
    StreamXrefLayout tight = packedLayout();
    tight.tightPacking = true;
    const std::vector<Row> rows = {
        // The plain object of the later update wins over the packed one.
        {"redefined later",
         appendClassicUpdate(streamXrefPdf(packedLayout()), {{3, "<</Type/Page/Parent 2 0 R/Rotate 180>>"}}, 7,
                             "/Root 1 0 R/Info 5 0 R"),
         180, "packed"},
        {"no white space", streamXrefPdf(tight), 90, "packed"},
        // Number 6 named the old cross-reference stream; now an Info dictionary.
        {"xref stream number reused",
         appendClassicUpdate(streamXrefPdf(packedLayout()), {{6, "<</Producer(reused number)>>"}}, 7,
                             "/Root 1 0 R/Info 6 0 R"),
         90, "reused number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pdfTools tools;
        ASSERT_EQ(tools.load(toBytes(row.pdf), ""), 0);
        EXPECT_EQ(tools.getRotation(3), row.rotation);
        EXPECT_EQ(tools.getStrParam(tools.document()->raw->infoNum, "Producer"), row.producerObject);
        vt::TempDir dir;
        vt::writeText(dir / "in.pdf", row.pdf);
        EXPECT_EQ(qpdfPages(dir / "in.pdf").at(1), tools.findAPage());
    }
}

TEST(InputVariety, EmptySignatureFieldIsLeftAsItIsAndTheNewFieldJoinsTheForm) {
    const std::string input = formWithEmptySignatureField();
    PreparationResult prepared;
    ASSERT_EQ(prepareDocument(toBytes(input), SignatureParameters("A", "", "", ""), SigningRequest{}, prepared), 0);
    const std::string update = textOf(prepared.fileImage).substr(input.size());
    // Objects 12 (blank form), 13 (signature), 14 (widget); 11 is not rewritten.
    EXPECT_EQ(update.find("\n11 0 obj"), std::string::npos);
    EXPECT_NE(update.find("10 0 obj\n<</SigFlags 3/Fields[14 0 R 11 0 R]/DA(/Helv 0 Tf 0 g % /SigFlags 3)>>"),
              std::string::npos)
        << update.substr(update.find("10 0 obj"), 120);
}

// Readers disagree where the byte ranges of a file with bytes before its
// header lie (MuPDF counts from the header, poppler from the first byte): no
// signature is written that some of them would reject. The document model
// still reads such a file, counting its offsets from the header.
TEST(InputVariety, BytesBeforeTheHeaderAreRefusedAsDamagedYetReadable) {
    const std::string junk = "From: scanner@example.org\r\n\r\n";
    const std::string input = junk + sampleDocument();
    LogFile log;
    PreparationResult prepared;
    EXPECT_EQ(prepareDocument(toBytes(input), SignatureParameters("A", "", "", ""), SigningRequest{}, prepared),
              PDFXREFDAMAGED_ERROR);
    EXPECT_TRUE(prepared.fileImage.empty());
    EXPECT_NE(log.text().find("bytes before its %PDF- header"), std::string::npos) << log.text();

    const std::vector<std::uint8_t> bytes = toBytes(input);
    rawPdf raw(std::make_shared<MemorySource>(bytes));
    ASSERT_EQ(raw.parse(), 0);
    EXPECT_EQ(raw.headerOffset, static_cast<std::int32_t>(junk.size()));
    auto page = raw.object(4);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->position, static_cast<std::uint64_t>(objectOffset(input, 4)));
    EXPECT_EQ(raw.lookup(page, page->value, "Rotate")->integer(), 90);
}

struct RefusedInput {
    const char* what;
    std::string pdf;
    int status;
};

TEST(InputVariety, DamagedAndCertifiedDocumentsAreRefusedWithTheirStatus) {
    const std::string good = sampleDocument();
    const std::string sx = std::to_string(startxrefOf(good));
    const std::vector<RefusedInput> inputs = {
        // Readers rebuild a table whose subsection line is missing.
        {"table without its subsection line", replaced(good, "xref\n0 10\n", "xref\n"), PDFXREFDAMAGED_ERROR},
        {"startxref without a number", replaced(good, "startxref\n" + sx, "startxref\n"), PDFXREFDAMAGED_ERROR},
        // startxref lands inside the keyword "xref".
        {"startxref a few bytes off", replaced(good, "startxref\n" + sx, "startxref\n" + std::to_string(std::stoll(sx) + 2)),
         PDFXREFDAMAGED_ERROR},
        // Every object offset three bytes late: the table disagrees with the file.
        {"object offsets a few bytes off", [&good] {
             std::string pdf = good;
             const std::size_t table = pdf.find("xref\n0 10\n") + 10;
             for (std::size_t row = table + 20; row < table + 200; row += 20) {
                 const long long offset = std::stoll(pdf.substr(row, 10)) + 3;
                 const std::string digits = std::to_string(offset);
                 pdf.replace(row, 10, std::string(10 - digits.size(), '0') + digits);
             }
             return pdf;
         }(),
         PDFXREFDAMAGED_ERROR},
        // Bytes before the header counted in the offsets: readers count
        // from the header, miss every section and rebuild the table.
        {"junk before the header counted in the offsets", [&good] {
             const std::string junk = "%%Scanner job 4711\n";
             std::string pdf = junk + good;
             const std::size_t table = pdf.find("xref\n0 10\n") + 10;
             for (std::size_t row = table + 20; row < table + 200; row += 20) {
                 const std::string digits = std::to_string(std::stoll(pdf.substr(row, 10)) + junk.size());
                 pdf.replace(row, 10, std::string(10 - digits.size(), '0') + digits);
             }
             const std::size_t at = pdf.rfind("startxref\n") + 10;
             return pdf.replace(at, pdf.find('\n', at) - at, std::to_string(table - 10));
         }(),
         PDFXREFDAMAGED_ERROR},
        {"certified with no changes allowed", certified("/TransformParams<</Type/TransformParams/P 1/V/1.2>>"),
         PDFCERTIFIED_ERROR},
        // The certification signature as an indirect reference dictionary.
        {"certified with no changes allowed, reference array in its own object",
         [] {
             return appendClassicUpdate(
                 certified("/TransformParams<</P 1>>"),
                 {{10, "<</Type/Sig/Filter/Adobe.PPKLite/Reference 11 0 R/ByteRange[0 0 0 0]/Contents<00>>>"},
                  {11, "[<</Type/SigRef/TransformMethod/DocMDP/TransformParams<</P 1>>>>]"}},
                 12, "/Root 1 0 R/Info 9 0 R");
         }(),
         PDFCERTIFIED_ERROR},
        {"certified with no changes allowed, parameters in their own object",
         appendClassicUpdate(certified("/TransformParams 11 0 R"), {{11, "<</Type/TransformParams/P 1/V/1.2>>"}}, 12,
                             "/Root 1 0 R/Info 9 0 R"),
         PDFCERTIFIED_ERROR},
    };
    for (const RefusedInput& input : inputs) {
        SCOPED_TRACE(input.what);
        PreparationResult result;
        EXPECT_EQ(prepareDocument(toBytes(input.pdf), SignatureParameters("A", "", "", ""), SigningRequest{}, result),
                  input.status);
        EXPECT_TRUE(result.fileImage.empty());
    }
}

}  // namespace
