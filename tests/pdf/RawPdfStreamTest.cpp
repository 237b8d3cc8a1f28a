// Loading files whose cross-reference data is a stream: /W and /Index rows,
// FlateDecode with the PNG Up predictor, objects inside object streams, and
// the statuses of streams that cannot be read.

#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"

#include <gtest/gtest.h>

#include <functional>

#include <zlib.h>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;

// Wraps the text with toBytes and passes an empty second argument; each test compares the result
// with 0 for a successful load or with one status constant.
int load(pdfTools& tools, const std::string& pdf) { return tools.load(toBytes(pdf), ""); }

// Objects 1 to 3 plain, 12 to 14 packed into object stream 4; the stream
// section lists (0, 5) and (12, 3).
StreamXrefLayout indexedLayout() {
    StreamXrefLayout layout;
    layout.objects = {
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 100]>>"},
        {3, "<</Type/Page/Parent 2 0 R/Annots 13 0 R>>"},
    };
    layout.packed = {
        {12, "<</Type/Annot/Subtype/Text/Rect[0 0 5 5]>>"},
        {13, "[12 0 R]"},
        {14, "<</Producer(packed)>>"},
    };
    // The packed objects 12 to 14 live in object 4, so each of their rows carries 4 where a plain
    // row carries a byte offset.
    layout.objStmNumber = 4;
    // The cross-reference stream is object 15, and /Size 16 covers the numbers 0 to 15, but 15
    // falls in neither /Index range below, so it gets no row of its own.
    layout.xrefNumber = 15;
    layout.size = 16;
    // Each pair is a first object number and a count: (0, 5) yields rows for 0 to 4 and (12, 3)
    // rows for 12 to 14, eight rows in all, while 5 to 11 are skipped.
    layout.index = {{0, 5}, {12, 3}};
    layout.trailerKeys = "/Root 1 0 R/Info 14 0 R";
    return layout;
}

TEST(RawPdfStream, IndexedRowsFillTheirObjectsAndPackedObjectsBecomeKindC) {
    const StreamXrefLayout layout = indexedLayout();
    const std::string pdf = streamXrefPdf(layout);
    pdfTools tools;
    ASSERT_EQ(load(tools, pdf), 0);
    const rawPdf& raw = *tools.document()->raw;
    EXPECT_TRUE(raw.newestIsStream);
    EXPECT_TRUE(raw.isXrefStream);
    // The fixture writes /W[1 2 1], so each row is 1 + 2 + 1 = 4 bytes: a type byte, a two-byte
    // offset or holder number, and a one-byte third field.
    EXPECT_EQ(raw.w0, 1);
    EXPECT_EQ(raw.w1, 2);
    EXPECT_EQ(raw.w2, 1);
    EXPECT_EQ(raw.table()[0].kind, 'f');
    // Objects 1 to 4, the object stream included, are plain rows whose offsets must equal
    // objectOffset for the same number in the built text.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(raw.table()[n].kind, 'n');
        EXPECT_EQ(raw.table()[n].offset, objectOffset(pdf, n));
    }
    // Numbers with no row keep kind 'x', the xref stream's own 15 among them.
    for (int n : {5, 6, 11, 15}) EXPECT_EQ(raw.table()[n].kind, 'x') << n;
    for (int n = 12; n <= 14; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(raw.table()[n].kind, 'c');
        // For a packed row the offset field holds the number of the holding object stream and the
        // generation field holds the object's place inside it: 12 is 0, 13 is 1, 14 is 2.
        EXPECT_EQ(raw.table()[n].offset, 4);
        EXPECT_EQ(raw.table()[n].generation, n - 12);
    }
    // /Info 14 0 R from the trailer keys is taken although 14 is a packed object.
    EXPECT_EQ(raw.infoNum, 14);
}

TEST(RawPdfStream, PackedObjectTextHasNoHeaderAndEndsWithEndobj) {
    pdfTools tools;
    ASSERT_EQ(load(tools, streamXrefPdf(indexedLayout())), 0);
    const rawPdf& raw = *tools.document()->raw;
    // The bytes start at the object's own text with no 'N 0 obj' line, and a newline and endobj
    // trailer follow it.
    EXPECT_EQ(*raw.readObjectBytes(12), "<</Type/Annot/Subtype/Text/Rect[0 0 5 5]>>\n\r\nendobj\r\n");
    // The last object of the stream runs to the end of the decoded data.
    EXPECT_EQ(*raw.readObjectBytes(14), "<</Producer(packed)>>\n\r\nendobj\r\n");
    EXPECT_EQ(*tools.getStrParam(14, "Producer"), "packed");
    // The row for 13 holds 1, its place in the stream, in its generation field, yet generationOf
    // reports 0 for the packed object.
    EXPECT_EQ(raw.generationOf(13), 0);
}

