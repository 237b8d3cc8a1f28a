// veloris-sign on an input of several megabytes: it is read, written and
// digested in many pieces at once, and the signed file must still start with
// the unchanged input and be accepted by pdfsig, `openssl cms -verify` and
// qpdf, invisible and with a seal.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "tests/cli/CliTestSupport.h"

namespace {

namespace fs = std::filesystem;
using veloris::test::CommandResult;
using veloris::test::haveTool;
using veloris::test::readText;
using veloris::test::sourceDir;
using veloris::test::TempDir;
using veloris::test::writeText;
using namespace veloris::test::cli;

// One page showing an uncompressed 1000 x 1000 RGB image of noise (3 MB).
std::string largeImageDocument() {
    // The pixel buffer holds 3 * 1000 * 1000 = 3,000,000 bytes, one byte per colour component at 8
    // bits per component, so the input is several megabytes.
    std::string pixels(std::size_t{3} * 1000 * 1000, '\0');
    // A fixed seed makes the noise, and so the input file, the same on every run; each byte keeps
    // only the low 8 bits of a generator output.
    std::mt19937 random(7);
    for (char& c : pixels) c = static_cast<char>(random());
    // The cm operator scales the unit image to 595 x 595 points and moves it up 123 points, so it
    // fits inside the 595 x 842 MediaBox.
    const std::string content = "q 595 0 0 595 0 123 cm /Im0 Do Q\n";
    // Object i of this vector is written as object number i + 1, so the references 2 0 R to 5 0 R
    // in the dictionaries must stay in step with this order.
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</XObject<</Im0 5 0 R>>>>/Contents 4 0 R>>",
        "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "endstream",
        "<</Type/XObject/Subtype/Image/Width 1000/Height 1000/ColorSpace/DeviceRGB/BitsPerComponent 8/Length " +
            std::to_string(pixels.size()) + ">>\nstream\n" + pixels + "\nendstream",
    };
    // The second line is a comment of bytes above 127, written as escapes.
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object header is appended, because each xref entry must
        // point at the "N 0 obj" line itself.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The xref table has one more entry than there are objects: entry 0 is the free head of the
    // list, so /Size is 6 here.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[24];
        // Each xref entry must be exactly 20 bytes (10 digits, space, 5 digits, space, n, space,
        // newline), so 24 bytes leave room for the terminating NUL.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(LargeInputSigning, signedFileStartsWithTheInputAndIsValidForEveryTool) {
    // The test fails at once if any of the three checking tools is missing, and no signing is
    // attempted.
    for (const char* tool : {"pdfsig", "qpdf", "openssl"}) ASSERT_TRUE(haveTool(tool)) << tool;
    const DemoCard card;
    ASSERT_TRUE(card.error().empty()) << card.error();
    TempDir work;
    const std::string input = largeImageDocument();
    writeText(work / "large.pdf", input);
    struct Row {
        const char* name;
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"invisible", {}},
        {"seal", {"--seal", (sourceDir() / "examples" / "seal-background.png").string(), "--page", "-1", "--rect",
                  "60,5,95,15"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path output = work / (std::string(row.name) + ".pdf");
        std::vector<std::string> arguments = row.options;
        // The output option and the input path are appended after the row's options, so the input
        // path is always the last argument.
        arguments.insert(arguments.end(), {"-o", output.string(), (work / "large.pdf").string()});
        const CommandResult result = runSigner(card, withCard(card, arguments));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string signedFile = readText(output);
        // Only the first input.size() bytes of the signed file are compared, so the signature must
        // have been appended after the input and must not have rewritten it.
        EXPECT_EQ(signedFile.compare(0, input.size(), input), 0);
        const Verdict v = verifySignedFile(output, card.caFile());
        EXPECT_EQ(v.signatures, 1) << v.details;
        EXPECT_EQ(v.pdfsigValid, 1) << v.details;
        EXPECT_EQ(v.opensslVerified, 1) << v.details;
        EXPECT_TRUE(v.coversAllButContents) << v.details;
        EXPECT_TRUE(v.qpdfClean) << v.details;
    }
    // Only the input and the two outputs may remain, so a leftover staging file makes the listing
    // differ.
    std::vector<std::string> expected{"invisible.pdf", "large.pdf", "seal.pdf"};
    EXPECT_EQ(folderEntries(work.path()), expected);  // no temporary file left
}

}  // namespace
