// What a document holds that rewriting it would lose: signatures (filled
// signature fields, wherever the field tree puts them), a certification,
// link and form annotations; read from files written here and from their
// forms after qpdf rewrote them with object streams.

#include <gtest/gtest.h>

#include "pdf/DocumentInventory.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/PdfInputs.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Norvik::veloris::DocumentInventory;
using Norvik::veloris::takeInventory;
using veloris::test::pdf::toBytes;
using veloris::test::tinyPdf;

// Converts the fixture text to bytes and takes its inventory, the same path the rewritten files in
// findsTheSameInObjectStreams take through readBytes.
DocumentInventory inventoryOf(const std::string& pdf) { return takeInventory(toBytes(pdf)); }

// A signature dictionary with a placeholder value: found, never verified.
const std::string kSignature = "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached/ByteRange[0 0 0 0]"
                               "/Contents<00>>>";

// One document and what its inventory must report; both parameterized tests check all four counts
// against it.
struct Row {
    // Label shown in failures and turned into the test name by the generator below, so it should
    // stay unique across rows.
    const char* what;
    std::string pdf;
    int signatures;
    bool certified;
    int links;
    int widgets;
};

// Expected counts follow from the fixtures: the looping field tree must still finish and count its
// one signature once, a page listed twice in its parent's Kids must count its link once, and a
// document timestamp counts as a signature with one widget.
std::vector<Row> rows() {
    return {
        {"plain", tinyPdf(""), 0, false, 0, 0},
        {"a signed signature field that is its own widget",
         tinyPdf("/AcroForm<</Fields[4 0 R]>>", {"<</FT/Sig/T(S1)/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R/V 5 0 R>>", kSignature},
                 "/Annots[4 0 R]"),
         1, false, 0, 1},
        // An empty signature field waits for a signature: nothing to lose.
        {"an unsigned signature field",
         tinyPdf("/AcroForm<</Fields[4 0 R]>>", {"<</FT/Sig/T(S1)/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R>>"},
                 "/Annots[4 0 R]"),
         0, false, 0, 1},
        {"/V null", tinyPdf("/AcroForm<</Fields[4 0 R]>>", {"<</FT/Sig/T(S1)/V null>>"}), 0, false, 0, 0},
        // /FT is inherited from the parent field (ISO 32000-1, 12.7.3.1).
        {"a signed kid of a signature field parent",
         tinyPdf("/AcroForm<</Fields[4 0 R]>>",
                 {"<</FT/Sig/T(Eltern)/Kids[5 0 R 6 0 R]>>", "<</Parent 4 0 R/T(a)/V 7 0 R>>",
                  "<</Parent 4 0 R/T(b)>>", kSignature}),
         1, false, 0, 0},
        {"a text field with a value is no signature",
         tinyPdf("/AcroForm<</Fields[4 0 R]>>", {"<</FT/Tx/T(Name)/V(Erika)>>"}), 0, false, 0, 0},
        {"two signatures, the form as an object of its own",
         tinyPdf("/AcroForm 4 0 R", {"<</Fields[5 0 R 6 0 R]/SigFlags 3>>", "<</FT/Sig/T(S1)/V 7 0 R>>",
                                     "<</FT/Sig/T(S2)/V 7 0 R>>", kSignature}),
         2, false, 0, 0},
        {"a field tree that loops back", tinyPdf("/AcroForm<</Fields[4 0 R]>>", {"<</FT/Sig/T(S)/Kids[4 0 R]/V 5 0 R>>", kSignature}),
         1, false, 0, 0},
        {"certified allowing form filling", veloris::test::certifiedPdf(2), 0, true, 0, 0},
        {"a document timestamp", veloris::test::documentTimestampPdf(), 1, false, 0, 1},
        {"links and form fields", veloris::test::annotatedPdf(3, 2), 0, false, 3, 2},
        {"a page below a page tree node, listed twice",
         veloris::test::pdf::classicPdf({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                                         {2, "<</Type/Pages/Kids[3 0 R]/Count 2>>"},
                                         {3, "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 4 0 R]/Count 2>>"},
                                         {4, "<</Type/Page/Parent 3 0 R/MediaBox[0 0 595 842]/Annots[5 0 R]>>"},
                                         {5, "<</Type/Annot/Subtype/Link/Rect[0 0 1 1]>>"}},
                                        6, "/Root 1 0 R"),
         0, false, 1, 0},
    };
}

