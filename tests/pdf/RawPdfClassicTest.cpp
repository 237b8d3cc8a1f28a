// Loading files with classic cross-reference tables: /Prev chains, odd but
// valid table layouts, and the negative statuses of broken input.

#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

// Loads the text as bytes with an empty second argument.
int load(pdfTools& tools, const std::string& pdf) { return tools.load(toBytes(pdf), ""); }

// Replaces the first occurrence only. A missing pattern throws, so a fixture that no longer
// matches fails loudly instead of testing the unchanged document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
    return text.replace(at, from.size(), to);
}

// Two classic updates on the sample: the second redefines page 4 (Rotate 180) and adds object 10;
// the third redefines 4 again (Rotate 270) and 9, and adds an /ID.
std::string threeRevisions() {
    const std::string base = sampleDocument();
    const std::string second = appendClassicUpdate(
        base,
        {{4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 180/Contents 7 0 R>>"},
         {10, "<</Type/Annot/Subtype/Text/Rect[1 1 2 2]>>"}},
        11, "/Root 1 0 R/Info 9 0 R");
    return appendClassicUpdate(
        second, {{4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 270/Contents 7 0 R>>"},
                 {9, "<</Producer(third)>>"}},
        11, "/Root 1 0 R/Info 9 0 R/ID[<aa><bb>]");
}

TEST(RawPdfClassic, NewestDefinitionOfAnObjectWinsAlongThreeRevisionChain) {
    const std::string pdf = threeRevisions();
    vt::TempDir dir;
    vt::writeText(dir / "rev3.pdf", pdf);
    ASSERT_EQ(vt::run({"qpdf", "--check", (dir / "rev3.pdf").string()}).exitCode, 0) << "fixture itself is broken";

    pdfTools tools;
    ASSERT_EQ(load(tools, pdf), 0);
    const rawPdf& raw = *tools.document()->raw;
    // rfind finds the third revision's object 4, and +1 steps past the newline. Object 10 is
    // defined only once, in the second revision.
    const std::size_t newest4 = pdf.rfind("\n4 0 obj") + 1;
    const std::size_t second10 = pdf.find("\n10 0 obj") + 1;
    EXPECT_EQ(raw.table()[4].offset, static_cast<std::int32_t>(newest4));
    EXPECT_EQ(raw.table()[10].offset, static_cast<std::int32_t>(second10));
    // Object 5 is never redefined, so its base-file offset must survive both updates.
    EXPECT_EQ(raw.table()[5].offset, objectOffset(pdf, 5));
    EXPECT_EQ(raw.table()[0].kind, 'f');
    EXPECT_EQ(raw.size, 11);
    EXPECT_EQ(raw.rootNum, 1);
    EXPECT_EQ(raw.infoNum, 9);
    EXPECT_EQ(raw.startxref, startxrefOf(pdf));
    // The identifier comes from the newest trailer, verbatim.
    ASSERT_TRUE(raw.idText.has_value());
    // The whole "/ID[...]" text, key included, is kept as written.
    EXPECT_EQ(*raw.idText, "/ID[<aa><bb>]");
    EXPECT_FALSE(raw.newestIsStream);
    EXPECT_EQ(tools.getRotation(4), 270);
    EXPECT_EQ(*tools.getStrParam(9, "Producer"), "third");
}

TEST(RawPdfClassic, SubsectionHeaderZeroZeroEndsTheSectionSuccessfully) {
    // The newest section's "0 0" header ends it: the entry after it is not read,
    // so object 4 keeps its definition from the base file.
    const std::string base = sampleDocument();
    // A new object 4 is appended, but no entry of the new section is read for it.
    std::string update = base + "4 0 obj\n<</Type/Page/Parent 2 0 R/Rotate 180>>\nendobj\n";
    // The offset is taken before the section text is appended, so startxref points at its "xref"
    // keyword.
    const std::size_t xref = update.size();
    // After "0 0" comes a "4 1" subsection whose entry (offset 999) must never be read.
    update += "xref\n0 0\n4 1\n" + std::string("0000000999 00000 n \n") + "trailer\n<</Size 10/Root 1 0 R/Prev " +
              std::to_string(startxrefOf(base)) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    pdfTools tools;
    ASSERT_EQ(load(tools, update), 0);
    EXPECT_EQ(tools.document()->raw->table()[4].offset, objectOffset(base, 4));
}

TEST(RawPdfClassic, BlankLinesAfterSubsectionHeaderAreSkipped) {
    // Three blank lines, one with CR LF, go between the subsection header and its first entry.
    const std::string pdf = replaced(sampleDocument(), "xref\n0 10\n", "xref\n0 10\n\r\n\r\n\n");
    pdfTools tools;
    ASSERT_EQ(load(tools, pdf), 0);
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tools.document()->raw->table()[n].kind, 'n');
        EXPECT_EQ(tools.document()->raw->table()[n].offset, objectOffset(pdf, n));
    }
}

struct BrokenInput {
    const char* what;
    std::string pdf;
    int status;
};

