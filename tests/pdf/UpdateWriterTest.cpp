// The incremental update writer: the exact layout of classic and stream
// sections, its limits, the /ByteRange fill, and real updates of qpdf-made
// files checked by qpdf itself.

#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

// Pads with zeros on the left and never truncates; pad(417, 10) gives "0000000417", the form of an
// offset in a classic xref entry.
std::string pad(long long value, int width) {
    std::string digits = std::to_string(value);
    return std::string(static_cast<std::size_t>(std::max<int>(0, width - static_cast<int>(digits.size()))), '0') +
           digits;
}

// The header line ends in "\n" but the object ends in "\r\nendobj\r\n"; the search for "3 2
// obj\n<</Annots" below depends on that newline.
std::string objectText(int number, int generation, const std::string& body) {
    return std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\r\nendobj\r\n";
}

std::string output(const pdfTools& tools, const std::string& input) {
    // The update buffer holds only the appended bytes, so the whole file is the input followed by
    // them.
    return input + std::string(tools.document()->upd->bytes());
}

// qpdf --check passes without warnings.
void expectQpdfAccepts(const std::string& pdf) {
    vt::TempDir dir;
    vt::writeText(dir / "out.pdf", pdf);
    vt::CommandResult check = vt::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // An empty stderr is required as well, so qpdf warnings fail the test even when it exits with
    // 0.
    EXPECT_EQ(check.err, "");
}

std::string showObject(const std::string& pdf, int number, int generation) {
    vt::TempDir dir;
    vt::writeText(dir / "out.pdf", pdf);
    // The object is printed as qpdf resolves it in the written file, so an object changed by an
    // update shows its new text.
    return vt::run({"qpdf", "--show-object=" + std::to_string(number) + "," + std::to_string(generation),
                    (dir / "out.pdf").string()})
        .out;
}

// The object numbers leave gaps (4 to 8, 10, 11, 13 and up), so a file of size 40 has free
// entries; the tests use objects 3, 9 and 12.
std::vector<FixtureObject> fortyObjectFile() {
    return {
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>"},
        {3, "<</Type/Page/Parent 2 0 R>>"},
        {9, "<</Producer(fixture)>>"},
        {12, "<</Type/Annot/Subtype/Text/Rect[0 0 1 1]>>"},
    };
}

// Two changed objects (12, 3) and five new ones (40 to 44).
void addSevenObjects(pdfUpdate& upd) {
    // ASSERT inside a void helper only returns from the helper, so the calling test carries on
    // after a failure. Object 12 is changed before object 3, which lets the tests tell insertion
    // order from sorted order.
    ASSERT_EQ(upd.addChanged(objectText(12, 0, "<</Type/Annot/Subtype/Text/Rect[0 0 2 2]>>"), 12, 0), 0);
    ASSERT_EQ(upd.addChanged(objectText(3, 0, "<</Type/Page/Parent 2 0 R/Rotate 90>>"), 3, 0), 0);
    for (int n = 40; n <= 44; ++n) {
        ASSERT_EQ(upd.addNew(objectText(n, 0, "<</N " + std::to_string(n) + ">>"), n), 0);
    }
}

