// The seal picture: background, pasted pictures, text lines, JPEG output.
// Pictures come from cairo and Ghostscript; results are checked by pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "SealTestSupport.h"
#include "seal/ImageCodec.h"
#include "seal/SealPicture.h"
#include "seal/TextPainter.h"
#include "tests/support/TestSupport.h"

using Norvik::veloris::RgbBitmap;
using Norvik::veloris::SealPicture;
using veloris::test::cairoPng;
using veloris::test::inkBox;
using veloris::test::near;
using veloris::test::pixelAt;

namespace {

// Canvas pixels read back with pixelAt compare as 0xRRGGBB, as the cairo red fill showing up as
// kRed confirms.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
// Label colours hold red in the lowest byte.
constexpr std::uint32_t kLabelBlack = 0x000000;
constexpr std::uint32_t kLabelYellow = 0x00FFFF;  // shows as 0xFFFF00
// kYellow is the canvas value of a cell drawn with kLabelYellow.
constexpr std::uint32_t kYellow = 0xFFFF00;

// Builds a picture whose canvas is a one-colour w by h PNG. EXPECT is used instead of ASSERT
// because gtest allows ASSERT_* only in functions returning void.
SealPicture pictureOn(int w, int h, std::uint32_t fill = kWhite) {
    SealPicture picture;
    EXPECT_TRUE(picture.LoadBGImage(cairoPng(w, h, fill)));
    return picture;
}

// Line height and width as the drawing measures them.
Norvik::veloris::LineSize measured(const std::string& line) {
    // The painter measures at SealPicture's own point size, so expectations follow the installed
    // font and not fixed pixel counts.
    RgbBitmap scratch(4, 4);
    Norvik::veloris::SealFont font;
    font.points = SealPicture::kFontSize;
    Norvik::veloris::TextPainter painter(scratch, font);
    return painter.measure(line);
}

TEST(SealBackground, takesTheSizeAndPixelsOfAPng) {
    veloris::test::LogCapture log;
    // A red 10 by 10 square in the top-left corner on 0x336699 lets one pixel check the square and
    // the last pixel check the fill.
    const auto png = cairoPng(600, 300, 0x336699, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, 10, 10);
        cairo_fill(cr);
    });
    SealPicture picture;
    ASSERT_TRUE(picture.LoadBGImage(png));
    EXPECT_EQ(picture.width(), 600);
    EXPECT_EQ(picture.height(), 300);
    EXPECT_EQ(pixelAt(picture.canvas(), 5, 5), kRed);
    EXPECT_EQ(pixelAt(picture.canvas(), 599, 299), 0x336699u);
    // On success the load logs the byte count of the input and "_pimpl OK 1".
    EXPECT_TRUE(log.has("DEBUG", "LibVelorisPdf: image size = " + std::to_string(png.size())));
    EXPECT_TRUE(log.has("DEBUG", "LibVelorisPdf: _pimpl OK 1"));
}

TEST(SealBackground, takesAJpegFromGhostscript) {
    if (!veloris::test::haveTool("gs")) GTEST_SKIP() << "gs missing";
    SealPicture picture;
    ASSERT_TRUE(picture.LoadBGImage(veloris::test::ghostscriptJpeg(200, 100, 0x00AA00)));
    EXPECT_EQ(picture.width(), 200);
    EXPECT_EQ(picture.height(), 100);
    // JPEG is lossy, so the centre colour is compared with a tolerance instead of exactly.
    EXPECT_TRUE(near(pixelAt(picture.canvas(), 100, 50), 0x00AA00, 6));
}

TEST(SealBackground, transparentPartsBecomeWhite) {
    std::vector<std::uint8_t> png;
    {
        // An ARGB32 surface starts fully transparent, and only the left 10 by 10 square is painted
        // blue.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, 0, 0, 10, 10);  // right half stays fully transparent
        cairo_fill(cr);
        cairo_destroy(cr);
        // The callback appends each chunk cairo produces to the vector passed as closure, and
        // returns success so that writing goes on.
        cairo_surface_write_to_png_stream(
            s,
            [](void* out, const unsigned char* data, unsigned int n) {
                static_cast<std::vector<std::uint8_t>*>(out)->insert(
                    static_cast<std::vector<std::uint8_t>*>(out)->end(), data, data + n);
                return CAIRO_STATUS_SUCCESS;
            },
            &png);
        cairo_surface_destroy(s);
    }
    SealPicture picture;
    ASSERT_TRUE(picture.LoadBGImage(png));
    EXPECT_EQ(pixelAt(picture.canvas(), 2, 2), kBlue);
    // The transparent right half must load as white, not as black or as the blue.
    EXPECT_EQ(pixelAt(picture.canvas(), 15, 5), kWhite);
}

