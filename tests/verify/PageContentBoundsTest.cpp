// Where a page draws, as the warning about annotations over signed content
// reads it: one page with one content stream per row, and two places an
// annotation could go (over the text line at the top, in the lower half).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "pdf/document/DocumentSource.h"
#include "pdf/document/rawPdf.h"
#include "tests/verify/DocumentFixtures.h"
#include "verify/PageContentBounds.h"

namespace {

using namespace veloris::test;
namespace verify = Norvik::veloris::verify;

constexpr verify::Box kTopLine{60, 705, 200, 740};
constexpr verify::Box kLowerHalf{300, 300, 440, 335};

struct Row {
    const char* what;
    const char* content;
    bool top;
    bool lower;
};

const Row kRows[] = {
    {"a text line at the top", "BT /F1 12 Tf 72 720 Td (Vertrag) Tj ET", true, false},
    {"a text line placed by Tm, then the next line", "BT /F1 12 Tf 1 0 0 1 300 330 Tm (Betrag) Tj 14 TL T* (netto) Tj ET",
     false, true},
    {"a filled rectangle moved by cm", "q 1 0 0 1 300 300 cm 0 0 100 20 re f Q", false, true},
    {"a rectangle that only clips", "0 0 595 842 re W n", false, false},
    {"an image over the whole page", "q 595 0 0 842 0 0 cm /Im1 Do Q", true, true},
    {"a form XObject of the page's size", "/Fm1 Do", true, true},
    {"nothing", "", false, false},
    // Content this reader cannot follow counts as drawn everywhere.
    {"an unclosed string", "BT /F1 12 Tf 72 720 Td (Vertrag", true, true},
};

TEST(PageContentBounds, WhatAPageDrawsIsWhereAnAnnotationCoversIt) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        const std::string pdf =
            tinyPdf("", {streamObject("", row.content), streamObject("/Type/XObject/Subtype/Form/BBox[0 0 595 842]", "0 g")},
                    "/Contents 4 0 R/Resources<</XObject<</Fm1 5 0 R>>>>");
        auto source = std::make_shared<Norvik::veloris::MemorySource>(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
        Norvik::veloris::rawPdf model(source);
        ASSERT_EQ(model.parse(), 0);
        const std::vector<verify::Box> boxes = verify::drawnBoxes(model, 3);
        const auto covered = [&](const verify::Box& area) {
            return std::ranges::any_of(boxes, [&](const verify::Box& box) { return verify::overlaps(box, area); });
        };
        EXPECT_EQ(covered(kTopLine), row.top);
        EXPECT_EQ(covered(kLowerHalf), row.lower);
    }
}

}  // namespace
