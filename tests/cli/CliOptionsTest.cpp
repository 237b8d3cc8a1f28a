// The pure parts of the command-line signer: option parsing, the default
// output name, the PIN file's first line and the window-like seal placement.

#include <gtest/gtest.h>

#include <cstring>

#include "cli/CliOptions.h"
#include "cli/PinFilePrompt.h"
#include "cli/SealPlacement.h"
#include "cli/SignedFileName.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Norvik::veloris::cli;

CliOptions parsed(const std::vector<std::string>& arguments) {
    auto result = parseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << "usage error: " << error->message;
        return {};
    }
    return std::get<CliOptions>(result);
}

TEST(CliOptions, longShortAndAttachedFormsFillTheRecord) {
    const CliOptions o = parsed({"-o", "out.pdf", "--reason=Prüfung (intern)", "-lWien", "--advanced", "--force",
                                 "--seal", "s.xml", "--page", "-1", "--rect", "10,5,40,15", "--convert", "--dpi",
                                 "150", "--module", "/m.so", "--slot", "2", "--ca-file", "ca.pem", "--pin-file",
                                 "pin", "in.pdf"});
    EXPECT_EQ(o.input, "in.pdf");
    EXPECT_EQ(o.output, "out.pdf");
    EXPECT_EQ(o.reason, "Prüfung (intern)");
    EXPECT_EQ(o.location, "Wien");
    EXPECT_TRUE(o.advanced);
    EXPECT_TRUE(o.force);
    EXPECT_EQ(o.seal, "s.xml");
    EXPECT_EQ(o.page, -1);
    ASSERT_TRUE(o.rect);
    EXPECT_EQ(*o.rect, (PercentRect{10, 5, 40, 15}));
    EXPECT_TRUE(o.convert);
    EXPECT_EQ(o.dpi, 150);
    EXPECT_EQ(o.module, "/m.so");
    EXPECT_EQ(o.slot, 2);
    EXPECT_EQ(o.caFile, "ca.pem");
    EXPECT_EQ(o.pinFile, "pin");
}

TEST(CliOptions, defaultsAreQualifiedInvisibleFirstPageFirstSlot) {
    const CliOptions o = parsed({"in.pdf"});
    EXPECT_FALSE(o.advanced);
    EXPECT_FALSE(o.seal);
    EXPECT_EQ(o.page, 1);
    EXPECT_EQ(o.slot, 0);
    EXPECT_FALSE(o.output);
    EXPECT_FALSE(o.force);
}

TEST(CliOptions, doubleDashEndsOptionsSoDocumentsMayStartWithADash) {
    EXPECT_EQ(parsed({"--", "-odd.pdf"}).input, "-odd.pdf");
}

TEST(CliOptions, listHelpAndVersionNeedNoDocument) {
    EXPECT_TRUE(parsed({"--list"}).list);
    EXPECT_TRUE(parsed({"-h"}).help);
    EXPECT_TRUE(parsed({"--version"}).version);
}

TEST(CliOptions, wrongCommandLinesAreUsageErrorsNamingTheProblem) {
    struct Row {
        std::vector<std::string> arguments;
        const char* mentions;
    };
    const Row rows[] = {
        {{}, "no document"},
        {{"a.pdf", "b.pdf"}, "only one document"},
        {{"--bogus", "a.pdf"}, "unknown option --bogus"},
        {{"-x", "a.pdf"}, "unknown option -x"},
        {{"a.pdf", "-o"}, "-o needs a value"},
        {{"--force=yes", "a.pdf"}, "--force takes no value"},
        {{"--seal", "s.png", "--page", "0", "a.pdf"}, "--page"},
        {{"--seal", "s.png", "--page", "-2", "a.pdf"}, "--page"},
        {{"--seal", "s.png", "--page", "3x", "a.pdf"}, "--page"},
        {{"--seal", "s.png", "--rect", "10,5,40", "a.pdf"}, "--rect"},
        {{"--seal", "s.png", "--rect", "40,5,10,15", "a.pdf"}, "--rect"},    // left not left of right
        {{"--seal", "s.png", "--rect", "10,5,40,150", "a.pdf"}, "--rect"},   // beyond the page
        {{"--seal", "s.png", "--rect", "10,5,40,15,", "a.pdf"}, "--rect"},
        {{"--seal", "s.png", "--rect", "1e1,5,nan,15", "a.pdf"}, "--rect"},
        {{"--rect", "10,5,40,15", "a.pdf"}, "--seal"},                        // a rectangle without a seal
        {{"--page", "2", "a.pdf"}, "--seal"},
        {{"--dpi", "150", "a.pdf"}, "--convert"},
        {{"--convert", "--dpi", "5", "a.pdf"}, "--dpi"},
        {{"--slot", "-1", "a.pdf"}, "--slot"},
        {{"--list", "a.pdf"}, "--list takes no document"},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& a : row.arguments) line += a + " ";
        SCOPED_TRACE(line);
        auto result = parseCommandLine(row.arguments);
        ASSERT_TRUE(std::holds_alternative<UsageError>(result));
        EXPECT_NE(std::get<UsageError>(result).message.find(row.mentions), std::string::npos)
            << std::get<UsageError>(result).message;
    }
}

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

TEST(PinFile, firstLineWithoutItsLineEndIsThePin) {
    struct Row {
        std::string content;
        std::optional<std::string> pin;
    };
    const Row rows[] = {
        {"123456\n", "123456"},
        {"123456", "123456"},                 // no line end at all
        {"123456\r\nsecond line\n", "123456"},
        {"12 34\n", "12 34"},                 // blanks belong to the PIN
        {"\n123456\n", std::nullopt},         // an empty first line is no PIN
        {"", std::nullopt},
        {std::string(Norvik::SecurePin::kCapacity + 1, '1') + "\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content.substr(0, 20));
        const auto pin = pinFromFirstLine(reinterpret_cast<const unsigned char*>(row.content.data()), row.content.size());
        ASSERT_EQ(pin.has_value(), row.pin.has_value());
        if (pin) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(pin->data()), pin->size()), *row.pin);
        }
    }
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