TEST(SealBackground, refusesWhatItCannotDecode) {
    const auto png = cairoPng(30, 20, kRed);
    struct Row {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // For every row the load fails, the width stays 0, and "_pimpl OK 0" is logged.
    const Row rows[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"GIF header", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"PNG cut after its header", std::vector<std::uint8_t>(png.begin(), png.begin() + 40)},
        {"PNG signature only", std::vector<std::uint8_t>(png.begin(), png.begin() + 8)},
        {"JPEG markers only", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        veloris::test::LogCapture log;
        SealPicture picture;
        EXPECT_FALSE(picture.LoadBGImage(row.bytes));
        EXPECT_EQ(picture.width(), 0);
        EXPECT_TRUE(log.has("DEBUG", "LibVelorisPdf: _pimpl OK 0"));
    }
}

TEST(SealBackground, refusesPicturesOfAbsurdSize) {
    // A valid PNG header announcing 100000 x 100000 pixels, nothing behind it.
    const auto png = cairoPng(4, 4, kRed);
    // 33 bytes are the 8-byte signature plus the header chunk: a 4-byte length, a 4-byte type, 13
    // data bytes and a 4-byte CRC.
    std::vector<std::uint8_t> bytes(png.begin(), png.begin() + 33);
    // Width starts at byte 16 (8 signature, 4 length, 4 type) and height at byte 20.
    for (int i : {16, 20}) {  // IHDR width and height, big-endian
        bytes[i] = 0x00;
        bytes[i + 1] = 0x01;
        bytes[i + 2] = 0x86;
        bytes[i + 3] = 0xA0;
    }
    SealPicture picture;
    // The bytes stop after the header, so the load must fail.
    EXPECT_FALSE(picture.LoadBGImage(bytes));
}

TEST(SealPaste, squeezesThePictureIntoItsBox) {
    // The 200 by 100 logo is pressed into a 50 by 50 box at (10,20), so the aspect ratio is not
    // kept. The 100 px blue half becomes 25 px (x 10..34), and the box covers y 20..69.
    SealPicture picture = pictureOn(300, 200);
    // 200 x 100: blue left half, red right half.
    const auto logo = cairoPng(200, 100, kRed, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, 0, 0, 100, 100);
        cairo_fill(cr);
    });
    picture.pasteImage(logo, 10, 20, 50, 50);
    const RgbBitmap& c = picture.canvas();
    EXPECT_EQ(pixelAt(c, 10, 20), kBlue);   // top-left corner of the box
    EXPECT_EQ(pixelAt(c, 33, 69), kBlue);   // left half: x 10..34
    EXPECT_EQ(pixelAt(c, 36, 20), kRed);    // right half: x 35..59
    EXPECT_EQ(pixelAt(c, 59, 69), kRed);    // bottom-right corner of the box
    EXPECT_EQ(pixelAt(c, 9, 20), kWhite);   // nothing left of it,
    EXPECT_EQ(pixelAt(c, 60, 20), kWhite);  // right of it,
    EXPECT_EQ(pixelAt(c, 10, 19), kWhite);  // above
    EXPECT_EQ(pixelAt(c, 10, 70), kWhite);  // or below
}

// Each source pixel becomes a 20 by 20 block. The pixels on either side of the 19/20 boundary must
// be pure colours, with no blend.
TEST(SealPaste, enlargesWithoutBlurringAcrossColours) {
    SealPicture picture = pictureOn(100, 100);
    // 2 x 2: red, blue / blue, red.
    const auto checker = cairoPng(2, 2, kRed, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 1);
        // Both rectangles are added to one path and filled by the single cairo_fill.
        cairo_rectangle(cr, 1, 0, 1, 1);
        cairo_rectangle(cr, 0, 1, 1, 1);
        cairo_fill(cr);
    });
    picture.pasteImage(checker, 0, 0, 40, 40);
    const RgbBitmap& c = picture.canvas();
    EXPECT_EQ(pixelAt(c, 19, 19), kRed);
    EXPECT_EQ(pixelAt(c, 20, 19), kBlue);
    EXPECT_EQ(pixelAt(c, 19, 20), kBlue);
    EXPECT_EQ(pixelAt(c, 39, 39), kRed);
    EXPECT_EQ(pixelAt(c, 40, 40), kWhite);
}