TEST(UpdateWriter, ClassicSectionListsChangedThenNewObjects) {
    const std::string id = "/ID[<0011><2233>]";
    const std::string input = classicPdf(fortyObjectFile(), 40, "/Root 1 0 R/Info 9 0 R" + id);
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_TRUE(initialize(tools.document(), false));
    pdfUpdate& upd = *tools.document()->upd;
    // firstNew is the input's size of 40, and startOffset equals the input's length, so offsets in
    // the update continue those of the file.
    EXPECT_EQ(upd.firstNew, 40);
    EXPECT_EQ(upd.startOffset, static_cast<std::int32_t>(input.size()));
    addSevenObjects(upd);
    // offset just before writeXref is where the "xref" keyword will land, and so it is also the
    // startxref value in the trailer.
    const std::int32_t xrefStart = upd.offset;
    ASSERT_EQ(upd.writeXref(), 0);

    const std::string out = output(tools, input);
    // The search starts at input.size(), so only the copies written by the update are found, not
    // the originals; an object at byte 4321 gives "0000004321".
    auto at = [&out, &input](const std::string& head) {
        return pad(static_cast<long long>(out.find(head, input.size())), 10);
    };
    // Each changed object gets its own one-entry subsection in insertion order (12 before 3), then
    // the new objects follow as one "40 5" run.
    std::string expected = "xref\r\n12 1\r\n" + at("12 0 obj") + " 00000 n\r\n3 1\r\n" + at("3 0 obj") +
                           " 00000 n\r\n40 5\r\n";
    for (int n = 40; n <= 44; ++n) expected += at(std::to_string(n) + " 0 obj") + " 00000 n\r\n";
    // The trailer's /Size is 40 + 5 = 45, /Prev is the input's startxref, and /Info and /ID are
    // copied from the input.
    expected += "trailer\r\n<</Size 45/Root 1 0 R/Prev " + std::to_string(startxrefOf(input)) + "/Info 9 0 R" + id +
                ">>\r\nstartxref\r\n" + std::to_string(xrefStart) + "\r\n%%EOF\r\n";
    EXPECT_EQ(out.substr(static_cast<std::size_t>(xrefStart)), expected);
    EXPECT_EQ(upd.finalLength, upd.length);
    EXPECT_EQ(upd.nextNumber, 45);
    EXPECT_TRUE(out.starts_with(input));
    expectQpdfAccepts(out);

    // Reading the output again checks the chain of sections: size 45, page 3 now rotated by 90,
    // and object 44 reachable.
    pdfTools reread;
    ASSERT_EQ(reread.load(toBytes(out), ""), 0);
    EXPECT_EQ(reread.document()->raw->size, 45);
    EXPECT_EQ(reread.getRotation(3), 90);
    EXPECT_EQ(*reread.getStrParam(44, "N"), "44");
}

