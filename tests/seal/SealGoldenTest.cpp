// Seals whose texts fit their boxes are drawn pixel for pixel as the
// reference pictures in tests/seal/golden show them. The references were
// drawn before labels learned to wrap and shrink; a seal that needs neither
// must keep its look. With VELORIS_SEAL_GOLDEN_WRITE set to a folder the
// pictures drawn now are written there (as <name>.png) to renew them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "SealTestSupport.h"
#include "seal/ImageCodec.h"
#include "seal/SealRenderer.h"
#include "tests/support/TestSupport.h"

using Norvik::veloris::LocalDateTime;
using Norvik::veloris::RgbBitmap;
using Norvik::veloris::SealDescriptor;
using Norvik::veloris::SealSignatureData;

namespace {

namespace fs = std::filesystem;

LocalDateTime fixedTime() { return {2024, 3, 3, 9, 5}; }

// The example template with its background, and its labels replaced by body.
std::string exampleWithLabels(const std::string& body) {
    const std::string xml = veloris::test::readText(veloris::test::sourceDir() / "examples/siegel-vorlage.xml");
    const std::size_t first = xml.find("<Label");
    const std::size_t end = xml.find("</Signatursiegel>");
    return xml.substr(0, first) + body + xml.substr(end);
}

struct GoldenCase {
    const char* name;
    std::string xml;
    SealSignatureData data;
};

std::vector<GoldenCase> goldenCases() {
    const std::string example = veloris::test::readText(veloris::test::sourceDir() / "examples/siegel-vorlage.xml");
    const std::string wrapped = exampleWithLabels(
        "<Label type='dynamic' x='24' y='60' w='420' h='30' wrap='true' fgColor='(0,0,0)' "
        "bgColor='(235,242,250)'>Grund: %reason</Label>"
        "<Label type='dynamic' x='24' y='100' w='420' h='30' wrap='true' center='true' fgColor='(0,0,0)' "
        "bgColor='(235,242,250)'>Ort: %location</Label>");
    const std::string lines = exampleWithLabels(
        "<Label type='static' x='24' y='20' w='420' h='30' center='true' fgColor='(30,70,140)' "
        "bgColor='(235,242,250)'>Elektronisch signiert\nvon</Label>"
        "<Label type='signer' x='24' y='120' w='0' h='0' fgColor='(0,0,0)' bgColor='(235,242,250)'/>");
    return {
        // The shipped example with the texts of the demo.
        {"example", example, {"Erika Mustermann", "Freigabe", "Berlin"}},
        // Umlauts and parentheses, still within the boxes.
        {"example_umlauts", example, {"Jürgen Weiß", "Prüfung (intern)", "München"}},
        // wrap on, texts that fit: nothing is broken or made smaller.
        {"wrap_fitting", wrapped, {"Erika Mustermann", "Freigabe", "Berlin"}},
        // Two written lines in a box lower than one, and a box without size.
        {"written_lines", lines, {"Erika Mustermann", "", ""}},
    };
}

class SealGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SealGolden, drawsAsTheReference) {
    const GoldenCase& c = GetParam();
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(c.xml), 0);
    const auto picture = Norvik::veloris::renderSeal(c.data, seal, fixedTime);
    const std::string file = std::string(c.name) + ".png";
    if (const char* folder = std::getenv("VELORIS_SEAL_GOLDEN_WRITE"))
        veloris::test::writeBytes(fs::path(folder) / file, Norvik::veloris::encodePng(picture.canvas()));

    const std::optional<RgbBitmap> reference = Norvik::veloris::decodePicture(
        veloris::test::readBytes(veloris::test::sourceDir() / "tests/seal/golden" / file));
    ASSERT_TRUE(reference) << file;
    ASSERT_EQ(picture.width(), reference->width);
    ASSERT_EQ(picture.height(), reference->height);
    int differing = 0;
    for (int y = 0; y < reference->height; ++y)
        for (int x = 0; x < reference->width; ++x)
            if (veloris::test::pixelAt(picture.canvas(), x, y) != veloris::test::pixelAt(*reference, x, y))
                ++differing;
    EXPECT_EQ(differing, 0) << "pixels that differ from " << file
                            << " (VELORIS_SEAL_GOLDEN_WRITE=<folder> writes the picture drawn now)";
}

INSTANTIATE_TEST_SUITE_P(FittingTexts, SealGolden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
