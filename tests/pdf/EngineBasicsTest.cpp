// The object text holder, number text in the C locale whatever the process
// locale, and the log lines of a load.

#include "infra/Logger.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <regex>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

// Capacity 8: "<<ab" takes 4 bytes and "cdefg" would make 9, so it is refused with -1 and the text
// stays as it was. ">>" and "xy" then fill exactly 8, after which even one byte is refused.
TEST(PdfObject, AppendRefusesWhatDoesNotFitAndKeepsTheTextTerminated) {
    pdfObject object(8);
    EXPECT_EQ(object.append(std::string_view("<<ab")), 4);
    EXPECT_EQ(object.append(std::string_view("cdefg")), -1);
    EXPECT_EQ(object.text(), "<<ab");
    EXPECT_EQ(object.append(std::string_view(">>")), 2);
    EXPECT_EQ(object.append(std::string_view("xy")), 2);
    EXPECT_EQ(object.length(), 8);
    // The byte just past the capacity still holds the terminator, so the buffer has room for
    // capacity plus one.
    EXPECT_EQ(object.data()[8], '\0');
    EXPECT_EQ(object.append(std::string_view("z")), -1);
    // Before this call the text is "<<ab>>xy". Unless assign clears the old tail, data() would
    // read as "<<>>>>xy".
    EXPECT_TRUE(object.assign("<<>>"));
    EXPECT_EQ(std::string(object.data()), "<<>>");  // the old tail is zeroed
}

// In "/A 1/B 2/A 3" the two "/A" sit at 0 and 8. A start outside the text, past its end or
// negative, falls back to searching from 0.
TEST(PdfObject, FindStartsInsideTheTextOrAtItsStart) {
    pdfObject object(20);
    object.append(std::string_view("/A 1/B 2/A 3"));
    EXPECT_EQ(object.find("/A"), 0);
    EXPECT_EQ(object.find("/A", 1), 8);
    EXPECT_EQ(object.find("/A", 50), 0);   // outside: from the start
    EXPECT_EQ(object.find("/A", -4), 0);
    EXPECT_EQ(object.find("3/"), std::nullopt);
    EXPECT_EQ(object.find("/A 3"), 8);
}

// A C++ locale with "," as decimal separator, as a German desktop has.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Grouping "\3" splits digits in threes, so a stream using this locale would print 1234567 as
    // "1.234.567". The expected "1234567" below shows that the number text ignores the global C++
    // locale.
    std::string do_grouping() const override { return "\3"; }
};

TEST(NumberText, NumbersUseThePointWhateverTheProcessLocaleAndLeaveItAlone) {
    // locale::global returns the previous global locale, which is kept so it can be restored at
    // the end.
    const std::locale savedGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // Copied into a std::string because a later setlocale call may overwrite the buffer the
    // returned pointer refers to.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    // A real German C locale when the system has one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        // The names are tried in turn. If the system accepts none, the C locale stays unchanged
        // and the test still runs under the comma C++ locale.
        if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    const std::string before = std::setlocale(LC_ALL, nullptr);
    {
        // Kept in a block so that the check after the block also covers the destruction of tools.
        pdfTools tools;
        ASSERT_EQ(tools.load(toBytes(sampleDocument()), ""), 0);
        EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);  // never switched
        EXPECT_EQ(fixedText(59.5), "59.500000");
        EXPECT_EQ(fixedText(-1234567.25), "-1234567.250000");
        EXPECT_EQ(intText(1234567), "1234567");
        EXPECT_EQ(paddedText(1234, 10, '0'), "0000001234");
        EXPECT_EQ(paddedText(1234, 7, ' '), "   1234");
        // The width includes the sign, so -12 padded to 5 becomes "-0012". A number wider than the
        // width is not cut, as 123456 shows.
        EXPECT_EQ(paddedText(-12, 5, '0'), "-0012");
        EXPECT_EQ(paddedText(123456, 5, '0'), "123456");
        EXPECT_EQ(tools.getPageCoordinates(3), "0 0 595 842");
    }
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    // Both locales are restored so that later tests in the process start from the state they had.
    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, savedC.c_str());
}

// Each test logs into engine.log in its own temporary directory. log() closes the logger before
// reading the file, and TearDown calls close again.
class LoadLog : public ::testing::Test {
protected:
    void SetUp() override {
        Norvik::Logger::instance().open((dir / "engine.log").string(), false);
        Norvik::Logger::instance().enabled = true;
    }
    void TearDown() override { Norvik::Logger::close(); }
    std::string log() {
        Norvik::Logger::close();
        return vt::readText(dir / "engine.log");
    }
    vt::TempDir dir;
};

TEST_F(LoadLog, LoadWritesItsStepsAndRefusesEncryptedFilesAtErrorLevel) {
    std::string pdf = sampleDocument();
    // 11 is the length of "/Root 1 0 R", so the trailer gains a /Encrypt key while /Root is kept.
    pdf.replace(pdf.find("/Root 1 0 R"), 11, "/Root 1 0 R/Encrypt 12 0 R");
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(pdf), ""), PDFENCRYPTED_ERROR);
    const std::string text = log();
    const std::string xref = std::to_string(startxrefOf(pdf));
    // Each line is looked up anywhere in the log, so their order and any other lines are not
    // checked. The trailer and the table are both read at the startxref offset.
    for (const std::string& line : {
             std::string("DEBUG PdfTools: load \n"),
             std::string("DEBUG PdfTools: copy data to rawPdf struct\n"),
             std::string("DEBUG PdfTools: parse the pdf trailer\n"),
             std::string("DEBUG rawPdf: found first xref table\n"),
             std::string("DEBUG rawPdf: found first xref table offset\n"),
             "DEBUG rawPdf: reading trailer at: " + xref + "\n",
             "DEBUG rawPdf: reading xref table at: " + xref + "\n",
             std::string("DEBUG rawPdf: parsing xref table complete\n"),
             std::string("ERROR PdfTools: pdf is encrypted\n"),
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
}

// Object 33 does not exist in the sample document. The expected lines must match exactly,
// including "object33failed" with no spaces, and a missing /Rotate gives 0 with only a DEBUG line.
TEST_F(LoadLog, QueriesLogTheirFailures) {
    pdfTools tools;
    ASSERT_EQ(tools.load(toBytes(sampleDocument()), ""), 0);
    EXPECT_EQ(tools.getReference(33, "Kids"), PDFPARSE_ERROR);
    EXPECT_EQ(tools.getIntValue(33, "Count"), PDFPARSE_ERROR);
    EXPECT_FALSE(tools.fillRefInArray(33, "/Annots", 12).has_value());
    EXPECT_EQ(tools.getRotation(3), 0);
    const std::string text = log();
    for (const char* line : {
             "ERROR PdfTools: getting object33failed.\n",
             "ERROR PdfTools: getIntValue - object 33 not found \n",
             "ERROR PdfTools: fillRefInArray - object with id 33 not found \n",
             "DEBUG PdfTools: getRotateForPageObject no rotation found\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
}

}  // namespace