TEST(RawPdfStream, EveryEncodingOfTheRowsGivesTheSameTable) {
    const std::string reference = streamXrefPdf(indexedLayout());
    pdfTools expected;
    ASSERT_EQ(load(expected, reference), 0);
    // Stored rows, plain Flate, and Flate with PNG predictor values; /Columns 4 equals the row
    // width 1 + 2 + 1 from /W.
    struct Case {
        const char* what;
        bool flate;
        int predictor;
    };
    for (const Case& c : {Case{"stored", false, 0}, Case{"FlateDecode", true, 0},
                          Case{"FlateDecode, /Predictor 12 /Columns 4", true, 12},
                          Case{"FlateDecode, /Predictor 10", true, 10}}) {
        SCOPED_TRACE(c.what);
        StreamXrefLayout layout = indexedLayout();
        layout.flate = c.flate;
        layout.predictor = c.predictor;
        pdfTools tools;
        ASSERT_EQ(load(tools, streamXrefPdf(layout)), 0);
        const auto& table = tools.document()->raw->table();
        const auto& want = expected.document()->raw->table();
        // Offsets are left out of the comparison; the lengths must match first so the loop cannot
        // index past want.
        ASSERT_EQ(table.size(), want.size());
        for (std::size_t n = 0; n < table.size(); ++n) {
            EXPECT_EQ(table[n].kind, want[n].kind) << n;
            EXPECT_EQ(table[n].generation, want[n].generation) << n;
        }
    }
}

TEST(RawPdfStream, ClassicSectionBehindAStreamSectionIsReadAsATable) {
    StreamXrefLayout layout;
    // The classic sample document is the older part; the stream section appended behind it
    // replaces object 4 and adds its own object 10.
    layout.base = sampleDocument();
    layout.objects = {{4, "<</Type/Page/Parent 2 0 R/Rotate 180>>"}};
    layout.xrefNumber = 10;
    layout.size = 11;
    // Only objects 4 and 10 get stream rows; every other number must come from the older classic
    // table.
    layout.index = {{4, 1}, {10, 1}};
    layout.trailerKeys = "/Root 1 0 R";
    const std::string pdf = streamXrefPdf(layout);
    pdfTools tools;
    // Each section is read as what it is: the stream first, then the older table.
    ASSERT_EQ(load(tools, pdf), 0);
    const rawPdf& raw = *tools.document()->raw;
    EXPECT_TRUE(raw.newestIsStream);
    // Rotation 180 is only in the new object 4, so the stream's row for 4 wins over the table's
    // older one.
    EXPECT_EQ(tools.getRotation(4), 180);
    // Object 5 has no stream row, so its offset can only come from the classic table, measured in
    // the unchanged base text.
    EXPECT_EQ(raw.table()[5].offset, objectOffset(layout.base, 5));
    EXPECT_EQ(raw.table()[0].kind, 'f');
}

TEST(RawPdfStream, StreamWithAnotherFilterAddsNoEntries) {
    std::string pdf = streamXrefPdf(indexedLayout());
    // rfind picks the last /Type/XRef, the stream section's dictionary, so the filter lands inside
    // it.
    const std::size_t dict = pdf.rfind("/Type/XRef");
    pdf.insert(dict, "/Filter/ASCIIHexDecode");
    // The section adds nothing; the file still loads.
    pdf.replace(pdf.rfind("startxref\n") + 10, std::string::npos,
                std::to_string(startxrefOf(streamXrefPdf(indexedLayout()))) + "\n%%EOF\n");
    pdfTools tools;
    ASSERT_EQ(load(tools, pdf), 0);
    // No classic section backs this file, so with the stream's rows skipped every number, 0
    // included, stays 'x' while the load still returns 0.
    for (const xrefEntry& entry : tools.document()->raw->table()) EXPECT_EQ(entry.kind, 'x');
}

// A case either edits the layout before the text is built or edits the built text; the member it
// does not use stays null, and the loop tests each before calling it.
struct BrokenStream {
    const char* what;
    std::function<void(StreamXrefLayout&)> change;
    std::function<void(std::string&)> edit;
    int status;
};

void replaceIn(std::string& pdf, const std::string& from, const std::string& to) {
    const std::size_t at = pdf.rfind(from);
    // Throwing when the text is absent makes a case fail instead of loading an unedited file and
    // reporting that file's status.
    if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
    pdf.replace(at, from.size(), to);
}

