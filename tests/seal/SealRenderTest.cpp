// Rendering a descriptor into a seal picture: label texts, substitution,
// the time text, the order of drawing, and failure on a bad background.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "SealTestSupport.h"
#include "seal/ImageCodec.h"
#include "seal/SealRenderer.h"
#include "tests/support/TestSupport.h"

using Norvik::veloris::LocalDateTime;
using Norvik::veloris::SealDescriptor;
using Norvik::veloris::SealLabel;
using Norvik::veloris::SealSignatureData;
using veloris::test::cairoPng;
using veloris::test::inkBox;
using veloris::test::pixelAt;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

// 9:05 on 3 March 2024.
LocalDateTime fixedTime() { return {2024, 3, 3, 9, 5}; }

const SealSignatureData kData{"Erika Mustermann", "Vertragsabschluss", "Wien"};

SealLabel label(std::int32_t type, std::string text) {
    SealLabel l;
    l.type = type;
    l.text = std::move(text);
    return l;
}

TEST(TimestampText, formatsDayMonthYearHourMinute) {
    struct Row {
        LocalDateTime time;
        const char* text;
    };
    const Row rows[] = {
        {{2024, 3, 3, 9, 5}, "03.03.2024  9:05"},    // single-digit hour padded with a space
        {{1999, 12, 31, 23, 59}, "31.12.1999 23:59"},
        {{2030, 1, 10, 0, 0}, "10.01.2030  0:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Norvik::veloris::timestampText(row.time), row.text);
        EXPECT_EQ(Norvik::veloris::timestampText([&] { return row.time; }), row.text);
    }
}

TEST(LabelText, substitutesAsTheLabelTypeSays) {
    struct Row {
        const char* what;
        SealLabel label;
        SealSignatureData data;
        std::string expected;
    };
    const Row rows[] = {
        {"signer placeholder", label(0, "<<signer>>"), kData, "Erika Mustermann"},
        {"reason placeholder", label(0, "<<reason>>"), kData, "Vertragsabschluss"},
        {"location placeholder", label(0, "<<location>>"), kData, "Wien"},
        {"time placeholder", label(0, "<<timestamp>>"), kData, "03.03.2024  9:05"},
        {"unknown placeholder stays", label(0, "<<email>>"), kData, "<<email>>"},
        // Only a whole-text match counts for placeholders.
        {"placeholder inside text stays", label(0, "x<<signer>>"), kData, "x<<signer>>"},
        {"dynamic markers", label(2, "Ort: %location, %timestamp"), kData, "Ort: Wien, 03.03.2024  9:05"},
        {"dynamic all four", label(2, "%signer/%reason/%location/%timestamp"), kData,
         "Erika Mustermann/Vertragsabschluss/Wien/03.03.2024  9:05"},
        // First occurrence only.
        {"dynamic first occurrence", label(2, "%signer und %signer"), kData, "Erika Mustermann und %signer"},
        {"dynamic umlauts", label(2, "Gepr\xC3\xBC" "ft von %signer"), {"J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F", "", ""},
         "Gepr\xC3\xBC" "ft von J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F"},
        {"static keeps markers", label(1, "%signer <<signer>>"), kData, "%signer <<signer>>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Norvik::veloris::labelText(row.label, row.data, fixedTime), row.expected);
    }
}

TEST(RenderSeal, failsOnABackgroundItCannotDecode) {
    struct Row {
        const char* what;
        std::vector<std::uint8_t> background;
    };
    const Row rows[] = {{"no background", {}}, {"not a picture", {'<', 'x', '>'}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        veloris::test::LogCapture log;
        SealDescriptor seal;
        seal.background = row.background;
        EXPECT_THROW(Norvik::veloris::renderSeal(kData, seal, fixedTime), std::runtime_error);
        EXPECT_TRUE(log.has("ERROR", "LibVelorisPdf: could not load signature image"));
    }
}

TEST(RenderSeal, templateWithoutBackgroundCannotBeDrawn) {
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(std::string_view("<Seal><Label type='signer'/></Seal>")), 0);
    EXPECT_THROW(Norvik::veloris::renderSeal(kData, seal, fixedTime), std::exception);
}

TEST(RenderSeal, drawsPicturesThenLabelsOnTheBackground) {
    veloris::test::LogCapture log;
    SealDescriptor seal;
    seal.background = cairoPng(300, 120, kWhite);
    Norvik::veloris::SealImage logo;
    logo.bytes = cairoPng(10, 10, 0x0000FF);
    logo.x = 5.9;  // truncated toward zero
    logo.y = 5;
    logo.w = 100;
    logo.h = 100;
    seal.images.push_back(logo);
    SealLabel name = label(0, "<<signer>>");
    name.x = 50;
    name.y = 40;
    name.bgColor = 0x00FFFF;  // yellow cell over the blue picture
    seal.labels.push_back(name);

    const auto picture = Norvik::veloris::renderSeal(kData, seal, fixedTime);
    EXPECT_EQ(picture.width(), 300);
    EXPECT_EQ(picture.height(), 120);
    EXPECT_EQ(pixelAt(picture.canvas(), 5, 5), 0x0000FFu);
    EXPECT_EQ(pixelAt(picture.canvas(), 4, 5), kWhite);
    EXPECT_EQ(pixelAt(picture.canvas(), 50, 40), 0xFFFF00u);  // the label covers the picture
    for (const char* line : {"LibVelorisPdf: generate signature image from style",
                             "LibVelorisPdf: signature image loaded", "LibVelorisPdf: add image",
                             "LibVelorisPdf: add label <<signer>>", "LibVelorisPdf: DrawText with Erika Mustermann"})
        EXPECT_TRUE(log.has("DEBUG", line)) << line;
}

TEST(RenderSeal, emptyReasonDrawsNothing) {
    SealDescriptor seal;
    seal.background = cairoPng(200, 80, kWhite);
    SealLabel reason = label(0, "<<reason>>");
    reason.bgColor = 0x0000FF;
    seal.labels.push_back(reason);
    const auto picture = Norvik::veloris::renderSeal({"Erika Mustermann", "", "Wien"}, seal, fixedTime);
    EXPECT_TRUE(inkBox(picture.canvas(), kWhite).empty());
}

// A seal as a person would design it: a light frame, a logo, and labels for
// signer, reason, location and time. Every label must lie wholly inside the
// picture and inside its own box. With VELORIS_SEAL_SAMPLE set to a path the
// seal is also saved there as PNG for a look by eye.
TEST(RenderSeal, realisticSealIsInsideItsBoxes) {
    const std::string xml = veloris::test::templateWithBackground(
        cairoPng(600, 220, 0xF4F7FB,
                 [](cairo_t* cr) {
                     cairo_set_source_rgb(cr, 0.12, 0.29, 0.55);
                     cairo_set_line_width(cr, 4);
                     cairo_rectangle(cr, 4, 4, 592, 212);
                     cairo_stroke(cr);
                 }),
        "<Description author='Norvik GmbH' name='Standardsiegel' description='Beispiel'/>"
        "<Image x='20' y='20' w='90' h='90'>" +
            veloris::test::base64Lines(cairoPng(64, 64, 0x1F4A8C,
                                                [](cairo_t* cr) {
                                                    cairo_set_source_rgb(cr, 1, 1, 1);
                                                    cairo_arc(cr, 32, 32, 18, 0, 6.3);
                                                    cairo_fill(cr);
                                                })) +
            "</Image>"
            "<Label type='static' x='130' y='18' w='450' h='34' fgColor='(31,74,140)' bgColor='(244,247,251)'>"
            "Digital signiert von</Label>"
            "<Label type='signer' x='130' y='54' w='450' h='34' fgColor='(0,0,0)' bgColor='(244,247,251)'/>"
            "<Label type='dynamic' x='130' y='100' w='450' h='70' fgColor='(60,60,60)' bgColor='(244,247,251)'>"
            "Grund: %reason\nOrt: %location</Label>"
            "<Label type='dynamic' x='20' y='172' w='560' h='34' center='true' fgColor='(60,60,60)' "
            "bgColor='(244,247,251)'>Zeit: %timestamp</Label>");
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(xml), 0);
    const SealSignatureData data{"Erika Mustermann", "Vertragsabschluss", "M\xC3\xBCnchen"};
    const auto picture = Norvik::veloris::renderSeal(data, seal, fixedTime);
    ASSERT_EQ(picture.width(), 600);
    ASSERT_EQ(picture.height(), 220);

    // Ink of the text lines (not the background colour) stays in each label's band.
    const std::uint32_t paper = 0xF4F7FB;
    struct Band {
        int x0, y0, x1, y1;
    };
    for (const Band& b : {Band{130, 18, 580, 52}, Band{130, 54, 580, 98}, Band{130, 100, 580, 170},
                          Band{20, 172, 580, 212}}) {
        const auto ink = inkBox(picture.canvas(), paper, b.x0, b.y0, b.x1, b.y1);
        EXPECT_FALSE(ink.empty());
        EXPECT_LT(ink.x1, b.x1 - 20);  // room to spare on the right: nothing clipped
    }
    if (const char* path = std::getenv("VELORIS_SEAL_SAMPLE"))
        veloris::test::writeBytes(path, Norvik::veloris::encodePng(picture.canvas()));
}

}  // namespace

