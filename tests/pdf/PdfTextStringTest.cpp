// Signature texts as PDF text strings: the bytes written, and what a reader
// (qpdf) decodes from a real signature dictionary.

#include "pdf/syntax/PdfTextString.h"
#include "pdf/syntax/PdfValue.h"
#include "pdf/update/SigImageObject.h"
#include "pdf/SigningFacade.h"
#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

// Each case pairs UTF-8 input with the exact bytes between the parentheses of a literal string.
// PDFDocEncoding is used when every character has a byte there; otherwise the text becomes
// UTF-16BE with a byte-order mark, and escaping is applied to the encoded bytes.
TEST(PdfTextString, WritesEachTextInTheSmallestFormThatReadsBackExactly) {
    struct Case {
        const char* why;
        std::string utf8;
        std::string written;
    };
    // In the UTF-16 case, the parenthesis byte of "(" is still escaped, because an unescaped one
    // would unbalance the literal.
    const std::vector<Case> cases = {
        {"plain ASCII stays", "Freigabe 2024", "Freigabe 2024"},
        {"delimiters and backslash escaped", "a(b)c\\d", "a\\(b\\)c\\\\d"},
        {"a carriage return would read as a line feed", "a\rb\nc", "a\\rb\nc"},
        {"Latin-1 letters are PDFDocEncoding bytes", "Prüfung Straße", "Pr\xFC" "fung Stra\xDF" "e"},
        {"the euro sign has its own PDFDocEncoding byte", "5 €", "5 \xA0"},
        {"other scripts become UTF-16BE with BOM", "Ω(", std::string("\xFE\xFF\x03\xA9\x00\\(", 7)},
        {"characters beyond the BMP become surrogate pairs", "😀",
         std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
        {"broken UTF-8 is one U+FFFD per byte", "a\xC3", std::string("\xFE\xFF\x00" "a\xFF\xFD", 6)},
        {"PDFDoc bytes that look like a BOM are written as UTF-16", "þÿ",
         std::string("\xFE\xFF\x00\xFE\x00\xFF", 6)},
        {"and so are those that look like a UTF-8 mark", "ï»¿",
         std::string("\xFE\xFF\x00\xEF\x00\xBB\x00\xBF", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(pdfLiteralText(c.utf8), c.written);
    }
    // needsUnicode is false for text that PDFDocEncoding can hold, and true once a single
    // character has no byte there.
    EXPECT_FALSE(needsUnicode("Müller"));
    EXPECT_TRUE(needsUnicode("Łódź ☃"));
}

// Field names come as PDFDocEncoding, UTF-16BE or UTF-8 text strings; what
// cannot be a character becomes U+FFFD instead of reaching the caller.
TEST(PdfTextString, ReadsTextStringsOfEveryEncodingAsUtf8) {
    const struct {
        const char* why;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"ASCII", "Unterschrift", "Unterschrift"},
        {"PDFDocEncoding letters and specials", "Gepr\xFC" "ft \x80 \xA0 \x18", "Geprüft • € ˘"},
        {"an undefined PDFDocEncoding byte", "a\x9F", "a\xEF\xBF\xBD"},
        {"a control byte without a character", "a\x01\x7F", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"PDFDocEncoding dashes", "5 \x85 \x84", "5 – —"},
        {"UTF-16BE with a surrogate pair", std::string("\xFE\xFF\x03\xA9\xD8\x3D\xDE\x00", 8), "Ω😀"},
        {"a lone surrogate", std::string("\xFE\xFF\xD8\x3D\x00" "a", 6), "\xEF\xBF\xBD" "a"},
        {"half a code unit at the end", std::string("\xFE\xFF\x00" "a\x00", 5), "a\xEF\xBF\xBD"},
        {"UTF-8 with its mark, a broken byte replaced", "\xEF\xBB\xBFZ\xC3\xBC\xC3", "Zü\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(utf8FromPdfText(c.bytes), c.utf8);
    }
    // Whatever a text is written as, it reads back as itself.
    for (const std::string text : {"Prüfung (intern)", "Łódź ☃", "Zeugin Ω", "ï»¿x", "5 € – „Zitat“"})
        EXPECT_EQ(utf8FromPdfText(literalStringBytes("(" + pdfLiteralText(text) + ")")), text);
}

// qpdf decodes text strings in its JSON output ("u:" + UTF-8).
TEST(PdfTextString, QpdfReadsTheSignatureTextsBackExactly) {
    // The test is skipped, not failed, where qpdf is not installed.
    if (!vt::haveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const std::string input = sampleDocument();
    // The inputs carry backslashes and parentheses to exercise escaping, and mix characters that
    // need UTF-16 with ones PDFDocEncoding holds.
    const std::string reason = "Prüfung (intern) \\ ok";
    const std::string location = "Zürich ☃ (Büro)";
    const std::string signer = "Zoë Ŝmith € \\)";
    const std::string description = "Vertrag (\xE2\x84\x96 7)";  // "Vertrag (№ 7)"
    pdfTools tools;
    // load and createSigUpdate return 0 on success; the update holds only the appended bytes, so
    // the input is prepended below.
    ASSERT_EQ(tools.load(toBytes(input), ""), 0);
    ASSERT_EQ(tools.createSigUpdate(SignatureParameters(signer, location, reason, description), true,
                                    vlpdf::SigImageObject::defaultInstance()),
              0);
    vt::TempDir dir;
    // The signed file is the unchanged input with the incremental update appended behind it.
    vt::writeText(dir / "out.pdf", input + std::string(tools.document()->upd->bytes()));
    const vt::CommandResult json = vt::run({"qpdf", "--json=2", "--json-key=qpdf", (dir / "out.pdf").string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // qpdf's JSON output escapes each backslash, so the expected text doubles them; no other
    // character in these inputs needs JSON escaping.
    auto jsonText = [](const std::string& s) {
        std::string out;
        for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    };
    EXPECT_NE(json.out.find("\"/Reason\": \"u:" + jsonText(reason) + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"/Location\": \"u:" + jsonText(location) + "\""), std::string::npos);
    EXPECT_NE(json.out.find("\"/Name\": \"u:" + jsonText(signer) + "\""), std::string::npos);
    // The field name is expected to embed the description verbatim, with its non-ASCII character
    // as UTF-8.
    EXPECT_NE(json.out.find("\"/T\": \"u:Qualifizierte Norvik Signatur - " + description + " (11)\""),
              std::string::npos);
}

}  // namespace