TEST(RawPdfStream, BrokenStreamSectionEndsWithItsStatus) {
    // Every case starts from indexedLayout, whose stored rows are 8 rows of 4 bytes, hence the
    // '/Length 32' the last case edits; a width above 4 or below 0, an /Index run such as 99 + 3
    // past /Size 16, or a /Length past the file gives PDFPARSE_ERROR, while an unreadable or
    // missing /W or /Type gives PDFXREFSTREAM_ERROR.
    const std::vector<BrokenStream> cases = {
        {"/Predictor 15", [](StreamXrefLayout& s) { s.flate = true; s.predictor = 15; }, nullptr, PDFPNGPREDICTOR_ERROR},
        {"/Predictor 2 (TIFF)", [](StreamXrefLayout& s) { s.flate = true; s.predictor = 2; }, nullptr, PDFPREDICTOR_ERROR},
        {"rows missing", [](StreamXrefLayout& s) { s.dropRows = 2; }, nullptr, PDFXREFDATA_ERROR},
        {"field width above 4", nullptr, [](std::string& p) { replaceIn(p, "/W[1 2 1]", "/W[1 5 1]"); }, PDFPARSE_ERROR},
        {"negative field width", nullptr, [](std::string& p) { replaceIn(p, "/W[1 2 1]", "/W[1 -2 1]"); }, PDFPARSE_ERROR},
        {"/W unreadable", nullptr, [](std::string& p) { replaceIn(p, "/W[1 2 1]", "/W[1 2 x]"); }, PDFXREFSTREAM_ERROR},
        {"no /W", nullptr, [](std::string& p) { replaceIn(p, "/W[1 2 1]", "/X[1 2 1]"); }, PDFXREFSTREAM_ERROR},
        {"no /Type /XRef", nullptr, [](std::string& p) { replaceIn(p, "/Type/XRef", "/Type/XRaf"); }, PDFXREFSTREAM_ERROR},
        {"unreadable /Index pair", nullptr, [](std::string& p) { replaceIn(p, "/Index[0 5 12 3 ]", "/Index[0 5 12 x ]"); }, PDFXREFINDEX_ERROR},
        {"first /Index pair unreadable", nullptr, [](std::string& p) { replaceIn(p, "/Index[0 5 12 3 ]", "/Index[x]      "); }, PDFXREFINDEX_ERROR},
        {"/Index object beyond /Size", nullptr, [](std::string& p) { replaceIn(p, "/Index[0 5 12 3 ]", "/Index[0 5 99 3 ]"); }, PDFPARSE_ERROR},
        {"no stream keyword", nullptr, [](std::string& p) { replaceIn(p, ">>\nstream\n", ">>\nstreax\n"); }, PDFFORMAT_ERROR},
        {"/Length beyond the file", nullptr, [](std::string& p) { replaceIn(p, "/Length 32", "/Length 999999"); }, PDFPARSE_ERROR},
    };
    for (const BrokenStream& c : cases) {
        SCOPED_TRACE(c.what);
        StreamXrefLayout layout = indexedLayout();
        if (c.change) c.change(layout);
        std::string pdf = streamXrefPdf(layout);
        if (c.edit) c.edit(pdf);
        pdfTools tools;
        EXPECT_EQ(load(tools, pdf), c.status);
    }
}

TEST(RawPdfStream, UndecodableStreamEndsTheParseWithTheDecompressorCode) {
    // Deflated zeros expand far beyond 160 times their stored size.
    const std::string bomb = deflate(std::string(200000, '\0'));
    // The guard proves the deflated data is under 1/160 of the 200000 bytes it expands to, so the
    // first case really exceeds the bound its name states.
    ASSERT_LT(bomb.size() * 160, 200000u);
    struct Case {
        const char* what;
        std::string data;
        int status;
    };
    for (const Case& c : {Case{"expands beyond 160 times", bomb, Z_BUF_ERROR},
                          Case{"not zlib data", std::string(40, 'q'), Z_DATA_ERROR},
                          Case{"cut short", deflate(std::string(500, 'a')).substr(0, 6), Z_DATA_ERROR}}) {
        SCOPED_TRACE(c.what);
        // Object 1 is the catalog; the xref stream is object 2 with /Size 3 and no /Index, and the
        // data under test goes in unchanged with /Length set to its exact size.
        std::string pdf = "%PDF-1.7\n1 0 obj\n<</Type/Catalog>>\nendobj\n";
        // Taken before object 2 is appended, so startxref points at the '2 0 obj' line.
        const std::size_t xref = pdf.size();
        pdf += "2 0 obj\n<</Type/XRef/Size 3/W[1 2 1]/Root 1 0 R/Filter/FlateDecode/Length " +
               std::to_string(c.data.size()) + ">>\nstream\n" + c.data + "\nendstream\nendobj\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        pdfTools tools;
        // The load returns the zlib code itself, so Z_BUF_ERROR and Z_DATA_ERROR come through as
        // the status.
        EXPECT_EQ(load(tools, pdf), c.status);
    }
}

TEST(RawPdfStream, PackedObjectWhoseHolderIsItselfPackedIsNotReadable) {
    // The rows say objects 12 to 14 lie in object stream 13, which is itself
    // a packed object: reading must fail instead of recursing without end.
    StreamXrefLayout layout = indexedLayout();
    // The rows for 12 to 14 name 13 as their holder instead of 4.
    layout.holderInRows = 13;
    pdfTools tools;
    ASSERT_EQ(load(tools, streamXrefPdf(layout)), 0);
    const rawPdf& raw = *tools.document()->raw;
    ASSERT_EQ(raw.table()[13].kind, 'c');
    ASSERT_EQ(raw.table()[13].offset, 13);
    // Each read gives an empty optional: 13 would have to be read out of itself, and 12 and 14
    // need 13 as their holder.
    for (int n = 12; n <= 14; ++n) EXPECT_FALSE(raw.readObjectBytes(n).has_value()) << n;
    // Object 3 is a plain row, so its /Annots reference to 13 still comes back as a number without
    // reading the packed object.
    EXPECT_EQ(tools.getReferences(3, "/Annots"), std::vector<int>{13});
}

}  // namespace
