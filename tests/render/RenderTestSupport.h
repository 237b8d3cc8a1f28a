#pragma once
// Shared pieces of the render tests: documents made at test time by
// Ghostscript and qpdf, a private temporary folder that must be empty again
// after every test, and the log opened on a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/TestSupport.h"

namespace veloris::test {

// PostScript for one page of the given size in points with the drawing code.
std::string postScriptPage(double width, double height, const std::string& drawing = {});

// Runs gs's pdfwrite over the PostScript; the document lands in dir/name.
std::filesystem::path makePdf(const TempDir& dir, const std::string& name, const std::string& postscript);

inline constexpr double kA4Width = 595.276;
inline constexpr double kA4Height = 841.89;

// Points TMPDIR at a fresh folder for the test's duration and checks in
// TearDown that the code under test left nothing behind there. Also opens
// the log on a file of its own.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Everything logged so far.
    std::string logText() const;

    TempDir documents;  // inputs and outputs of the test
    TempDir temporary;  // $TMPDIR during the test

private:
    TempDir logFolder;
    std::optional<std::string> savedTmpdir;
};

}  // namespace veloris::test