std::vector<BrokenInput> brokenInputs() {
    const std::string good = sampleDocument();
    const std::string sx = std::to_string(startxrefOf(good));
    // The appended section starts at good.size(), and its /Prev names that same offset.
    std::string selfPrev = good + "xref\n0 0\ntrailer\n<</Size 10/Root 1 0 R/Prev " + std::to_string(good.size()) +
                           ">>\nstartxref\n" + std::to_string(good.size()) + "\n%%EOF\n";
    std::string pingPong = good;
    const std::size_t a = pingPong.size();
    pingPong += "xref\n0 0\ntrailer\n<</Size 10/Root 1 0 R/Prev " + std::to_string(a + 200) + ">>\n";
    // Spaces pad the file so the second section starts exactly at a + 200, which assumes the first
    // is under 200 bytes. Each section's /Prev then names the other.
    pingPong += std::string(a + 200 - pingPong.size(), ' ');
    pingPong += "xref\n0 0\ntrailer\n<</Size 10/Root 1 0 R/Prev " + std::to_string(a) + ">>\nstartxref\n" +
                std::to_string(a + 200) + "\n%%EOF\n";
    return {
        {"empty file", "", PDFFORMAT_ERROR},
        {"garbage without any keyword", std::string(3000, '\x9c'), PDFFORMAT_ERROR},
        {"no startxref anywhere", replaced(good, "startxref", "startxrex"), PDFFORMAT_ERROR},
        {"truncated before the end", good.substr(0, good.size() * 2 / 3), PDFFORMAT_ERROR},
        // Readers rebuild the table; an update could not name the section it follows.
        {"startxref without a number", replaced(good, "startxref\n" + sx, "startxref\nnone"), PDFXREFDAMAGED_ERROR},
        {"startxref beyond the file", replaced(good, "startxref\n" + sx, "startxref\n99999999"), PDFPARSE_ERROR},
        {"section is neither table nor stream", replaced(good, "startxref\n" + sx, "startxref\n" + std::to_string(objectOffset(good, 5))), PDFXREFSTREAM_ERROR},
        {"trailer without /Size", replaced(good, "<</Size 10", "<<"), PDFPARSE_ERROR},
        {"/Size beyond the object limit", replaced(good, "<</Size 10", "<</Size 99999999999"), PDFPARSE_ERROR},
        {"trailer without /Root", replaced(good, "/Root 1 0 R", ""), PDFPARSE_ERROR},
        {"subsection longer than /Size", replaced(good, "<</Size 10", "<</Size 8"), PDFPARSE_ERROR},
        {"entry that is not a number", replaced(good, "0000000000 65535 f \n00", "0000000000 65535 f \nxx"), PDFPARSE_ERROR},
        {"/Prev beyond the file", replaced(good, "/Root 1 0 R", "/Root 1 0 R/Prev 88888888"), PDFPARSE_ERROR},
        {"/Prev naming its own section", selfPrev, PDFPARSE_ERROR},
        {"/Prev chain that loops between two sections", pingPong, PDFPARSE_ERROR},
        {"encrypted", replaced(good, "/Root 1 0 R", "/Root 1 0 R/Encrypt 11 0 R"), PDFENCRYPTED_ERROR},
    };
}

TEST(RawPdfClassic, BrokenInputEndsWithItsStatus) {
    for (const BrokenInput& input : brokenInputs()) {
        SCOPED_TRACE(input.what);
        pdfTools tools;
        // The status must come back from load and also be kept in document()->status.
        EXPECT_EQ(load(tools, input.pdf), input.status);
        EXPECT_EQ(tools.document()->status, input.status);
    }
}

TEST(RawPdfClassic, EncryptedFileDropsItsData) {
    pdfTools tools;
    // After the refusal the raw data is dropped and initialize fails.
    ASSERT_EQ(load(tools, replaced(sampleDocument(), "/Root 1 0 R", "/Root 1 0 R/Encrypt 11 0 R")), -10);
    EXPECT_FALSE(tools.document()->raw->hasData());
    EXPECT_FALSE(initialize(tools.document(), false));
}

TEST(RawPdfClassic, LoadReplacesThePreviousDocument) {
    pdfTools tools;
    ASSERT_EQ(load(tools, threeRevisions()), 0);
    ASSERT_EQ(tools.document()->raw->size, 11);
    ASSERT_EQ(load(tools, sampleDocument()), 0);
    // A second load replaces the first document entirely: /Size goes back to 10 and page 4 back to
    // its base rotation of 90.
    EXPECT_EQ(tools.document()->raw->size, 10);
    EXPECT_EQ(tools.getRotation(4), 90);
}

TEST(RawPdfClassic, ObjectsAreReadUpToEndobjAndNeverIntoTheNextObject) {
    std::string pdf = sampleDocument();
    // Object 5 loses its "endobj": its value still reads, as readers take
    // it, and nothing of object 6 joins it.
    pdf = replaced(pdf, "/BaseFont/Helvetica>>\nendobj", "/BaseFont/Helvetica>>\nendobx");
    pdfTools tools;
    ASSERT_EQ(load(tools, pdf), 0);
    const rawPdf& raw = *tools.document()->raw;
    // The returned text ends with an endobj line even for object 5, whose own "endobj" is damaged,
    // and object 6's bytes never join it.
    EXPECT_EQ(*raw.readObjectBytes(8), "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/Contents(x)>>\nendobj\r\n");
    EXPECT_EQ(*raw.readObjectBytes(5), "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\r\nendobj\r\n");
    // Object 7 is a stream: its text is its dictionary; the data is read
    // only when asked for.
    EXPECT_EQ(*raw.readObjectBytes(7), "<</Length 33>>");
    EXPECT_EQ(raw.streamData(*raw.object(7)).bytes, "BT /F1 12 Tf 72 720 Td (Hi) Tj ET");
    // 0, negatives, 10 (equal to /Size) and numbers far beyond it all give nullopt.
    for (int number : {0, -1, 10, 1000}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(raw.readObjectBytes(number).has_value());
    }
    auto object = raw.readObject(1);
    ASSERT_TRUE(object);
    // The buffer is exactly as long as the text, with a NUL written after it.
    EXPECT_EQ(object->length(), object->capacity());
    EXPECT_EQ(object->data()[object->length()], '\0');
}

}  // namespace
