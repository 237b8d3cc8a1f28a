// The front-end-neutral parts of a signature order: the default output name
// and the seal placed where the window would put it.

#include <gtest/gtest.h>

#include "render/PageRendering.h"
#include "signing/SealPlacement.h"
#include "signing/SignedFileName.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Norvik::veloris;
using namespace Norvik::veloris::signing;

TEST(SignedFileName, replacesTheExtensionOfTheFileNameOnly) {
    const std::pair<const char*, const char*> rows[] = {
        {"doc.pdf", "doc-signed.pdf"},
        {"/a/b/Vertrag.final.PDF", "/a/b/Vertrag.final-signed.pdf"},
        {"a.d/doc", "a.d/doc-signed.pdf"},        // the dot of a folder is no extension
        {"doc", "doc-signed.pdf"},                // no extension: the whole name stays
        {"dir/.hidden", "dir/.hidden-signed.pdf"},
        {"x-signed.pdf", "x-signed-signed.pdf"},
    };
    for (const auto& [input, expected] : rows) EXPECT_EQ(signedFileName(input), expected) << input;
}

TEST(SealPlacement, windowPlacementGivesTheCornersThePreviewWouldReport) {
    // Seal picture 300 x 150 at zoom 50 % on an A4 page at 150 dpi (1240 x 1754),
    // top-left corner at 50 % / 50 %: left 50, right 62.0967, top 50, bottom
    // 54.2759 in preview terms, i.e. 45.7241 from the bottom.
    const PercentCorners c = placeSealLikeWindow({1240, 1754}, 300, 150, {50, 50, 50});
    EXPECT_NEAR(c.left, 50.0, 1e-9);
    EXPECT_NEAR(c.right, 62.0967, 1e-4);
    EXPECT_NEAR(c.top, 50.0, 1e-9);
    EXPECT_NEAR(c.bottom, 100 - 54.2759, 1e-4);
}

TEST(SealPlacement, sealIsKeptOnThePage) {
    struct Row {
        WindowPlacement placement;
        PercentCorners expected;
        const char* why;
    };
    // 600 x 300 picture at zoom 50 % is 300 x 150 page pixels on a 1000 x 1000 page.
    const Row rows[] = {
        {{100, 100, 50}, {70, 0, 100, 15}, "the stored defaults push it into the lower right corner"},
        {{-20, -5, 50}, {0, 85, 30, 100}, "negative positions start at the upper left corner"},
        {{10, 10, 0}, {10, 89.7, 10.6, 90}, "zoom 0 is raised to 1 %"},
        {{0, 0, 500}, {0, 70, 60, 100}, "zoom above 100 % is lowered to 100 %"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const PercentCorners c = placeSealLikeWindow({1000, 1000}, 600, 300, row.placement);
        EXPECT_NEAR(c.left, row.expected.left, 1e-9);
        EXPECT_NEAR(c.bottom, row.expected.bottom, 1e-9);
        EXPECT_NEAR(c.right, row.expected.right, 1e-9);
        EXPECT_NEAR(c.top, row.expected.top, 1e-9);
    }
}

TEST(SealPlacement, pageSizeAt150DpiFollowsTheDisplayedPage) {
    ::veloris::test::TempDir dir;
    // A4 portrait page 1, page 2 rotated by 90 degrees.
    const auto made = ::veloris::test::run({"qpdf", "--empty", "--pages", (::veloris::test::sourceDir() / "examples/mustervertrag.pdf").string(),
                                          "1-2", "--", "--rotate=+90:2", (dir / "r.pdf").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto first = pagePixels((dir / "r.pdf").string(), 1);
    const auto last = pagePixels((dir / "r.pdf").string(), -1);
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->width, 1240);   // 595 pt at 150 dpi
    EXPECT_EQ(first->height, 1754);  // 842 pt
    EXPECT_EQ(last->width, 1754);
    EXPECT_EQ(last->height, 1240);
    EXPECT_FALSE(pagePixels((dir / "r.pdf").string(), 3));
    EXPECT_FALSE(pagePixels((dir / "missing.pdf").string(), 1));
}

}  // namespace
