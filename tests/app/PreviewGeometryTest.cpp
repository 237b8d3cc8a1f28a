// The preview's arithmetic without a display: fitting the page or its width,
// view steps, scrolling, keeping the seal on the page, the hit test, the
// wheel's zoom limits and page steps,
// and the percentages the visible signature's rectangle is built from.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/PreviewGeometry.h"
#include "tests/support/CaseName.h"

namespace {

using veloris::test::caseName;
using namespace Norvik::veloris::app;

struct FitCase {
    const char* what;
    PageFit fit;
    int cw, ch, pw, ph;
    double expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.what; }

class FitScaleTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitScaleTest, fitsThePageOrItsWidthIntoTheWindow) {
    const FitCase& c = GetParam();
    EXPECT_DOUBLE_EQ(fittedScale(c.fit, c.cw, c.ch, c.pw, c.ph), c.expected) << c.what;
    // The geometry follows the client size and centres what is smaller.
    PreviewGeometry g;
    g.setFit(c.fit);
    g.setClientSize(c.cw, c.ch);
    g.setPage(c.pw, c.ph);
    EXPECT_DOUBLE_EQ(g.scale(), c.expected);
    if (c.cw > 0 && c.ch > 0) {
        EXPECT_LE(g.canvasWidth(), c.cw) << "never wider than the window";
        if (c.fit == PageFit::page) EXPECT_LE(g.canvasHeight(), c.ch);
        EXPECT_EQ(g.originX(), (c.cw - g.canvasWidth()) / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FitScaleTest, ::testing::Values(
    // A4 at 150 dpi in 500 × 600: the height decides the whole page.
    FitCase{"a4 page in a small window", PageFit::page, 500, 600, 1240, 1754, 600.0 / 1754},
    FitCase{"a4 width in a small window", PageFit::width, 500, 600, 1240, 1754, 500.0 / 1240},
    // A landscape page: the width decides.
    FitCase{"wide page", PageFit::page, 500, 600, 2000, 700, 500.0 / 2000},
    // A window larger than the page enlarges it: the page fills the space.
    FitCase{"small page grows", PageFit::page, 2480, 2000, 1240, 1754, 2000.0 / 1754},
    FitCase{"small page grows to the width", PageFit::width, 2480, 2000, 1240, 1754, 2.0},
    FitCase{"exact fit", PageFit::page, 1240, 1754, 1240, 1754, 1.0},
    // A window not laid out yet leaves the page at its size.
    FitCase{"no client area", PageFit::page, 0, 0, 1240, 1754, 1.0}),
    caseName<FitCase>);

TEST(PreviewGeometry, viewStepsGoUpAndDownFromAFittedViewAndStopAtTheEnds) {
    PreviewGeometry g;
    g.setClientSize(500, 600);
    g.setPage(1240, 1754);  // fitted: 600 / 1754 = 0.342 = 53.4 %
    ASSERT_NEAR(g.viewPercent(), 53.4, 0.1);
    EXPECT_TRUE(g.zoomIn());
    EXPECT_EQ(g.fit(), PageFit::none);
    EXPECT_DOUBLE_EQ(g.viewPercent(), 67);
    g.setClientSize(2000, 2000);  // a fixed view ignores the window
    EXPECT_DOUBLE_EQ(g.viewPercent(), 67);
    EXPECT_TRUE(g.zoomOut());
    EXPECT_TRUE(g.zoomOut());
    EXPECT_DOUBLE_EQ(g.viewPercent(), 33);
    EXPECT_TRUE(g.zoomOut());
    EXPECT_FALSE(g.zoomOut()) << "25 % is the last step";
    EXPECT_DOUBLE_EQ(g.viewPercent(), 25);
    g.setViewPercent(5000);
    EXPECT_DOUBLE_EQ(g.viewPercent(), 200);
    EXPECT_FALSE(g.zoomIn());
    // 100 %: the page at its printed size on a 96 dpi screen.
    g.setViewPercent(100);
    EXPECT_EQ(g.canvasWidth(), 793);  // 210 mm at 96 dpi
    g.setFit(PageFit::width);
    EXPECT_DOUBLE_EQ(g.scale(), 2000.0 / 1240);
}

TEST(PreviewGeometry, scrollingMovesThePageAndWhatLiesOnItButNotTheSealsPlace) {
    PreviewGeometry g;
    g.setClientSize(400, 300);
    g.setPage(1240, 1754);
    g.setSeal(300, 150);
    g.setZoom(0.5);
    g.setViewPercent(100);  // 793 × 1122: larger than the window both ways
    g.placeSeal(620, 877);
    const ClientRect before = g.keepSealOnPage();
    g.setScroll(100, 500);
    EXPECT_EQ(g.originX(), -100);
    EXPECT_EQ(g.originY(), -500);
    const ClientRect after = g.keepSealOnPage();
    EXPECT_EQ(after.x, before.x - 100);
    EXPECT_EQ(after.y, before.y - 500);
    EXPECT_TRUE(g.hits(after.x + 1, after.y + 1));
    EXPECT_FALSE(g.hits(before.x + 1, before.y + 1));
    const ClientRect field = g.onClient({620, 877, 100, 100});
    EXPECT_NEAR(field.x, after.x, 1);
    ASSERT_EQ(g.outlineAt(field.x + 1, field.y + 1), std::nullopt);
    g.setOutlines({{620, 877, 100, 100}});
    EXPECT_EQ(g.outlineAt(field.x + 1, field.y + 1), std::optional<std::size_t>(0));
    EXPECT_DOUBLE_EQ(g.sealLeftPercent(), 50);
    EXPECT_DOUBLE_EQ(g.sealTopPercent(), 50);
}

// The seal picture 300 × 150 at zoom 0.5 on an A4 page picture.
PreviewGeometry a4WithSeal(double x, double y) {
    PreviewGeometry g;
    g.setClientSize(1240, 1754);
    g.setPage(1240, 1754);
    g.setSeal(300, 150);
    g.setZoom(0.5);
    g.placeSeal(x, y);
    return g;
}

TEST(PreviewGeometry, percentagesOfTheA4Example) {
    const PreviewGeometry g = a4WithSeal(620, 877);
    EXPECT_NEAR(g.sealLeftPercent(), 50.0, 1e-9);
    EXPECT_NEAR(g.sealRightPercent(), 62.0967, 1e-4);
    EXPECT_NEAR(g.sealTopPercent(), 50.0, 1e-9);
    EXPECT_NEAR(g.sealBottomPercent(), 54.2759, 1e-4);
}

TEST(PreviewGeometry, percentagesAreZeroWithoutAPageAndCountNoSealWithoutAPicture) {
    PreviewGeometry none;
    none.placeSeal(10, 10);
    EXPECT_EQ(none.sealLeftPercent(), 0);
    EXPECT_EQ(none.sealBottomPercent(), 0);

    PreviewGeometry noSeal = a4WithSeal(620, 877);
    noSeal.setSeal(0, 0);
    EXPECT_NEAR(noSeal.sealRightPercent(), 50.0, 1e-9);
    EXPECT_NEAR(noSeal.sealBottomPercent(), 50.0, 1e-9);
}

TEST(PreviewGeometry, keepsTheSealOnThePage) {
    struct Case {
        const char* what;
        double x, y;
        double keptX, keptY;
    };
    // Scale 1 (the page fits), the seal 150 × 75 page units.
    const Case cases[] = {
        // Inside the page: unchanged.
        {"inside", 100, 200, 100, 200},
        // Dragged beyond the right and bottom edges: flush with them.
        {"beyond right and bottom", 1200, 1700, 1240 - 150, 1754 - 75},
        // Dragged beyond the left and top edges: at 0.
        {"beyond left and top", -40, -5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewGeometry g = a4WithSeal(c.x, c.y);
        const ClientRect drawn = g.keepSealOnPage();
        EXPECT_DOUBLE_EQ(g.sealX(), c.keptX);
        EXPECT_DOUBLE_EQ(g.sealY(), c.keptY);
        EXPECT_EQ(drawn.x, static_cast<int>(c.keptX));
        EXPECT_EQ(drawn.width, 150);
        EXPECT_EQ(drawn.height, 75);
    }
}

TEST(PreviewGeometry, theCorrectionAtTheRightEdgeIsThePagesEdgeAtEveryScale) {
    PreviewGeometry g = a4WithSeal(5000, 0);
    for (const auto& [width, height] : {std::pair{500, 600}, std::pair{777, 901}, std::pair{1240, 1754}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        g.setClientSize(width, height);
        const ClientRect drawn = g.keepSealOnPage();
        EXPECT_DOUBLE_EQ(g.sealX(), 1240 - 150);
        EXPECT_DOUBLE_EQ(g.sealRightPercent(), 100.0) << "the seal ends at the page's edge";
        EXPECT_LE(drawn.x + drawn.width, g.originX() + g.canvasWidth() + 1) << "and so on screen";
    }
}

TEST(PreviewGeometry, aSealLargerThanThePageStaysAtItsTopLeftCorner) {
    PreviewGeometry g;
    g.setClientSize(100, 100);
    g.setPage(100, 100);
    g.setSeal(400, 400);
    g.setZoom(1.0);
    g.placeSeal(50, 50);
    g.keepSealOnPage();
    EXPECT_EQ(g.sealX(), 0);
    EXPECT_EQ(g.sealY(), 0);
}

TEST(PreviewGeometry, hitTestIncludesTheEdgesAndIgnoresPointsOutside) {
    PreviewGeometry g = a4WithSeal(100, 200);
    g.setClientSize(620, 877);  // scale 0.5: the seal covers x 50..125, y 100..137.5
    ASSERT_DOUBLE_EQ(g.scale(), 0.5);
    struct Point {
        int x, y;
        bool hit;
    };
    const Point points[] = {
        {50, 100, true},    // top-left corner
        {125, 137, true},   // bottom-right, inside
        {90, 120, true},    // middle
        {49, 120, false},   // just left
        {126, 120, false},  // just right
        {90, 138, false},   // just below
        {90, 99, false},    // just above
    };
    for (const Point& p : points) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(g.hits(p.x, p.y), p.hit);
    }
}

TEST(PreviewGeometry, dragMovesTheSealByTheDistanceInPageUnits) {
    PreviewGeometry g = a4WithSeal(100, 200);
    g.setClientSize(620, 877);  // scale 0.5
    g.drag(60, 110, 70, 100);
    EXPECT_DOUBLE_EQ(g.sealX(), 120);
    EXPECT_DOUBLE_EQ(g.sealY(), 180);
}

TEST(PreviewGeometry, wheelOverTheSealZoomsWithinItsLimits) {
    struct Case {
        const char* what;
        double zoom;
        int rotation;
        double expected;
    };
    const Case cases[] = {
        // One notch up: + 0.012.
        {"notch up", 0.5, 120, 0.512},
        // One notch down: - 0.012.
        {"notch down", 0.5, -120, 0.488},
        // At the upper limit turning up stays at 1.
        {"at most 1", 1.0, 120, 1.0},
        // At the lower limit turning down stays at 0.01.
        {"at least 0.01", 0.01, -120, 0.01},
        // A large turn down: the absolute value is limited, not negative.
        {"large turn down", 0.02, -1200, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewGeometry g;
        g.setClientSize(1240, 1754);
        g.setPage(1240, 1754);
        g.setSeal(1240, 1754);  // covers the page at every zoom from 0.01 on
        g.setZoom(c.zoom);
        g.placeSeal(0, 0);
        const WheelOutcome outcome = g.wheel(0, 0, c.rotation);
        EXPECT_TRUE(outcome.zoomChanged);
        EXPECT_NEAR(outcome.zoom, c.expected, 1e-12);
        EXPECT_NEAR(g.zoom(), c.expected, 1e-12);
        EXPECT_EQ(outcome.pageStep, 0);
    }
}

TEST(PreviewGeometry, wheelOutsideTheSealStepsPages) {
    PreviewGeometry g = a4WithSeal(100, 200);
    // Turned down (towards the user): the next page, as in every viewer.
    for (const auto& [rotation, step] : {std::pair{-120, 1}, std::pair{0, 0}, std::pair{120, -1}}) {
        SCOPED_TRACE(rotation);
        const WheelOutcome outcome = g.wheel(1000, 1500, rotation);
        EXPECT_FALSE(outcome.zoomChanged);
        EXPECT_EQ(outcome.pageStep, step);
        EXPECT_DOUBLE_EQ(g.zoom(), 0.5);
    }
}

TEST(PreviewGeometry, setZoomKeepsTheLowerLimitOnly) {
    PreviewGeometry g;
    g.setZoom(0.001);
    EXPECT_DOUBLE_EQ(g.zoom(), 0.01);
    g.setZoom(0.37);
    EXPECT_DOUBLE_EQ(g.zoom(), 0.37);
}

}  // namespace

namespace {

// A prepared field on the page picture: the 200 x 60 pt field at 56, 80 on
// a page whose visible area starts at 10, 20 and is 600 x 800 pt, drawn at
// 2 picture pixels per point, for each way the page can be turned.
TEST(FieldArea, aWidgetRectangleLandsWhereThePageShowsIt) {
    const std::array<double, 4> rect{56, 80, 256, 140};
    const std::array<double, 4> box{10, 20, 610, 820};
    const struct {
        int rotation;
        int pictureWidth, pictureHeight;
        PageArea expected;
    } rows[] = {
        {0, 1200, 1600, {92, 1360, 400, 120}},     // from the top: (820 - 140) pt
        {90, 1600, 1200, {120, 92, 120, 400}},     // the page's foot is on the left
        {180, 1200, 1600, {708, 120, 400, 120}},   // upside down
        {270, 1600, 1200, {1360, 708, 120, 400}},  // the page's foot is on the right
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rotation);
        const PageArea area = areaOnPicture(rect, box, row.rotation, row.pictureWidth, row.pictureHeight);
        EXPECT_NEAR(area.x, row.expected.x, 1e-9);
        EXPECT_NEAR(area.y, row.expected.y, 1e-9);
        EXPECT_NEAR(area.width, row.expected.width, 1e-9);
        EXPECT_NEAR(area.height, row.expected.height, 1e-9);
    }
    // Writers may give the corners in either order.
    const PageArea swapped = areaOnPicture({256, 140, 56, 80}, box, 90, 1600, 1200);
    EXPECT_NEAR(swapped.x, 120, 1e-9);
    EXPECT_NEAR(swapped.width, 120, 1e-9);
    EXPECT_NEAR(swapped.height, 400, 1e-9);
    const PageArea none = areaOnPicture(rect, {0, 0, 0, 0}, 0, 1200, 1600);  // no readable page box
    EXPECT_EQ(none.width, 0);
}

TEST(FieldArea, theSealInAChosenFieldFitsItAndStaysThere) {
    PreviewGeometry g;
    g.setClientSize(1240, 1754);
    g.setPage(1240, 1754);
    g.setSeal(600, 230);
    g.placeSeal(100, 100);
    g.setZoom(0.5);
    const PageArea field{116, 1458, 417, 125};
    g.fitSealInto(field);
    EXPECT_NEAR(g.zoom(), 125.0 / 230, 1e-9);  // the height decides
    EXPECT_NEAR(g.sealX(), 116 + (417 - 600 * g.zoom()) / 2, 1e-9);
    EXPECT_NEAR(g.sealY(), 1458, 1e-9);

    g.setSealFixed(true);
    const double x = g.sealX(), y = g.sealY(), zoom = g.zoom();
    g.drag(200, 1500, 400, 300);
    const WheelOutcome onSeal = g.wheel(200, 1500, 120);
    EXPECT_FALSE(onSeal.zoomChanged);
    EXPECT_EQ(onSeal.pageStep, 0);
    EXPECT_EQ(g.wheel(10, 10, -120).pageStep, 1) << "beside the seal the wheel still turns the pages";
    EXPECT_EQ(g.sealX(), x);
    EXPECT_EQ(g.sealY(), y);
    EXPECT_EQ(g.zoom(), zoom);
    g.setSealFixed(false);
    g.drag(200, 1500, 210, 1500);
    EXPECT_NEAR(g.sealX(), x + 10, 1e-9);
}

TEST(FieldArea, aClickHitsTheSmallestOutlineUnderIt) {
    PreviewGeometry g;
    g.setClientSize(620, 877);
    g.setPage(1240, 1754);  // drawn at half size
    g.setOutlines({{100, 100, 400, 200}, {200, 150, 100, 50}, {800, 1500, 200, 100}});
    EXPECT_EQ(g.outlineAt(60, 60), std::optional<std::size_t>(0));
    EXPECT_EQ(g.outlineAt(110, 85), std::optional<std::size_t>(1)) << "inside both: the smaller";
    EXPECT_EQ(g.outlineAt(450, 775), std::optional<std::size_t>(2));
    EXPECT_FALSE(g.outlineAt(45, 60)) << "left of every outline";
    EXPECT_FALSE(g.outlineAt(600, 860));
}

}  // namespace