// Runs every Row through both tests below, once as written and once after qpdf rewrote it.
class Inventory : public ::testing::TestWithParam<Row> {};

TEST_P(Inventory, countsWhatTheDocumentHolds) {
    const Row& row = GetParam();
    const DocumentInventory inventory = inventoryOf(row.pdf);
    // Asserted first because the counts of an unreadable file are zero and would match rows that
    // expect nothing; the status is streamed into the failure message.
    ASSERT_TRUE(inventory.readable()) << inventory.status;
    EXPECT_EQ(inventory.signatures, row.signatures);
    EXPECT_EQ(inventory.certified, row.certified);
    EXPECT_EQ(inventory.linkAnnotations, row.links);
    EXPECT_EQ(inventory.widgetAnnotations, row.widgets);
}

// qpdf puts the fields and annotations into compressed object streams.
TEST_P(Inventory, findsTheSameInObjectStreams) {
    const Row& row = GetParam();
    // Scratch directory holding qpdf's input and output for this row.
    veloris::test::TempDir dir;
    veloris::test::writeText(dir / "in.pdf", row.pdf);
    // Moves objects into compressed object streams, so the fields and annotations are no longer at
    // plain offsets in the file.
    const auto rewritten = veloris::test::run(
        {"qpdf", "--object-streams=generate", "--compress-streams=y", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
    // qpdf exits with 3 when it succeeded with warnings, which the hand-written fixtures can
    // trigger; anything else means no usable output.
    ASSERT_TRUE(rewritten.exitCode == 0 || rewritten.exitCode == 3) << rewritten.err;
    // Reads the rewritten out.pdf, not row.pdf, so the same expectations now hold for the
    // object-stream form.
    const DocumentInventory inventory = takeInventory(veloris::test::readBytes(dir / "out.pdf"));
    ASSERT_TRUE(inventory.readable()) << inventory.status;
    EXPECT_EQ(inventory.signatures, row.signatures);
    EXPECT_EQ(inventory.certified, row.certified);
    EXPECT_EQ(inventory.linkAnnotations, row.links);
    EXPECT_EQ(inventory.widgetAnnotations, row.widgets);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "/V null" turns into "_V_null".
INSTANTIATE_TEST_SUITE_P(Documents, Inventory, ::testing::ValuesIn(rows()), [](const auto& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// A file the engine cannot read counts nothing, but says whether its bytes
// name a signature: the caller decides what that means.
TEST(InventoryOfUnreadableFiles, tellsTheStatusAndWhetherSignatureKeysOccur) {
    veloris::test::TempDir dir;
    veloris::test::writeText(dir / "in.pdf", veloris::test::documentTimestampPdf());
    // Encrypts with an empty user password, owner password "eigner" and a 256-bit key; exit code 0
    // is required so the check below reads an encrypted file.
    ASSERT_EQ(veloris::test::run({"qpdf", "--encrypt", "", "eigner", "256", "--", (dir / "in.pdf").string(),
                                  (dir / "encrypted.pdf").string()})
                  .exitCode,
              0);
    const DocumentInventory encrypted = takeInventory(veloris::test::readBytes(dir / "encrypted.pdf"));
    // Encryption is reported through status rather than counted.
    EXPECT_EQ(encrypted.status, Norvik::veloris::PDFENCRYPTED_ERROR);
    // Names stay unencrypted in the file, so the signature keys of the timestamp can still be
    // seen.
    EXPECT_TRUE(encrypted.signatureKeysSeen) << "names stay readable in an encrypted file";

    // Only a header and a /ByteRange key: unreadable, yet the key alone sets signatureKeysSeen
    // while the signature count stays zero.
    const DocumentInventory garbage = inventoryOf("%PDF-1.7\n/ByteRange garbage");
    EXPECT_FALSE(garbage.readable());
    EXPECT_TRUE(garbage.signatureKeysSeen);
    EXPECT_EQ(garbage.signatures, 0);
    // Empty input has no bytes to name a signature, so the flag stays false.
    EXPECT_FALSE(inventoryOf("").signatureKeysSeen);
}

}  // namespace
