/*
 * Builds test PDFs by running PostScript through gs's pdfwrite device, and implements the shared
 * render fixture. SetUp points TMPDIR at the test's own folder, opens the log and initialises the
 * conversion library's globals. TearDown undoes these in reverse order, then fails the test if the
 * temporary folder is not empty.
 */
#include "tests/render/RenderTestSupport.h"

#include <cstdlib>

#include "infra/Logger.h"
#include "render/ConversionLibrary.h"

namespace veloris::test {

namespace fs = std::filesystem;

// std::to_string prints six decimals, e.g. 595.276000, which PostScript reads as the same number;
// each result ends with showpage, so concatenated results form a multi-page program.
std::string postScriptPage(double width, double height, const std::string& drawing) {
    return "<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) + "] >> setpagedevice\n" +
           drawing + "\nshowpage\n";
}

fs::path makePdf(const TempDir& dir, const std::string& name, const std::string& postscript) {
    const fs::path source = dir / (name + ".ps");
    const fs::path pdf = dir / name;
    writeText(source, "%!PS\n" + postscript);
    const CommandResult made = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                    "-sOutputFile=" + pdf.string(), source.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err << made.out;
    return pdf;
}

// The log lives in its own folder rather than in temporary, so the open log file never counts as a
// leftover in TearDown.
void RenderTest::SetUp() {
    if (const char* old = std::getenv("TMPDIR")) savedTmpdir = old;
    setenv("TMPDIR", temporary.path().c_str(), 1);
    Norvik::Logger::instance().open((logFolder / "render.log").string(), false);
    Norvik::Logger::instance().enabled = true;
    Norvik::veloris::pdf2pdf_initGlobals();
}

void RenderTest::TearDown() {
    Norvik::veloris::pdf2pdf_destroyGlobals();
    Norvik::Logger::close();
    if (savedTmpdir) setenv("TMPDIR", savedTmpdir->c_str(), 1);
    else unsetenv("TMPDIR");

    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(temporary.path())) leftovers.push_back(entry.path().string());
    EXPECT_TRUE(leftovers.empty()) << "temporary files left behind: " << testing::PrintToString(leftovers);
}

std::string RenderTest::logText() const { return readText(logFolder / "render.log"); }

}  // namespace veloris::test