namespace {

// The shipped example seal with a reason longer than its label's box: the
// whole reason is drawn smaller, left of the seal's round graphic (which
// starts at x 474), instead of running over it and being cut at the edge.
// Too long even at the smallest size, the picture says so. With
// VELORIS_SEAL_SAMPLE set to a path the seal is saved there for a look.
TEST(RenderSeal, longReasonOfTheExampleSealStaysLeftOfItsGraphic) {
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(veloris::test::readText(veloris::test::sourceDir() / "examples/siegel-vorlage.xml")), 0);
    const std::string reason = "Zustimmung zum Rahmenvertrag Nr. 2024-117";
    const auto picture = Norvik::veloris::renderSeal({"Erika Mustermann", reason, "Berlin"}, seal, fixedTime);
    EXPECT_TRUE(picture.allTextFits());
    const std::uint32_t paper = 0xEBF2FA;  // the labels' background (235,242,250)
    const auto ink = inkBox(picture.canvas(), paper, 24, 100, 470, 130);
    EXPECT_FALSE(ink.empty());
    EXPECT_LE(ink.x1, 24 + 420) << "the reason stays inside its box";
    EXPECT_GT(ink.x1, 24 + 300) << "and is not drawn needlessly small";
    if (const char* path = std::getenv("VELORIS_SEAL_SAMPLE"))
        veloris::test::writeBytes(path, Norvik::veloris::encodePng(picture.canvas()));

    const auto tooLong = Norvik::veloris::renderSeal({"Erika Mustermann", reason + ", " + reason, "Berlin"}, seal, fixedTime);
    EXPECT_FALSE(tooLong.allTextFits());
}

}  // namespace