TEST(SealPaste, copiesPixelsWithoutBlending) {
    SealPicture picture = pictureOn(50, 50, kBlue);
    // The white logo must stay pure white over blue, so the paste replaces pixels instead of
    // mixing them.
    picture.pasteImage(cairoPng(10, 10, kWhite), 5, 5, 10, 10);
    EXPECT_EQ(pixelAt(picture.canvas(), 7, 7), kWhite);
}

TEST(SealPaste, cutsOffWhatLiesOutsideTheCanvas) {
    struct Row {
        const char* what;
        int x, y, w, h;
        int insideX, insideY;  // a canvas pixel the picture must cover; -1: none
    };
    // A box at -20 with width 40 covers up to 19, and one at 90 covers up to 99, the canvas edge.
    // The huge row keeps x+w at 1000000000, inside int range.
    const Row rows[] = {
        {"over the left and top edges", -20, -20, 40, 40, 19, 19},
        {"over the right and bottom edges", 90, 90, 40, 40, 99, 99},
        {"far larger than the canvas", -1000000000, -1000000000, 2000000000, 2000000000, 50, 50},
        {"entirely outside", 200, 200, 10, 10, -1, -1},
        {"empty width", 10, 10, 0, 10, -1, -1},
        {"negative height", 10, 10, 10, -5, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SealPicture picture = pictureOn(100, 100);
        picture.pasteImage(cairoPng(8, 8, kRed), row.x, row.y, row.w, row.h);
        // Rows with no pixel to check expect the whole canvas to stay white, found by inkBox
        // against white.
        if (row.insideX >= 0)
            EXPECT_EQ(pixelAt(picture.canvas(), row.insideX, row.insideY), kRed);
        else
            EXPECT_TRUE(inkBox(picture.canvas(), kWhite).empty());
    }
}

TEST(SealPaste, undecodablePicturePastesNothing) {
    SealPicture picture = pictureOn(40, 40);
    // These bytes begin like a PNG signature but stop early. The paste must leave the canvas
    // untouched.
    const std::vector<std::uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    picture.pasteImage(junk, 0, 0, 40, 40);
    EXPECT_TRUE(inkBox(picture.canvas(), kWhite).empty());
}

TEST(SealText, fontIs22PointsAt96Dpi) {
    // 22 pt at 96 dpi are 29.3 px of em; a line of Arial's metrics is 1.15 em.
    const auto size = measured("Hg");
    EXPECT_GE(size.height, 31);
    EXPECT_LE(size.height, 36);
    // fontSize reports points, not pixels.
    EXPECT_EQ(SealPicture().fontSize(), 22);
}

TEST(SealText, lineStandsOnItsBackgroundCellAtTheBoxCorner) {
    SealPicture picture = pictureOn(400, 200);
    // The arguments are text, box x, y, w, h, text colour, cell colour, centre and wrap. The 300
    // by 40 box is larger than the text, so the cell's size comes from the measured line, not from
    // the box.
    picture.DrawText("Erika", 40, 50, 300, 40, kLabelBlack, kLabelYellow, false, false);
    const auto size = measured("Erika");
    const RgbBitmap& c = picture.canvas();
    EXPECT_EQ(pixelAt(c, 40, 50), kYellow);
    EXPECT_EQ(pixelAt(c, 40 + size.width - 1, 50 + size.height - 1), kYellow);
    EXPECT_EQ(pixelAt(c, 39, 50), kWhite);
    EXPECT_EQ(pixelAt(c, 40, 49), kWhite);
    EXPECT_EQ(pixelAt(c, 40 + size.width, 50), kWhite);
    // Black ink lies inside the cell.
    const auto ink = inkBox(c, kYellow, 40, 50, 40 + size.width, 50 + size.height);
    EXPECT_FALSE(ink.empty());
    EXPECT_LT(ink.x0, 40 + 5);
}

TEST(SealText, textColourIsRedInTheLowestByte) {
    SealPicture picture = pictureOn(200, 60);
    // 0x0000FF as a label colour has red in its lowest byte, so the canvas must show red. near
    // allows for anti-aliased glyph edges.
    picture.DrawText("IIIII", 10, 10, 180, 40, 0x0000FF, 0xFFFFFF, false, false);  // red text on white
    const RgbBitmap& c = picture.canvas();
    bool sawRed = false;
    for (int y = 10; y < 50 && !sawRed; ++y)
        for (int x = 10; x < 100 && !sawRed; ++x) sawRed = near(pixelAt(c, x, y), kRed, 10);
    EXPECT_TRUE(sawRed);
}

TEST(SealText, linesFollowOneLineHeightApart) {
    SealPicture picture = pictureOn(400, 300);
    // \r\n and \n both break lines. The box height of 20 is less than one line, yet the lines
    // still stack at y 10, 10+lh and 10+2lh, with no cell below the third.
    picture.DrawText("Erste\r\nZweite\nDritte", 20, 10, 300, 20, kLabelBlack, kLabelYellow, false, false);
    const int lineHeight = measured("Erste").height;
    const RgbBitmap& c = picture.canvas();
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(pixelAt(c, 20, 10 + line * lineHeight), kYellow);
        EXPECT_EQ(pixelAt(c, 19, 10 + line * lineHeight), kWhite);
    }
    EXPECT_EQ(pixelAt(c, 20, 10 + 3 * lineHeight), kWhite);
}

