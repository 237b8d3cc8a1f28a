// Picture decoding by content, and its behaviour on damaged input.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>

#include "SealTestSupport.h"
#include "seal/ImageCodec.h"
#include "tests/support/TestSupport.h"

using Norvik::veloris::PictureFormat;
using veloris::test::near;
using veloris::test::pixelAt;

namespace {

TEST(PictureFormat, isFoundByContent) {
    // Detection looks only at the leading bytes: four JPEG marker bytes are enough, while a GIF
    // signature and empty input give unknown.
    const auto png = veloris::test::cairoPng(4, 4, 0);
    EXPECT_EQ(Norvik::veloris::detectPictureFormat(png), PictureFormat::png);
    const std::vector<std::uint8_t> jpegStart = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_EQ(Norvik::veloris::detectPictureFormat(jpegStart), PictureFormat::jpeg);
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(Norvik::veloris::detectPictureFormat(gif), PictureFormat::unknown);
    EXPECT_EQ(Norvik::veloris::detectPictureFormat({}), PictureFormat::unknown);
}

TEST(JpegDecoding, readsCmykPictures) {
    if (!veloris::test::haveTool("gs")) GTEST_SKIP() << "gs missing";
    veloris::test::TempDir dir;
    const auto out = dir / "cmyk.jpg";
    // Pure red in CMYK: no cyan, full magenta and yellow, no black.
    const auto r = veloris::test::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpegcmyk", "-r72",
                                       "-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=40", "-dDEVICEHEIGHTPOINTS=20", "-o",
                                       out.string(), "-c", "0 1 1 0 setcmykcolor clippath fill showpage"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // At 72 dpi the 40 x 20 point page is 40 x 20 pixels; the decoder must turn the CMYK samples
    // into RGB for the centre pixel to come out red within near's tolerance of 12.
    const auto picture = Norvik::veloris::decodePicture(veloris::test::readBytes(out));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 40);
    EXPECT_EQ(picture->height, 20);
    EXPECT_TRUE(near(pixelAt(*picture, 20, 10), 0xFF0000, 12)) << std::hex << pixelAt(*picture, 20, 10);
}

TEST(PictureDecoding, damagedBytesNeverCrash) {
    // Flipped bytes and cut-off files: each decodes to some picture or to
    // nothing, within bounds (the sanitizer build checks the "within").
    std::vector<std::vector<std::uint8_t>> originals = {veloris::test::cairoPng(40, 30, 0x3366CC)};
    // The JPEG original exists only where gs is installed; the PNG one is always tested.
    if (veloris::test::haveTool("gs")) originals.push_back(veloris::test::ghostscriptJpeg(40, 30, 0xCC6633));
    // A fixed seed makes every run damage the bytes in the same way.
    std::mt19937 random(4711);
    for (const auto& original : originals) {
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE(round);
            std::vector<std::uint8_t> bytes = original;
            // Every third round (0, 3, 6, ...) cuts the file to between 1 and size - 1 bytes; the
            // others overwrite 1 + round % 8 bytes, so round 7 changes 8 and round 8 changes 1.
            if (round % 3 == 0) {
                bytes.resize(std::uniform_int_distribution<size_t>(1, bytes.size() - 1)(random));
            } else {
                for (int k = 0; k < 1 + round % 8; ++k) {
                    // Keep the signature so the decoder itself meets the damage.
                    const size_t at = std::uniform_int_distribution<size_t>(4, bytes.size() - 1)(random);
                    // The cast keeps the low byte of the generator's 32-bit value.
                    bytes[at] = static_cast<std::uint8_t>(random());
                }
            }
            const auto picture = Norvik::veloris::decodePicture(bytes);
            if (picture) {
                // A result that does come back must hold exactly width x height pixels and a size
                // the library itself accepts.
                EXPECT_EQ(picture->pixels.size(),
                          static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height));
                EXPECT_TRUE(Norvik::veloris::acceptablePictureSize(picture->width, picture->height));
            }
        }
    }
}

TEST(PngDecoding, aChunkLongerThanTheFileIsRefusedBeforeItsLengthIsAllocated) {
    // A text chunk announcing 1.5 GB in a file of a few hundred bytes (found
    // by png_fuzz): libpng would allocate and clear the announced length
    // before noticing that the data ends.
    std::vector<std::uint8_t> png = Norvik::veloris::encodePng(Norvik::veloris::RgbBitmap(4, 4, 0x336699));
    ASSERT_GT(png.size(), 33u);
    const std::vector<std::uint8_t> text = {0x60, 0x00, 0x00, 0x00, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm',
                                            'e',  'n',  't',  0,    'x', 0,   0,   0,   0};
    // Offset 33 is the 8-byte signature plus the 25-byte header chunk (4 length, 4 type, 13 data,
    // 4 CRC), so the text chunk becomes the second chunk.
    png.insert(png.begin() + 33, text.begin(), text.end());  // behind the header chunk

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(Norvik::veloris::decodePng(png));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak resident size in kilobytes on Linux, so decoding may raise the peak by
    // less than 256 MB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB more at the peak";
}

TEST(PngEncoding, isReadByCairo) {
    // Our PNG (for looking at seals) read back by an independent decoder.
    Norvik::veloris::RgbBitmap bitmap(7, 5, 0x123456);
    bitmap.at(6, 4) = 0xABCDEF;
    const auto png = Norvik::veloris::encodePng(bitmap);
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        size_t at = 0;
    } reader{&png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->bytes->begin() + static_cast<std::ptrdiff_t>(r->at), length, data);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 7);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 5);
    // Row 4 is the last row, found through the stride since cairo rows can be padded; each pixel
    // is a native 32-bit word whose top byte is masked off, leaving the RGB value.
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             4 * cairo_image_surface_get_stride(surface));
    // Pixel 6 of that row is the one changed above; pixel 0 still has the fill.
    EXPECT_EQ(row[6] & 0xFFFFFF, 0xABCDEFu);
    EXPECT_EQ(row[0] & 0xFFFFFF, 0x123456u);
    cairo_surface_destroy(surface);
}

}  // namespace