// Big-endian rows of the section's stream data.
std::vector<std::array<long long, 3>> rowsOf(const std::string& data, int w0, int w1, int w2) {
    // Each row is w0 + w1 + w2 bytes with each field read big-endian, and a trailing partial row
    // is ignored; with W[1 3 1] the bytes 01 01 12 4F 00 give {1, 70223, 0}.
    std::vector<std::array<long long, 3>> rows;
    const int width = w0 + w1 + w2;
    for (std::size_t at = 0; at + static_cast<std::size_t>(width) <= data.size(); at += static_cast<std::size_t>(width)) {
        std::array<long long, 3> row{};
        std::size_t p = at;
        for (int field = 0; field < 3; ++field) {
            const int w = field == 0 ? w0 : field == 1 ? w1 : w2;
            for (int i = 0; i < w; ++i) row[static_cast<std::size_t>(field)] = (row[static_cast<std::size_t>(field)] << 8) | static_cast<unsigned char>(data[p++]);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(UpdateWriter, StreamSectionWidensOffsetsBeyond65535AndSortsItsIndex) {
    StreamXrefLayout layout;
    layout.objects = fortyObjectFile();
    layout.xrefNumber = 39;
    layout.size = 40;
    // 70,000 bytes of padding push the update's offsets past 65535, so they need three bytes, as
    // in /W[1 3 1].
    layout.padding = 70000;
    layout.trailerKeys = "/Root 1 0 R";
    const std::string input = streamXrefPdf(layout);
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_TRUE(initialize(tools.document(), true));
    pdfUpdate& upd = *tools.document()->upd;
    ASSERT_TRUE(upd.asStream);
    addSevenObjects(upd);
    const std::int32_t xrefStart = upd.offset;
    ASSERT_EQ(upd.writeXref(), 0);
    const std::string out = output(tools, input);

    const std::string tail = out.substr(static_cast<std::size_t>(xrefStart));
    // The section is object 45 and lists 3, 12 and then 40 to 45 as one run of 6, in sorted order,
    // so eight rows of 5 bytes give /Length 40.
    const std::string head = "45 0 obj\r\n<</Type/XRef/W[1 3 1]/Index[3 1 12 1 40 6 ]/Length 40/Size 46/Root 1 0 R/Prev " +
                             std::to_string(startxrefOf(input)) + ">>stream\r\n";
    ASSERT_TRUE(tail.starts_with(head)) << tail.substr(0, 200);
    EXPECT_EQ(tail.find("/Info"), std::string::npos);  // the input has none
    EXPECT_TRUE(tail.ends_with("\r\nendstream\r\nendobj\r\nstartxref\r\n" + std::to_string(xrefStart) + "\r\n%%EOF\r\n"));

    const auto rows = rowsOf(tail.substr(head.size(), 40), 1, 3, 1);
    ASSERT_EQ(rows.size(), 8u);
    // The list follows the sorted index: changed[1] is object 3 and changed[0] is object 12,
    // because addSevenObjects added 12 first; the last row is the xref stream itself.
    const std::vector<long long> offsets = {upd.changed[1].offset, upd.changed[0].offset, upd.added[0].offset,
                                            upd.added[1].offset,   upd.added[2].offset,   upd.added[3].offset,
                                            upd.added[4].offset,   xrefStart};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Every row is type 1, an uncompressed object at a byte offset, with generation 0.
        EXPECT_EQ(rows[i][0], 1);
        EXPECT_EQ(rows[i][1], offsets[i]);
        EXPECT_EQ(rows[i][2], 0);
    }
    EXPECT_EQ(upd.nextNumber, 46);
    expectQpdfAccepts(out);
    pdfTools reread;
    ASSERT_EQ(reread.load(toBytes(out), ""), 0);
    // The reader finds the new xref stream object at the offset where it was written.
    EXPECT_EQ(reread.document()->raw->table()[45].offset, xrefStart);
    EXPECT_EQ(reread.getRotation(3), 90);
}

TEST(UpdateWriter, StreamSectionWidensNarrowOffsetFieldsOfSmallFiles) {
    // A tiny input needs one byte per offset; the update behind it does not fit one.
    StreamXrefLayout layout;
    layout.objects = {{1, "<</Type/Catalog/Pages 2 0 R>>"}, {2, "<</Type/Pages/Kids[]/Count 0>>"}};
    layout.xrefNumber = 3;
    layout.size = 4;
    layout.w1 = 1;
    layout.trailerKeys = "/Root 1 0 R";
    const std::string input = streamXrefPdf(layout);
    // Below 256 bytes each input offset fits in one byte; the 300-byte filler added first puts the
    // changed object 2 beyond byte 255, so the section needs /W[1 2 1].
    ASSERT_LT(input.size(), 256u);
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_TRUE(initialize(tools.document(), false));
    pdfUpdate& upd = *tools.document()->upd;
    ASSERT_EQ(upd.addNew(objectText(4, 0, "<</Filler(" + std::string(300, 'f') + ")>>"), 4), 0);
    ASSERT_EQ(upd.addChanged(objectText(2, 0, "<</Type/Pages/Kids[]/Count 0/Changed true>>"), 2, 0), 0);
    ASSERT_EQ(upd.writeXref(), 0);
    const std::string out = output(tools, input);
    EXPECT_NE(out.find("/W[1 2 1]", input.size()), std::string::npos);
    expectQpdfAccepts(out);
    pdfTools reread;
    ASSERT_EQ(reread.load(toBytes(out), ""), 0);
    // The reread table sends object 2 to its changed copy, not to the original.
    EXPECT_EQ(reread.document()->raw->table()[2].offset, upd.changed[0].offset);
    EXPECT_EQ(*reread.getStrParam(2, "Changed"), "true");
}

TEST(UpdateWriter, ChangedObjectKeepsItsGenerationInObjLineAndEntry) {
    // Page 3 lives under generation 2; the catalog's tree refers to "3 2 R".
    const std::string input = classicPdf({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                                          {2, "<</Type/Pages/Kids[3 2 R]/Count 1/MediaBox[0 0 200 200]>>"},
                                          {3, "<</Type/Page/Parent 2 0 R>>", 2}},
                                         4, "/Root 1 0 R");
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_TRUE(initialize(tools.document(), false));
    pdfUpdate& upd = *tools.document()->upd;
    // nextNumber is the input's size of 4, the first free object number.
    const int annotation = upd.nextNumber;
    ASSERT_EQ(upd.addNew(objectText(annotation, 0, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/P 3 2 R>>"), annotation), 0);
    // Returns the page's text with the annotation reference in /Annots, along with the page's
    // object number and generation.
    auto page = tools.fillRefInArray(3, "/Annots", annotation);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(upd.addChanged(*page->object, page->number, page->generation), 0);
    ASSERT_EQ(upd.writeXref(), 0);
    const std::string out = output(tools, input);

    // The rewritten page keeps generation 2 in its header line, and its "3 1" subsection entry
    // ends in "00002".
    EXPECT_NE(out.find("3 2 obj\n<</Annots [4 0 R]", input.size()), std::string::npos);
    EXPECT_NE(out.find("3 1\r\n" + pad(upd.changed[0].offset, 10) + " 00002 n\r\n"), std::string::npos);
    expectQpdfAccepts(out);
    // The page tree still reaches the page, now with its annotation.
    EXPECT_NE(showObject(out, 3, 2).find("/Annots [ 4 0 R ]"), std::string::npos) << showObject(out, 3, 2);
    vt::TempDir dir;
    vt::writeText(dir / "out.pdf", out);
    // qpdf still finds one page and maps it to object 3, so the generation-2 reference in the tree
    // still resolves.
    EXPECT_EQ(qpdfPages(dir / "out.pdf"), (std::map<int, int>{{1, 3}}));
}

TEST(UpdateWriter, LimitsOfTheObjectTablesAndTheBuffer) {
    const std::string input = classicPdf(fortyObjectFile(), 40, "/Root 1 0 R");
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_TRUE(initialize(tools.document(), false));
    pdfUpdate& upd = *tools.document()->upd;
    const std::string small = objectText(0, 0, "<<>>");

    // addNew only takes numbers in order from firstNew, and a refused object writes nothing, so
    // length stays 0.
    EXPECT_EQ(upd.addNew(small, 41), PDFOBJNUM_ERROR);  // 40 must come first
    EXPECT_EQ(upd.length, 0);
    // A change as large as the whole invisible capacity does not fit in the buffer.
    EXPECT_EQ(upd.addChanged(std::string(pdfUpdate::invisibleCapacity, 'x'), 3, 0), PDFUPDATEFULL_ERROR);
    EXPECT_EQ(upd.addChanged(small, 3, 70000), PDFPARSE_ERROR);  // no valid generation
    EXPECT_EQ(upd.length, 0);
    // Five changed objects are accepted and a sixth is refused; further on, eight new ones are
    // accepted and a ninth is refused. Both refusals come while the buffer still has room.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(upd.addChanged(small, 3 + i, 0), 0);
    EXPECT_EQ(upd.addChanged(small, 9, 0), PDFUPDATEFULL_ERROR);
    for (int n = 40; n < 48; ++n) ASSERT_EQ(upd.addNew(small, n), 0);
    EXPECT_EQ(upd.addNew(small, 48), PDFUPDATEFULL_ERROR);
    // After writeXref the update is closed: a second section or any further object gives the full
    // error.
    ASSERT_EQ(upd.writeXref(), 0);
    EXPECT_EQ(upd.writeXref(), PDFUPDATEFULL_ERROR);  // closed
    EXPECT_EQ(upd.addNew(small, 48), PDFUPDATEFULL_ERROR);
}

TEST(UpdateWriter, SectionFitsEvenWhenTheObjectsFillTheBuffer) {
    const std::string input = classicPdf(fortyObjectFile(), 40, "/Root 1 0 R/ID[<00><11>]");
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_TRUE(initialize(tools.document(), false));
    pdfUpdate& upd = *tools.document()->upd;
    const std::string prefix = "40 0 obj\n<</Filler(";
    const std::string suffix = ")>>\r\nendobj\r\n";
    // The single object takes invisibleCapacity - 1 bytes, leaving no room inside capacity for the
    // xref section that follows.
    const std::string big = prefix + std::string(pdfUpdate::invisibleCapacity - 1 - prefix.size() - suffix.size(), 'f') + suffix;
    ASSERT_EQ(big.size(), pdfUpdate::invisibleCapacity - 1);
    ASSERT_EQ(upd.addNew(big, 40), 0);
    ASSERT_EQ(upd.writeXref(), 0);
    // writeXref still succeeds, so finalLength ends up beyond capacity.
    EXPECT_GT(static_cast<std::uint32_t>(upd.finalLength), upd.capacity);
    expectQpdfAccepts(output(tools, input));
}

TEST(UpdateWriter, ByteRangeCoversAllButTheContentsString) {
    const std::string input = classicPdf(fortyObjectFile(), 40, "/Root 1 0 R");
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_TRUE(initialize(tools.document(), true));
    pdfUpdate& upd = *tools.document()->upd;
    std::string sig = "40 0 obj\n<</Type/Sig/ByteRange[";
    // byteRangePos is the byte just after "[" and contentsPos is the "<", one less than the length
    // after "/Contents<" is appended, both counted from the start of the file.
    upd.byteRangePos = upd.offset + static_cast<std::int32_t>(sig.size());
    // The placeholder is 31 characters: "0", a 10-digit field, another 10-digit field and a
    // 7-digit field, with single spaces between.
    sig += "0 0000000000 0000000000 0000000]/Contents<";
    upd.contentsPos = upd.offset + static_cast<std::int32_t>(sig.size()) - 1;
    // 15,360 hex zeros plus "<" and ">" make the excluded gap 15,362 bytes.
    sig += std::string(15360, '0') + "> >>\r\nendobj\r\n";
    ASSERT_EQ(upd.addNew(sig, 40), 0);
    ASSERT_EQ(upd.addNew(objectText(41, 0, "<</After true>>"), 41), 0);
    ASSERT_EQ(upd.writeXref(), 0);
    const std::string out = output(tools, input);

    std::smatch m;
    // byteRangePos - 11 is where "/ByteRange[" begins, and 60 bytes cover the whole array up to
    // "/Contents<".
    const std::string dict = out.substr(static_cast<std::size_t>(upd.byteRangePos) - 11, 60);
    ASSERT_TRUE(std::regex_search(dict, m, std::regex(R"(/ByteRange\[0 +(\d+) +(\d+) +(\d+)\]/Contents<)")));
    // A match of 11 + 31 + 11 = 53 characters shows the filled numbers took exactly the
    // placeholder's width, so no later byte moved.
    EXPECT_EQ(m[0].length(), 11 + 31 + 11);
    const long long first = std::stoll(m[1]);
    const long long second = std::stoll(m[2]);
    const long long rest = std::stoll(m[3]);
    // The first range ends just before "<", the second starts just after ">", and it runs to the
    // end of the file, covering object 41 and the xref.
    EXPECT_EQ(first, upd.contentsPos);
    EXPECT_EQ(out[static_cast<std::size_t>(first)], '<');
    EXPECT_EQ(out[static_cast<std::size_t>(second) - 1], '>');
    EXPECT_EQ(second - first, 15362);
    EXPECT_EQ(second + rest, static_cast<long long>(out.size()));
    expectQpdfAccepts(out);
}

// Adds a text annotation to page `index` as an incremental update; returns the file.
std::string annotatePage(const std::string& input, int index, const std::string& label) {
    pdfTools tools;
    EXPECT_EQ(tools.load(toBytes(input), ""), 0);
    // A failed load returns an empty string, which makes the caller's starts_with check fail.
    if (!tools.document() || tools.document()->status != 0) return {};
    const int page = tools.findPage(tools.document()->raw->rootNum, index, 0);
    EXPECT_GT(page, 0);
    EXPECT_TRUE(initialize(tools.document(), false));
    pdfUpdate& upd = *tools.document()->upd;
    const int annotation = upd.nextNumber;
    // The annotation's /P uses the page's real generation from the raw table, not an assumed 0.
    EXPECT_EQ(upd.addNew(objectText(annotation, 0, "<</Type/Annot/Subtype/Text/Rect[10 10 20 20]/Contents(" + label +
                                                       ")/P " + std::to_string(page) + " " +
                                                       std::to_string(*tools.document()->raw->generationOf(page)) + " R>>"),
                         annotation),
              0);
    auto changed = tools.fillRefInArray(page, "/Annots", annotation);
    EXPECT_TRUE(changed.has_value());
    // Without a changed page there is nothing to write, so an empty file is returned.
    if (!changed) return {};
    EXPECT_EQ(upd.addChanged(*changed->object, changed->number, changed->generation), 0);
    EXPECT_EQ(upd.writeXref(), 0);
    return output(tools, input);
}

class UpdateOfQpdfLayout : public ::testing::TestWithParam<QpdfLayoutOption> {};

TEST_P(UpdateOfQpdfLayout, TwoUpdatesMakeAThreeRevisionFileThatQpdfAccepts) {
    if (!vt::haveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    vt::TempDir dir;
    vt::writeText(dir / "in.pdf", sampleDocument());
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    argv.insert(argv.end(), {(dir / "in.pdf").string(), (dir / "layout.pdf").string()});
    // qpdf rewrites the sample document with this layout's options into layout.pdf, the input of
    // both updates.
    ASSERT_EQ(vt::run(argv).exitCode, 0);
    const std::string input = vt::readText(dir / "layout.pdf");
    // The page map is taken before the updates so that it can be compared with the one of the
    // three-revision file.
    const std::map<int, int> pages = qpdfPages(dir / "layout.pdf");

    const std::string second = annotatePage(input, 2, "first");
    ASSERT_TRUE(second.starts_with(input));
    expectQpdfAccepts(second);
    const std::string third = annotatePage(second, 3, "second");
    ASSERT_TRUE(third.starts_with(second));
    expectQpdfAccepts(third);

    vt::writeText(dir / "third.pdf", third);
    EXPECT_EQ(qpdfPages(dir / "third.pdf"), pages);
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(third), ""), 0);
    // The newest section must be a stream exactly when the qpdf layout used xref streams, so the
    // updates keep the input's kind of section.
    EXPECT_EQ(tools.document()->raw->newestIsStream, input.find("/Type /XRef") != std::string::npos);
    for (const auto& [index, label] : {std::pair{2, "first"}, std::pair{3, "second"}}) {
        SCOPED_TRACE(label);
        // Page indexes 2 and 3 are mapped to object numbers through the map taken from the qpdf
        // layout.
        auto annots = tools.getReferences(pages.at(index), "/Annots");
        ASSERT_TRUE(annots.has_value());
        ASSERT_FALSE(annots->empty());
        // The new reference comes first in an existing array.
        EXPECT_EQ(tools.getStrParam(annots->front(), "Contents"), label);
        EXPECT_NE(showObject(third, annots->front(), 0).find(label), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Qpdf, UpdateOfQpdfLayout, ::testing::ValuesIn(qpdfLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
