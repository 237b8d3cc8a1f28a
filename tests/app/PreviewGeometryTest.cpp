// The preview's arithmetic without a display: fitting the page, keeping the
// seal on the page, the hit test, the wheel's zoom limits and page steps,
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
    int cw, ch, pw, ph;
    double expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.what; }

class FitScaleTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitScaleTest, fitsThePageWithoutEnlargingIt) {
    const FitCase& c = GetParam();
    EXPECT_DOUBLE_EQ(fitScale(c.cw, c.ch, c.pw, c.ph), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, FitScaleTest, ::testing::Values(
    // A4 at 150 dpi in 500 × 600: overflows 740 and 1154, the height decides.
    FitCase{"a4 in a small window", 500, 600, 1240, 1754, 600.0 / 1754},
    // Both overflow, the width by more: the width decides.
    FitCase{"wide page", 500, 600, 2000, 700, 500.0 / 2000},
    // Only the width overflows.
    FitCase{"width only", 500, 2000, 1240, 1754, 500.0 / 1240},
    // Only the height overflows.
    FitCase{"height only", 1300, 600, 1240, 1754, 600.0 / 1754},
    // A smaller page is never enlarged.
    FitCase{"small page", 1300, 2000, 1240, 1754, 1.0},
    // Equal sizes fit exactly.
    FitCase{"exact fit", 1240, 1754, 1240, 1754, 1.0},
    // Overflow ties go to the height: 1100 - 1000 == 1200 - 1100.
    FitCase{"equal overflow", 1000, 1100, 1100, 1200, 1100.0 / 1200},
    // A window not laid out yet leaves the page at its size.
    FitCase{"no client area", 0, 0, 1240, 1754, 1.0}),
    caseName<FitCase>);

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

TEST(PreviewGeometry, theCorrectionAtTheRightEdgeFollowsTheScaleAndThePercentagesFollowIt) {
    PreviewGeometry g = a4WithSeal(5000, 0);
    g.setClientSize(500, 600);  // scale 600 / 1754
    const double scale = g.scale();
    const ClientRect drawn = g.keepSealOnPage();
    const int pageOnScreen = static_cast<int>(1240 * scale);
    EXPECT_EQ(drawn.x + drawn.width, pageOnScreen) << "flush with the page's right edge on screen";
    EXPECT_DOUBLE_EQ(g.sealX(), (pageOnScreen - static_cast<int>(150 * scale)) / scale);
    EXPECT_LE(g.sealRightPercent(), 100.0 + 100.0 / 1240) << "the seal ends at the page's edge";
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
    for (const auto& [rotation, step] : {std::pair{120, 1}, std::pair{0, 1}, std::pair{-120, -1}}) {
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
    EXPECT_EQ(g.wheel(10, 10, -120).pageStep, -1) << "beside the seal the wheel still turns the pages";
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
