// The archival (PDF/A-2b) copy, checked with qpdf, pdfinfo and pdfimages.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <sstream>

#include "render/ArchivalConversion.h"
#include "render/ConversionLibrary.h"
#include "tests/render/RenderTestSupport.h"

namespace veloris::test {
namespace {

namespace fs = std::filesystem;
using Norvik::veloris::convertToArchive;
using Norvik::veloris::convertForSigning;
using Norvik::veloris::SigningInputError;

// A 1200 × 1200 colour gradient drawn 2 inches wide: 600 pixels per inch.
const char* const kDenseImage =
    "/row 3600 string def 0 1 3599 { row exch dup 251 mod put } for\n"
    "gsave 72 500 translate 144 144 scale\n"
    "1200 1200 8 [1200 0 0 -1200 0 1200] { row } false 3 colorimage\n"
    "grestore\n"
    "/Helvetica findfont 20 scalefont setfont 72 400 moveto (Archivkopie) show\n";

// Page number and the horizontal and vertical pixels per inch of one image, taken from one row of
// pdfimages -list.
struct ImageInfo {
    int page = 0;
    int xPpi = 0;
    int yPpi = 0;
};

// Keeps only rows that split into at least 14 whitespace-separated fields with "image" as the
// third, which drops the header, the dashed separator and entries of other types; fields 0, 12 and
// 13 are the page and the two resolutions. A failed run is reported but still parsed.
std::vector<ImageInfo> imagesOf(const fs::path& pdf) {
    const CommandResult list = run({"pdfimages", "-list", pdf.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::vector<ImageInfo> images;
    std::istringstream lines(list.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        if (f.size() < 14 || f[2] != "image") continue;
        images.push_back({std::stoi(f[0]), std::stoi(f[12]), std::stoi(f[13])});
    }
    return images;
}

// Number from pdfinfo's "Pages:" line, or -1 when the output has none, for instance because
// pdfinfo could not read the file.
int pagesOf(const fs::path& pdf) {
    const CommandResult info = run({"pdfinfo", pdf.string()});
    std::smatch m;
    static const std::regex pages(R"(Pages:\s+(\d+))");
    return std::regex_search(info.out, m, pages) ? std::stoi(m[1]) : -1;
}

// "portrait"/"landscape" per page as shown, from pdfinfo's page size and
// rotation (gs may turn the page's content instead of keeping /Rotate).
std::string displayedOrientations(const fs::path& pdf) {
    // -f 1 -l 99 makes pdfinfo print a size and a rot line for each page up to 99; the two lists
    // are paired by position, and the shorter one ends the loop.
    const CommandResult info = run({"pdfinfo", "-f", "1", "-l", "99", pdf.string()});
    static const std::regex size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+))");
    static const std::regex rot(R"(Page\s+\d+ rot:\s+(\d+))");
    std::vector<bool> wide;
    std::vector<int> turns;
    for (std::sregex_iterator m(info.out.begin(), info.out.end(), size), end; m != end; ++m) {
        wide.push_back(std::stod((*m)[1]) > std::stod((*m)[2]));
    }
    for (std::sregex_iterator m(info.out.begin(), info.out.end(), rot), end; m != end; ++m) {
        turns.push_back(std::stoi((*m)[1]));
    }
    std::string result;
    for (std::size_t i = 0; i < wide.size() && i < turns.size(); ++i) {
        // Landscape means exactly one of "wider than tall" and "turned by 90 or 270" holds: A4
        // 595.276 x 841.89 with rot 90 gives false != true, and the same page stored as 841.89 x
        // 595.276 with rot 0 gives true != false, both landscape.
        const bool landscape = wide[i] != (turns[i] % 180 == 90);
        result += (result.empty() ? "" : " ") + std::string(landscape ? "landscape" : "portrait");
    }
    return result;
}

// The document's objects uncompressed, as qpdf (not our code) reads them.
std::string qdfText(const fs::path& pdf, const TempDir& dir) {
    // Writes dir/check.qdf, overwritten by each call, and returns its text for the regex checks.
    const fs::path qdf = dir / "check.qdf";
    const CommandResult r = run({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), qdf.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return readText(qdf);
}

class ArchivalCopy : public RenderTest {
protected:
    fs::path source() {
        // Page 2 is turned by /Rotate 90; the archival copy must keep it so.
        const fs::path plain = makePdf(documents, "plain.pdf",
                                       postScriptPage(kA4Width, kA4Height, kDenseImage) +
                                           postScriptPage(kA4Width, kA4Height, "72 700 moveto (Seite 2) show"));
        // The name holds spaces, parentheses and a %d, so every conversion in these tests runs on
        // a path that must be passed through literally.
        const fs::path rotated = documents / "source (1) %d.pdf";
        const CommandResult q = run({"qpdf", "--rotate=+90:2", plain.string(), rotated.string()});
        EXPECT_EQ(q.exitCode, 0) << q.err;
        return rotated;
    }
};

TEST_F(ArchivalCopy, CopyIsPdfA2bWithSameContentAndImagesAtMostTheResolution) {
    const fs::path input = source();
    const auto before = readBytes(input);
    ASSERT_EQ(displayedOrientations(input), "portrait landscape");
    ASSERT_FALSE(imagesOf(input).empty());
    ASSERT_GT(imagesOf(input).front().xPpi, 500);  // the test image really is dense

    // The 100 passed here is the bound the image loop at the end checks against, so the 600 ppi
    // gradient must come down sixfold.
    const std::string converted = convertToArchive(input.string(), 100);
    ASSERT_FALSE(converted.empty()) << logText();
    const fs::path copy = documents / "copy.pdf";
    // The result lies in the fixture's temporary folder; moving it into documents keeps TearDown's
    // check that this folder ends empty from failing.
    fs::rename(converted, copy);

    EXPECT_EQ(readBytes(input), before) << "the chosen file must stay unchanged";
    EXPECT_NE(logText().find("MESSAGE pdf2pdf returned 0\n"), std::string::npos);

    const CommandResult check = run({"qpdf", "--check", copy.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(pagesOf(copy), 2);

    const std::string objects = qdfText(copy, documents);
    // PDF/A declares itself by an output intent of subtype GTS_PDFA1, used for every PDF/A part,
    // with an embedded profile, and by pdfaid entries in the XMP metadata; the XMP patterns accept
    // attribute form with either quote and element form.
    EXPECT_TRUE(std::regex_search(objects, std::regex(R"(/OutputIntents\s*\[)")));
    EXPECT_TRUE(std::regex_search(objects, std::regex(R"(/S\s*/GTS_PDFA1)")));
    EXPECT_TRUE(std::regex_search(objects, std::regex(R"(/DestOutputProfile\s+\d+ 0 R)")));
    EXPECT_TRUE(std::regex_search(objects, std::regex(R"(pdfaid:part(='2'|="2"|>2<))"))) << "XMP part";
    EXPECT_TRUE(std::regex_search(objects, std::regex(R"(pdfaid:conformance(='B'|="B"|>B<))"))) << "XMP level";
    EXPECT_EQ(displayedOrientations(copy), "portrait landscape") << "page 2 stays turned";

    const auto images = imagesOf(copy);
    ASSERT_FALSE(images.empty());
    // Every image left in the copy is checked, so none may keep the input's 600 ppi.
    for (const ImageInfo& image : images) {
        SCOPED_TRACE(image.page);
        EXPECT_LE(image.xPpi, 101);  // pdfimages rounds
        EXPECT_LE(image.yPpi, 101);
    }
}

TEST_F(ArchivalCopy, SigningInputIsTheConvertedCopyAndTheCopyIsRemoved) {
    const fs::path input = source();
    {
        const auto signing = convertForSigning(input.string(), 180);
        ASSERT_TRUE(signing.ok()) << logText();
        ASSERT_TRUE(signing.converted);
        const fs::path converted = signing.converted->path();
        // Masking with perms::all drops set-id and sticky bits; what remains must be exactly owner
        // read and write, mode 0600, so no other user can read the copy.
        EXPECT_EQ(fs::status(converted).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_NE(readBytes(converted), readBytes(input));
        EXPECT_EQ(pagesOf(converted), 2);
        EXPECT_NE(qdfText(converted, documents).find("/GTS_PDFA1"), std::string::npos);
    }
    // The copy goes with its owner; TearDown checks that no temporary file is left.
}

TEST_F(ArchivalCopy, TemporaryFolderWithPercentSignsIsUsedLiterally) {
    // gs reads "%d" in its output file name as a page-number format.
    const fs::path odd = temporary / "a%db %s";
    fs::create_directory(odd);
    // Only TMPDIR changes, so the temporary file goes into a folder whose name holds %d, %s and a
    // space; parent_path below proves the name was used as written.
    setenv("TMPDIR", odd.c_str(), 1);
    const std::string converted = convertToArchive(source().string(), 150);
    // Set back to the fixture's folder right after the call, before an ASSERT could end the test.
    setenv("TMPDIR", temporary.path().c_str(), 1);
    ASSERT_FALSE(converted.empty()) << logText();
    EXPECT_EQ(fs::path(converted).parent_path(), odd);
    EXPECT_EQ(pagesOf(converted), 2);
    // The odd folder sits inside temporary, which TearDown requires to be empty; it goes last
    // because fs::remove deletes only an empty directory.
    fs::remove(converted);
    fs::remove(odd);
}

TEST_F(ArchivalCopy, FailedConversionGivesNoPathNoFileAndStopsTheSigningInput) {
    writeText(documents / "not.pdf", "%!PS\n/Helvetica findfont 12 scalefont setfont (x) show showpage\n");
    writeText(documents / "broken.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n");
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"missing.pdf", "no such file"},
        {"not.pdf", "PostScript is never handed to gs as a program"},
        {"broken.pdf", "a PDF without pages and cross-reference table"},
    };
    // Each case goes through both entry points, and after each the temporary folder must already
    // be empty, so a failed conversion leaves no partial output.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.why);
        const std::string path = (documents / c.name).string();
        EXPECT_EQ(convertToArchive(path, 180), "");
        const auto signing = convertForSigning(path, 180);
        EXPECT_EQ(signing.error, SigningInputError::conversionFailed);
        EXPECT_FALSE(signing.converted);
        EXPECT_TRUE(fs::is_empty(temporary.path()));
    }
    // At least one pdf2pdf failure must be logged with 2 and no success anywhere; searching
    // without the MESSAGE prefix and newline catches any line reporting 0.
    const std::string log = logText();
    EXPECT_NE(log.find("MESSAGE pdf2pdf returned 2\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("pdf2pdf returned 0"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR velorisPdf: Conversion into the archival format failed for "), std::string::npos);
}

TEST_F(ArchivalCopy, MissingGhostscriptIsAClearError) {
    // source() runs gs and qpdf, so it comes before PATH is redirected; PATH is saved first, as an
    // empty string when unset, to be restored after both calls.
    const fs::path input = source();
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", documents.path().c_str(), 1);  // a folder without gs
    // The library call and convertToArchive both run while gs cannot be found; PATH is restored
    // before any expectation is checked.
    const std::int32_t result = Norvik::veloris::pdf2pdf(input.string(), (documents / "out.pdf").string(),
                                                         "SOFTWARE\\Norvik GmbH\\Veloris PDF", 180, 0, 1, -1);
    const std::string converted = convertToArchive(input.string(), 180);
    setenv("PATH", savedPath.c_str(), 1);

    EXPECT_EQ(result, Norvik::veloris::PDF2PDF_GS_MISSING);
    EXPECT_EQ(converted, "");
    // The logged reason is the system's error text, here the one for a program not found on PATH.
    EXPECT_NE(logText().find("ERROR pdf2pdf: Ghostscript (gs) could not be started: No such file or directory"),
              std::string::npos)
        << logText();
}

TEST_F(ArchivalCopy, UnusableArgumentsAreRefusedBeforeGhostscriptRuns) {
    const std::string input = source().string();
    const std::string out = (documents / "out.pdf").string();
    const struct {
        int resolution, first, last;
    } cases[] = {{0, 1, -1}, {-180, 1, -1}, {180, 0, -1}, {180, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolution << " dpi, pages " << c.first << " to " << c.last);
        EXPECT_EQ(Norvik::veloris::pdf2pdf(input, out, "", c.resolution, 0, c.first, c.last),
                  Norvik::veloris::PDF2PDF_ARGUMENT_ERROR);
    }
    // Refusal happens before any output: out.pdf never appears, although all four calls named it.
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace veloris::test
