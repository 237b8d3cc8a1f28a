// Files written by qpdf from the sample document, in every layout people
// sign: rewritten classic, object streams, linearized, QDF, encrypted. The
// page lookups are checked against qpdf's own page list.

#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

// Runs of white space become one space, then one leading or trailing space is dropped: " 0  0\n595
// 842 " becomes " 0 0 595 842 " and then "0 0 595 842".
std::string collapsed(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex(R"(\s+)"), " "), std::regex(R"(^ | $)"), "");
}

class QpdfLayout : public ::testing::TestWithParam<QpdfLayoutOption> {
protected:
    // Each parameter's qpdf options rewrite the sample document into layout.pdf, whose bytes the
    // tests load. Skipping in SetUp also skips the test body.
    void SetUp() override {
        if (!vt::haveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
        vt::writeText(dir / "in.pdf", sampleDocument());
        std::vector<std::string> argv = {"qpdf"};
        argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
        argv.push_back((dir / "in.pdf").string());
        argv.push_back(file.string());
        ASSERT_EQ(vt::run(argv).exitCode, 0);
        bytes = vt::readBytes(file);
    }

    vt::TempDir dir;
    // Initialized from `dir`, so `dir` must stay declared first and be constructed before it.
    std::filesystem::path file = dir / "layout.pdf";
    std::vector<std::uint8_t> bytes;
};

TEST_P(QpdfLayout, LoadsAndFindsEveryPageAsQpdfListsThem) {
    // qpdf's own list maps each page index to its object number and serves as the reference
    // answer.
    const std::map<int, int> pages = qpdfPages(file);
    ASSERT_EQ(pages.size(), 3u);
    pdfTools tools;
    ASSERT_EQ(tools.load(bytes, ""), 0);
    const int root = tools.document()->raw->rootNum;
    for (const auto& [index, object] : pages) {
        SCOPED_TRACE(index);
        EXPECT_EQ(tools.findPage(root, index, 0), object);
    }
    // Index -1 means the last page; index 4 is past the three pages and must give PDFPAGE_ERROR;
    // findAPage must give page 1.
    EXPECT_EQ(tools.findPage(root, -1, 0), pages.at(3));
    EXPECT_EQ(tools.findPage(root, 4, 0), PDFPAGE_ERROR);
    EXPECT_EQ(tools.findAPage(), pages.at(1));

    // Inherited (or, after linearization, pushed-down indirect) media box.
    auto box = tools.getPageCoordinates(pages.at(1));
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(collapsed(*box), "0 0 595 842");
    EXPECT_EQ(collapsed(*tools.getPageCoordinates(pages.at(2))), "0 0 612 792");
    EXPECT_EQ(tools.getRotation(pages.at(2)), 90);
    EXPECT_EQ(tools.getRotation(pages.at(1)), 0);
    EXPECT_EQ(*tools.getStrParam(pages.at(1), "Type"), "Page");

    // Page 3 carries one annotation, of subtype Text, in every layout.
    auto annots = tools.getReferences(pages.at(3), "/Annots");
    ASSERT_TRUE(annots.has_value());
    ASSERT_EQ(annots->size(), 1u);
    EXPECT_EQ(*tools.getStrParam(annots->front(), "Subtype"), "Text");
}

TEST_P(QpdfLayout, TruncatedAndDamagedCopiesFailCleanly) {
    // Every cut that loses the final startxref is refused; damaged copies may
    // load or not, but no query may read outside the data (ASan build).
    for (std::size_t cut = 0; cut + 40 < bytes.size(); cut += std::max<std::size_t>(1, bytes.size() / 97)) {
        SCOPED_TRACE(cut);
        pdfTools tools;
        // The cut is cast to a signed type for the iterator arithmetic.
        EXPECT_LT(tools.load(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), ""), 0);
    }
    // A fixed seed makes the 60 rounds of 12 overwritten bytes the same on every run.
    std::mt19937 random(20261216);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> damaged = bytes;
        for (int i = 0; i < 12; ++i) {
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        }
        pdfTools tools;
        // Only copies that load are queried; the results are ignored, because the check is that no
        // query reads outside the data.
        if (tools.load(std::move(damaged), "") != 0) continue;
        const int root = tools.document()->raw->rootNum;
        const int last = tools.findPage(root, -1, 0);
        tools.getPageCoordinates(last);
        tools.getRotation(last);
        tools.fillRefInArray(last, "/Annots", 99);
        tools.findAPage();
    }
}

// One instance per entry of qpdfLayouts, named by its name field.
INSTANTIATE_TEST_SUITE_P(Qpdf, QpdfLayout, ::testing::ValuesIn(qpdfLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two qpdf encryptions: passwords "user"/"owner" with 128-bit keys and AES, and an empty user
// password with 256-bit keys. Both must be refused with PDFENCRYPTED_ERROR, even when no password
// is needed to open the file.
TEST(QpdfEncrypted, EncryptedFilesAreRefused) {
    if (!vt::haveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    vt::TempDir dir;
    vt::writeText(dir / "in.pdf", sampleDocument());
    for (const std::vector<std::string>& encryption :
         {std::vector<std::string>{"user", "owner", "128", "--use-aes=y"}, std::vector<std::string>{"", "owner", "256"}}) {
        SCOPED_TRACE(encryption[2]);
        std::vector<std::string> argv = {"qpdf", "--encrypt"};
        argv.insert(argv.end(), encryption.begin(), encryption.end());
        // "--" ends qpdf's encryption options before the input and output paths.
        argv.insert(argv.end(), {"--", (dir / "in.pdf").string(), (dir / "enc.pdf").string()});
        ASSERT_EQ(vt::run(argv).exitCode, 0);
        pdfTools tools;
        EXPECT_EQ(tools.load(vt::readBytes(dir / "enc.pdf"), ""), PDFENCRYPTED_ERROR);
    }
}

}  // namespace
