// The /DSS update on documents of every shape: no /Extensions, a PDF 2.0
// header, /Extensions of another developer, an earlier /DSS with /VRI, a
// cross-reference stream. Each output is read back by qpdf (--check, and
// the catalog as JSON) and by the verification's /DSS reader.

#include <gtest/gtest.h>

#include <memory>

#include "longterm/DssUpdate.h"
#include "pdf/document/DocumentSource.h"
#include "tests/support/PdfInputs.h"
#include "tests/support/TestSupport.h"
#include "verify/DocumentSecurityStore.h"

namespace {

namespace fs = std::filesystem;
namespace longterm = Norvik::veloris::longterm;
namespace verify = Norvik::veloris::verify;
using Norvik::veloris::rawPdf;
using veloris::test::run;
using veloris::test::TempDir;

// Parses bytes held in memory. It returns null when parse reports anything but 0, and the callers
// turn that into a failed ASSERT.
std::unique_ptr<rawPdf> parsed(const std::string& bytes) {
    auto source = std::make_shared<Norvik::veloris::MemorySource>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    auto pdf = std::make_unique<rawPdf>(source);
    if (pdf->parse() != 0) return nullptr;
    return pdf;
}

// Converts text into the byte vectors that ValidationData holds.
verify::Bytes item(const std::string& text) { return verify::Bytes(text.begin(), text.end()); }

// Describes one input document. esicExpected says whether /ESIC should appear at all, and
// certificatesBefore counts the certificates already in an earlier /DSS, to which the two new ones
// are added.
struct Shape {
    std::string name;
    std::string input;
    bool esicExpected;
    std::vector<std::string> catalogKeeps;  // what the catalog must still say
    std::size_t certificatesBefore = 0;     // in the earlier /DSS
};

std::vector<Shape> shapes() {
    // Builds a tinyPdf with no extra catalog keys, then overwrites its first eight characters with
    // a PDF 2.0 header.
    std::string twoPointZero = veloris::test::tinyPdf("");
    twoPointZero.replace(0, 8, "%PDF-2.0");
    return {
        {"no extensions", veloris::test::tinyPdf("/Lang(de)"), true, {"/Lang"}},
        {"PDF 2.0", twoPointZero, false, {}},
        {"another developer's extension",
         veloris::test::tinyPdf("/Extensions<</ADBE<</BaseVersion/1.7/ExtensionLevel 8>>>>"), true, {"/ADBE"}},
        {"ESIC already there",
         veloris::test::tinyPdf("/Extensions<</ESIC<</BaseVersion/1.7/ExtensionLevel 1>>>>"), true, {}},
        {"earlier /DSS with /VRI",
         veloris::test::tinyPdf("/DSS 4 0 R",
                                {"<</Certs[5 0 R]/VRI<</ABCDEF<</Cert[5 0 R]>>>>>>",
                                 "<</Length 9>>stream\nalte-cert\nendstream"}),
         true, {"/VRI", "/ABCDEF"}, 1},
    };
}

// Lets gtest print a shape by its name instead of its contents.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class DssUpdate : public ::testing::TestWithParam<Shape> {};

TEST_P(DssUpdate, AddsTheDataAndKeepsWhatWasThere) {
    const Shape& shape = GetParam();
    TempDir work;
    const std::string& input = shape.input;
    // Each shape runs twice: as written, and rewritten by qpdf with object streams, which gives it
    // a cross-reference stream.
    for (const bool objectStreams : {false, true}) {
        SCOPED_TRACE(shape.name + (objectStreams ? ", object streams" : ", classic table"));
        std::string document = input;
        if (objectStreams) {
            veloris::test::writeText(work / "in.pdf", input);
            const auto converted = run({"qpdf", "--object-streams=generate", (work / "in.pdf").string(),
                                        (work / "streams.pdf").string()});
            ASSERT_EQ(converted.exitCode, 0) << converted.err;
            document = veloris::test::readText(work / "streams.pdf");
        }
        const std::unique_ptr<rawPdf> pdf = parsed(document);
        ASSERT_TRUE(pdf);
        verify::ValidationData added;
        added.certificates = {item("zertifikat-1"), item("zertifikat-2")};
        added.ocspResponses = {item("ocsp-antwort")};
        added.crls = {item("sperrliste")};
        // dssUpdate returns either the bytes to append or an error message, which the assertion
        // prints.
        const auto update = longterm::dssUpdate(*pdf, added);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(update)) << std::get<std::string>(update);
        const auto& bytes = std::get<std::vector<std::uint8_t>>(update);
        // This is an incremental update: the new bytes follow the unchanged document.
        const std::string output = document + std::string(bytes.begin(), bytes.end());
        veloris::test::writeText(work / "out.pdf", output);

        const auto checked = run({"qpdf", "--check", (work / "out.pdf").string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        const auto root = run({"qpdf", "--json=1", "--json-key=objects", (work / "out.pdf").string()});
        // A plain string search over qpdf's JSON of all objects.
        EXPECT_EQ(root.out.find("\"/ESIC\"") != std::string::npos, shape.esicExpected) << root.out;
        for (const std::string& kept : shape.catalogKeeps) EXPECT_NE(root.out.find(kept), std::string::npos) << kept;
        // Never a second /ESIC beside one that was there.
        const std::string written(bytes.begin(), bytes.end());
        // First and last positions are equal only when /ESIC occurs at most once in the appended
        // bytes, even where the input already had one. When /ESIC is absent, both are npos.
        EXPECT_EQ(written.find("/ESIC") != std::string::npos, shape.esicExpected);
        EXPECT_EQ(written.find("/ESIC"), written.rfind("/ESIC"));

        const std::unique_ptr<rawPdf> reread = parsed(output);
        ASSERT_TRUE(reread);
        const verify::ValidationData store = verify::documentSecurityStore(*reread);
        // The reader sees the earlier certificates plus the two added ones. The OCSP responses and
        // CRLs must match exactly, since no earlier shape held any.
        EXPECT_EQ(store.certificates.size(), shape.certificatesBefore + 2);
        EXPECT_EQ(store.ocspResponses, added.ocspResponses);
        EXPECT_EQ(store.crls, added.crls);
        EXPECT_NE(std::find(store.certificates.begin(), store.certificates.end(), item("zertifikat-2")),
                  store.certificates.end());
        // The input is the unchanged start of the output.
        EXPECT_EQ(output.compare(0, document.size(), document), 0);
    }
}

// Test names are the shape names with every non-alphanumeric character replaced by '_', because
// gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, DssUpdate, ::testing::ValuesIn(shapes()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