TEST(SealText, blankLinesBetweenLinesCollapse) {
    // The rest after a break loses all leading breaks: "A\n\n\nB" is two lines.
    SealPicture picture = pictureOn(200, 200);
    // Kept blank lines would put B at 3*lineHeight. B sits at lineHeight, and nothing is drawn at
    // 2*lineHeight.
    picture.DrawText("A\n\n\nB", 0, 0, 100, 20, kLabelBlack, kLabelYellow, false, false);
    const int lineHeight = measured("A").height;
    EXPECT_EQ(pixelAt(picture.canvas(), 0, lineHeight), kYellow);
    EXPECT_EQ(pixelAt(picture.canvas(), 0, 2 * lineHeight), kWhite);
}

TEST(SealText, textEndingInALineBreakDrawsOneLine) {
    SealPicture picture = pictureOn(200, 200);
    // The trailing break adds no empty line: everything from y lineHeight down stays white.
    picture.DrawText("Nur\r\n", 0, 0, 100, 20, kLabelBlack, kLabelYellow, false, false);
    const int lineHeight = measured("Nur").height;
    EXPECT_EQ(pixelAt(picture.canvas(), 0, lineHeight - 1), kYellow);
    EXPECT_TRUE(inkBox(picture.canvas(), kWhite, 0, lineHeight).empty());
}

TEST(SealText, eachLineIsCentredByItsOwnWidth) {
    SealPicture picture = pictureOn(500, 200);
    const int x = 50, w = 300;
    // Each line starts at x + (w - width) / 2. A 40 px line in this box would start at 50 + 130 =
    // 180. The second line's cell lies at y 10 + narrow.height.
    picture.DrawText("iii\nWWWWW", x, 10, w, 20, kLabelBlack, kLabelYellow, true, false);
    const auto narrow = measured("iii");
    const auto wide = measured("WWWWW");
    const int narrowLeft = x + (w - narrow.width) / 2;
    const int wideLeft = x + (w - wide.width) / 2;
    // If both lines gave the same left edge, the test could not tell centring per line from
    // centring the block.
    ASSERT_NE(narrowLeft, wideLeft);
    const RgbBitmap& c = picture.canvas();
    EXPECT_EQ(pixelAt(c, narrowLeft, 10), kYellow);
    EXPECT_EQ(pixelAt(c, narrowLeft - 1, 10), kWhite);
    EXPECT_EQ(pixelAt(c, wideLeft, 10 + narrow.height), kYellow);
    EXPECT_EQ(pixelAt(c, wideLeft - 1, 10 + narrow.height), kWhite);
}

TEST(SealText, lineWiderThanTheBoxStartsAtItsLeftEdge) {
    SealPicture picture = pictureOn(500, 100);
    // The text is wider than the 40 px box, so the centring offset would be negative. The cell
    // still begins exactly at the box edge x 30.
    picture.DrawText("Breiter als die Box", 30, 10, 40, 20, kLabelBlack, kLabelYellow, true, false);
    EXPECT_EQ(pixelAt(picture.canvas(), 30, 10), kYellow);
    EXPECT_EQ(pixelAt(picture.canvas(), 29, 10), kWhite);
}

