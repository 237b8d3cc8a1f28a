// Page count and page pictures of documents made by gs and qpdf at test time.
#include <gtest/gtest.h>

#include <climits>

#include "render/ConversionLibrary.h"
#include "render/PageRendering.h"
#include "tests/render/RenderTestSupport.h"

namespace veloris::test {
namespace {

using Norvik::veloris::getPageCount;
using Norvik::veloris::pageCount;
using Norvik::veloris::PageImage;
using Norvik::veloris::renderPage;

class PageRendering : public RenderTest {
protected:
    // Repeats the same A4 page pages times in one PostScript program, so the PDF gets that many
    // pages.
    std::filesystem::path a4(const std::string& name, int pages = 1, const std::string& drawing = {}) {
        std::string ps;
        for (int i = 0; i < pages; ++i) ps += postScriptPage(kA4Width, kA4Height, drawing);
        return makePdf(documents, name, ps);
    }
};

struct Rgb {
    int r, g, b;
};

Rgb pixel(const PageImage& picture, int x, int y) {
    // Pixels are packed three bytes each, row after row with no padding: (100, 100) in a 1240-wide
    // picture starts at (100 * 1240 + 100) * 3 = 372300; the cast keeps the product in size_t, and
    // at() throws rather than read past the end.
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 3;
    return {picture.rgb.at(at), picture.rgb.at(at + 1), picture.rgb.at(at + 2)};
}

TEST_F(PageRendering, CountsThePagesOfGeneratedDocuments) {
    const auto one = a4("one.pdf");
    const auto three = a4("three.pdf", 3);
    const auto letter = makePdf(documents, "letter.pdf",
                                postScriptPage(612, 792) + postScriptPage(612, 792));
    // qpdf writes the merge with object streams and a cross-reference stream.
    const auto merged = documents / "merged.pdf";
    // The merged file holds 1 + 3 + 2 = 6 pages.
    const CommandResult q = run({"qpdf", "--empty", "--object-streams=generate", "--pages", one.string(),
                                 three.string(), letter.string(), "--", merged.string()});
    ASSERT_EQ(q.exitCode, 0) << q.err;

    const struct {
        std::filesystem::path file;
        int pages;
    } cases[] = {{one, 1}, {three, 3}, {letter, 2}, {merged, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        // Both counting functions must agree on each file.
        EXPECT_EQ(getPageCount(c.file.string()), c.pages);
        EXPECT_EQ(pageCount(c.file.string()), c.pages);
    }
}

TEST_F(PageRendering, PageCountIsOneWithoutDocumentAndZeroForUnreadableOne) {
    EXPECT_EQ(pageCount(""), 1);
    EXPECT_EQ(pageCount((documents / "missing.pdf").string()), 0);
    writeText(documents / "garbage.pdf", "no pdf at all\n");
    EXPECT_EQ(pageCount((documents / "garbage.pdf").string()), 0);
}

TEST_F(PageRendering, A4PageAt150DpiIs1240By1754) {
    // Page numbers start at 1; at the 150 dpi of the test's name, 595.276 / 72 * 150 = 1240.16 and
    // 841.89 / 72 * 150 = 1753.94, rounded to 1240 x 1754.
    const PageImage picture = renderPage(a4("a4.pdf").string(), 1);
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.width, 1240);
    EXPECT_EQ(picture.height, 1754);
}

TEST_F(PageRendering, PageRotatedBy90RendersLandscape) {
    const auto upright = a4("upright.pdf", 2);
    const auto rotated = documents / "rotated.pdf";
    const CommandResult q = run({"qpdf", "--rotate=+90:2", upright.string(), rotated.string()});
    ASSERT_EQ(q.exitCode, 0) << q.err;

    const PageImage page1 = renderPage(rotated.string(), 1);
    const PageImage page2 = renderPage(rotated.string(), 2);
    ASSERT_TRUE(page1.isValid());
    ASSERT_TRUE(page2.isValid());
    EXPECT_EQ(page1.width, 1240);
    EXPECT_EQ(page1.height, 1754);
    // Page 2 carries /Rotate 90, so its picture has width and height swapped.
    EXPECT_EQ(page2.width, 1754);
    EXPECT_EQ(page2.height, 1240);
}

TEST_F(PageRendering, PictureShowsThePageInItsColoursAndPlace) {
    // A red square at the top-left, a blue one at the bottom-right (PostScript
    // measures from the bottom-left corner); the rest stays white paper.
    const auto file = a4("colours.pdf", 1,
                         "1 0 0 setrgbcolor 0 741.89 100 100 rectfill "
                         "0 0 1 setrgbcolor 495.276 0 100 100 rectfill");
    const PageImage picture = renderPage(file.string(), 1);
    ASSERT_TRUE(picture.isValid());

    // At 150 dpi 100 points are about 208 pixels, so the red square covers x and y below 208 and
    // the blue one x from about 1032 and y from about 1546; each probe sits well inside its area,
    // and 620, 877 is the centre.
    const struct {
        const char* where;
        int x, y;
        Rgb expected;
    } probes[] = {
        {"red square, top-left", 100, 100, {255, 0, 0}},
        {"blue square, bottom-right", 1140, 1654, {0, 0, 255}},
        {"paper in the middle", 620, 877, {255, 255, 255}},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.where);
        const Rgb got = pixel(picture, p.x, p.y);
        EXPECT_NEAR(got.r, p.expected.r, 8);
        EXPECT_NEAR(got.g, p.expected.g, 8);
        EXPECT_NEAR(got.b, p.expected.b, 8);
    }
}

TEST_F(PageRendering, PageOutsideTheDocumentGivesInvalidPicture) {
    const auto file = a4("two.pdf", 2);
    // Zero, negative, one past the last page and both int extremes must all be refused; the log
    // reports pdf2tiff's result as 3, printed without a space.
    for (int page : {0, -1, 3, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(renderPage(file.string(), page).isValid());
        EXPECT_NE(logText().find("velorisPdf: pdf2tiff returned3"), std::string::npos);
    }
    // Page 2 of the same file still renders, so the failures above come from the page number
    // alone.
    EXPECT_TRUE(renderPage(file.string(), 2).isValid());
}

TEST_F(PageRendering, BrokenDocumentGivesInvalidPictureAndLogsTheConversion) {
    // A header with no body, a zero-byte file, the first 20 bytes of a real PDF, and a file that
    // does not exist.
    writeText(documents / "garbage.pdf", "%PDF-1.4\nthis is not a PDF body\n");
    writeBytes(documents / "empty.pdf", {});
    const auto truncated = a4("whole.pdf", 1);
    auto bytes = readBytes(truncated);
    bytes.resize(20);
    writeBytes(documents / "truncated.pdf", bytes);

    for (const char* name : {"garbage.pdf", "empty.pdf", "truncated.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        const PageImage picture = renderPage((documents / name).string(), 1);
        EXPECT_FALSE(picture.isValid());
    }
    const std::string log = logText();
    EXPECT_NE(log.find("MESSAGE velorisPdf: Convert pdf page 1\n"), std::string::npos) << log;
    // Rendering goes through a temporary file under TMPDIR whose name starts with "tif"; that it
    // is gone afterwards is TearDown's check.
    EXPECT_NE(log.find("MESSAGE velorisPdf: Save converted temporary file at " + temporary.path().string() + "/tif"),
              std::string::npos)
        << log;
    // At least one failure must be logged with result 2 and none with 0.
    EXPECT_NE(log.find("MESSAGE velorisPdf: pdf2tiff returned2\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("velorisPdf: pdf2tiff returned0"), std::string::npos) << log;
}

TEST_F(PageRendering, Pdf2tiffWritesAPictureRecognisedByContent) {
    const auto file = a4("a4.pdf");
    const auto picture = documents / "page";  // no extension: the loader goes by content
    writeBytes(picture, {});
    // 72 dpi gives 595 x 842 pixels for an A4 page, as 841.89 rounds up; this is checked through
    // the file tool only where that tool runs.
    EXPECT_EQ(Norvik::veloris::pdf2tiff(file.string(), picture.string(), "SOFTWARE\\Norvik GmbH\\Veloris PDF",
                                        72, 0, 1, 1),
              0);
    const CommandResult info = run({"file", "--brief", picture.string()});
    if (info.exitCode == 0) {
        EXPECT_NE(info.out.find("595 x 842"), std::string::npos) << info.out;
    }
    const auto bytes = readBytes(picture);
    ASSERT_GE(bytes.size(), 8u);
    // A PNG signature is 8 bytes, the first 0x89 followed by "PNG", so bytes 1 to 3 identify the
    // format whatever the file is called.
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
}

}  // namespace
}  // namespace veloris::test
