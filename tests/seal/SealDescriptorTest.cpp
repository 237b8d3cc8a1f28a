// The descriptor as a whole: plain pictures as seals, and its log record.
#include <gtest/gtest.h>

#include "SealTestSupport.h"
#include "seal/SealDescriptor.h"

using Norvik::veloris::SealDescriptor;

namespace {

// The template is parsed first, so LoadFromImage runs on a descriptor that is already filled. The
// checks show that it empties labels and images and stores the given bytes as the background.
// Description and position fields keep their template values.
TEST(SealFromImage, replacesTemplateContentButKeepsPlaceAndTexts) {
    SealDescriptor seal;
    // Only x and page are given in Position, so seal.x and seal.page are the position values that
    // can be checked after the picture load.
    ASSERT_EQ(seal.LoadFromXml(std::string_view("<Seal><Description name='T'/><Position x='10' page='3'/>"
                                                "<B64bgImage>QUJD</B64bgImage><Label type='signer'/>"
                                                "<Image>QQ==</Image></Seal>")),
              0);
    // The same vector is compared with seal.background, so the stored background must equal these
    // bytes exactly.
    const std::vector<std::uint8_t> png = veloris::test::cairoPng(8, 8, 0xFF0000);
    EXPECT_EQ(seal.LoadFromImage(png), 0);
    EXPECT_TRUE(seal.labels.empty());
    EXPECT_TRUE(seal.images.empty());
    EXPECT_EQ(seal.background, png);
    EXPECT_EQ(seal.name, "T");
    EXPECT_DOUBLE_EQ(seal.x, 10);
    EXPECT_EQ(seal.page, 3);
}

TEST(SealDump, pictureSealShowsNoLabelsOrImages) {
    SealDescriptor seal;
    seal.LoadFromImage(veloris::test::cairoPng(8, 8, 0xFF0000));
    // The capture is created before dumpSeal so that it receives the dump's lines.
    veloris::test::LogCapture log;
    Norvik::veloris::dumpSeal(seal);
    // A seal made only from a picture reports position type relative and zero labels and images.
    EXPECT_TRUE(log.has("MESSAGE", "LibVelorisPdf: Positiontype: relative"));
    EXPECT_TRUE(log.has("MESSAGE", "LibVelorisPdf: labels: 0"));
    EXPECT_TRUE(log.has("MESSAGE", "LibVelorisPdf: images: 0"));
}

TEST(SealDump, writesEveryFieldInOrder) {
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(std::string_view(
                  "<Seal><Description author='Norvik' name='Siegel' description='Test'/>"
                  "<Position type='absolute' x='12.5' y='100' w='33.33333333' h='0.1' page='2'/>"
                  "<Label type='static'>Signiert</Label><Label type='signer'/>"
                  "<Image x='1' y='2.5' w='30' h='40'>QQ==</Image></Seal>")),
              0);
    veloris::test::LogCapture log;
    Norvik::veloris::dumpSeal(seal);
    // Numbers are printed with six significant digits, so 33.33333333 appears as 33.3333. Static
    // labels dump as type 1 and signer labels as type 0 with text <<signer>>. Every string must
    // match the dump's wording exactly.
    const std::vector<std::string> expected = {
        "LibVelorisPdf: author: Norvik",   "LibVelorisPdf: name: Siegel",
        "LibVelorisPdf: description: Test", "LibVelorisPdf: Positiontype: absolut",
        "LibVelorisPdf: x: 12.5",          "LibVelorisPdf: y: 100",
        "LibVelorisPdf: w: 33.3333",       "LibVelorisPdf: h: 0.1",
        "LibVelorisPdf: Page: 2",          "LibVelorisPdf: labels: 2",
        "LibVelorisPdf: lable type 1 text Signiert", "LibVelorisPdf: lable type 0 text <<signer>>",
        "LibVelorisPdf: images: 1",        "LibVelorisPdf: image pos 1 2.5 30 40",
    };
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), expected.size());
    // The dump's lines, in order, at level MESSAGE.
    size_t at = 0;
    // A captured line moves the index on only if it holds " MESSAGE " followed by the next
    // expected text and ends exactly there. Other log lines may come in between, but order and
    // level are enforced.
    for (const std::string& line : lines)
        if (at < expected.size() && line.find(" MESSAGE " + expected[at]) != std::string::npos &&
            line.size() == line.find(expected[at]) + expected[at].size())
            ++at;
    // The index equals expected.size() only when all fourteen lines were found in order; the
    // message names the first one that was not.
    EXPECT_EQ(at, expected.size()) << "first missing: " << (at < expected.size() ? expected[at] : "");
}

}  // namespace