// Too long for its box: drawn smaller (wrapped first when the label wraps)
// instead of running over the box; the picture says when even the
// smallest size is too large.
TEST(SealText, textTooLongForItsBoxIsWrappedOrDrawnSmaller) {
    const std::string reason = "Grund: Zustimmung zum Rahmenvertrag Nr. 2024";
    const int usualLine = measured("Hg").height;
    // This precondition makes sure the reason does not fit on one line at the usual size.
    ASSERT_GT(measured(reason).width, 420);
    struct Row {
        const char* what;
        std::string text;
        int w, h;
        bool wrap;
        bool fits;
        bool twoLines;  // at the usual size, else one smaller line
    };
    // fits is the expected result of DrawText and allTextFits. twoLines means the cells span
    // exactly two usual line heights; otherwise one line lower than usual is expected.
    const Row rows[] = {
        {"one line, drawn smaller", reason, 420, 30, false, true, false},
        // The box is two lines high at the usual size: the text breaks.
        {"wrapped into a high box at the usual size", reason, 420, 70, true, true, true},
        // In a box one line high, breaking gains nothing over a smaller size.
        {"wrapped in a low box", reason, 420, 30, true, true, false},
        {"too long even at the smallest size", reason + " " + reason, 420, 30, false, false, false},
        {"one word wider than the box", "Rahmenvertragsnummernverzeichnis", 60, 30, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SealPicture picture = pictureOn(700, 200);
        // With one DrawText per picture, allTextFits must agree with the value this call returns.
        const bool fits = picture.DrawText(row.text, 20, 10, row.w, row.h, kLabelBlack, kLabelYellow, false, row.wrap);
        EXPECT_EQ(fits, row.fits);
        EXPECT_EQ(picture.allTextFits(), row.fits);
        // The box bounding all non-white pixels covers every drawn cell. For fitting rows its
        // right edge may not pass 20 + w.
        const auto cells = inkBox(picture.canvas(), kWhite);
        if (row.fits) {
            EXPECT_LE(cells.x1, 20 + row.w) << "nothing beyond the box's right edge";
        }
        if (row.twoLines) {
            EXPECT_EQ(cells.y1 - cells.y0, 2 * usualLine);
        } else {
            // A single line lower than usual shows the font was reduced. This holds even for the
            // rows that do not fit.
            EXPECT_LT(cells.y1 - cells.y0, usualLine) << "one line, smaller than usual";
        }
    }
}

TEST(SealText, wrapBreaksAtBlanksOnlyWhereTheLineIsTooWide) {
    // "Ort: Berlin" fits: wrap changes nothing; the long line breaks once,
    // at the usual size, into parts that each fit.
    SealPicture plain = pictureOn(400, 200);
    SealPicture wrapped = pictureOn(400, 200);
    plain.DrawText("Ort: Berlin", 10, 10, 300, 100, kLabelBlack, kLabelYellow, false, false);
    wrapped.DrawText("Ort: Berlin", 10, 10, 300, 100, kLabelBlack, kLabelYellow, false, true);
    // Identical pixel vectors show that wrap changes nothing when the line already fits.
    EXPECT_EQ(plain.canvas().pixels, wrapped.canvas().pixels);

    SealPicture broken = pictureOn(400, 200);
    SealPicture expected = pictureOn(400, 200);
    const std::string first = "Zustimmung zum";
    // first fits in 250 px but does not with the next word. The break therefore falls at the blank
    // before Rahmenvertrag.
    ASSERT_LE(measured(first).width, 250);
    ASSERT_GT(measured(first + " Rahmenvertrag").width, 250);
    EXPECT_TRUE(broken.DrawText(first + " Rahmenvertrag", 10, 10, 250, 100, kLabelBlack, kLabelYellow, false, true));
    expected.DrawText(first + "\nRahmenvertrag", 10, 10, 250, 100, kLabelBlack, kLabelYellow, false, false);
    // Matching the explicit-newline drawing pixel for pixel shows that the broken text keeps the
    // usual size.
    EXPECT_EQ(broken.canvas().pixels, expected.canvas().pixels);
}

TEST(SealText, emptyTextDrawsNothing) {
    SealPicture picture = pictureOn(100, 100);
    // An empty text draws not even a cell.
    picture.DrawText("", 10, 10, 80, 20, kLabelBlack, kLabelYellow, false, false);
    EXPECT_TRUE(inkBox(picture.canvas(), kWhite).empty());
}

TEST(SealText, umlautsDrawAsUmlauts) {
    // Ä is A with two dots above: same width, ink reaching higher.
    auto inkOf = [](const std::string& text) {
        SealPicture picture = pictureOn(200, 100);
        picture.DrawText(text, 10, 10, 180, 40, kLabelBlack, 0xFFFFFF, false, false);
        return inkBox(picture.canvas(), kWhite);
    };
    const auto plain = inkOf("A");
    // The two UTF-8 bytes must be drawn as one glyph. Its width stays within 1 px, its bottom is
    // equal, and its top lies more than 2 px higher.
    const auto umlaut = inkOf("\xC3\x84");  // Ä in UTF-8
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(umlaut.empty());
    EXPECT_LT(umlaut.y0, plain.y0 - 2);
    EXPECT_EQ(umlaut.y1, plain.y1);
    EXPECT_NEAR(umlaut.x1 - umlaut.x0, plain.x1 - plain.x0, 1);
}

TEST(SealText, invalidUtf8AndControlBytesStillDraw) {
    SealPicture picture = pictureOn(300, 100);
    // The length 7 is given so the embedded NUL is kept. 0xFF and the lone 0xC3 are not valid
    // UTF-8, and the corner cell shows drawing still went ahead.
    const std::string text("M\xFF\xC3 \0x\x01", 7);
    picture.DrawText(text, 10, 10, 280, 40, kLabelBlack, kLabelYellow, false, false);
    EXPECT_EQ(pixelAt(picture.canvas(), 10, 10), kYellow);
}

TEST(SealText, linesBelowOrBesideTheCanvasAreHarmless) {
    SealPicture picture = pictureOn(100, 100);
    // These positions lie near the int limits, where adding line heights or widths would pass the
    // int range. The third call's x + w is 4e9. The canvas must stay white.
    picture.DrawText("a\nb\nc", 0, 2000000000, 50, 10, kLabelBlack, kLabelYellow, false, false);
    picture.DrawText("a\nb", -2000000000, -2000000000, 50, 10, kLabelBlack, kLabelYellow, true, false);
    picture.DrawText("abc", 2000000000, 0, 2000000000, 10, kLabelBlack, kLabelYellow, true, false);
    EXPECT_TRUE(inkBox(picture.canvas(), kWhite).empty());
}

TEST(SealJpeg, hasTheBackgroundsSize) {
    SealPicture picture = pictureOn(600, 300, 0x3366CC);
    picture.DrawText("Signiert", 10, 10, 200, 30, kLabelBlack, kLabelYellow, false, false);
    // The output must begin with the JPEG start-of-image marker FF D8.
    const auto jpeg = picture.toJpeg();
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // An independent reader of the header...
    if (veloris::test::haveTool("file")) {
        veloris::test::TempDir dir;
        veloris::test::writeBytes(dir / "seal.jpg", jpeg);
        const auto r = veloris::test::run({"file", "-b", (dir / "seal.jpg").string()});
        EXPECT_NE(r.out.find("JPEG image data"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("600x300"), std::string::npos) << r.out;
    }
    // ...and libjpeg decoding it: quality 100 keeps flat colours.
    const auto decoded = Norvik::veloris::decodeJpeg(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 600);
    EXPECT_EQ(decoded->height, 300);
    // The point at (500, 250) lies away from the text, so it shows the plain background within a
    // tolerance of 3.
    EXPECT_TRUE(near(pixelAt(*decoded, 500, 250), 0x3366CC, 3));
}

TEST(SealJpeg, emptyPictureGivesNoBytesAndLogs) {
    veloris::test::LogCapture log;
    // Without a background there is nothing to encode. The result is empty, and the error text is
    // logged as written.
    EXPECT_TRUE(SealPicture().toJpeg().empty());
    EXPECT_TRUE(log.has("ERROR", "LibVelorisPdf: save image to wxMemoryOutputStream failed"));
}

TEST(SealPictureCopy, isDeep) {
    SealPicture original = pictureOn(50, 50);
    // After the copy, pasting into it must leave the original white, so the two canvases share no
    // pixels.
    SealPicture copy = original;
    copy.pasteImage(cairoPng(4, 4, kRed), 0, 0, 50, 50);
    EXPECT_EQ(pixelAt(original.canvas(), 25, 25), kWhite);
    EXPECT_EQ(pixelAt(copy.canvas(), 25, 25), kRed);
    EXPECT_EQ(copy.fontSize(), original.fontSize());
}

}  // namespace
