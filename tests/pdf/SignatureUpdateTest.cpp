// The signature update byte for byte on small hand-written files: object
// order and numbering, the texts of every object, the AcroForm variants, the
// placeholders and the /ByteRange, and the failures that stop the update.

#include "pdf/update/ByteRangeDigest.h"
#include "pdf/update/DSBlankObj.h"
#include "pdf/update/SigImageObject.h"
#include "pdf/SigningFacade.h"
#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/SigningTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

constexpr std::time_t fixedTime = 1700000000;  // 2023-11-14 22:13:20 UTC
// The /M entry an update carries while the signing clock returns fixedTime; the expected texts
// below splice it in so whole outputs can be compared.
const std::string fixedTimeText = "/M(D:20231114221320Z)";

// Left-pads the decimal digits of value with fill up to width characters, and keeps longer numbers
// whole: pad(42, 10) gives "0000000042", pad(12345, 3) gives "12345".
std::string pad(long long value, int width, char fill = '0') {
    std::string digits = std::to_string(value);
    // Clamping at zero keeps a negative difference from turning into a huge size_t repeat count.
    return std::string(static_cast<std::size_t>(std::max<int>(0, width - static_cast<int>(digits.size()))), fill) +
           digits;
}

// /Size 20, no AcroForm, the first page is object 3.
std::string sizeTwentyFile(const std::string& catalogExtra = "", const std::string& pageExtra = "",
                           std::vector<FixtureObject> more = {}) {
    // /Length is computed from this text, so the stream object stays consistent if the content
    // changes.
    const std::string content = "BT /F1 24 Tf 72 720 Td (Vertrag) Tj ET";
    std::vector<FixtureObject> objects = {
        {1, "<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"},
        {3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R" + pageExtra + ">>"},
        {4, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
    };
    // Extra objects follow the four base ones, but /Size stays 20 whatever is passed, which is why
    // every expectation numbers the new objects from 20.
    objects.insert(objects.end(), more.begin(), more.end());
    return classicPdf(objects, 20, "/Root 1 0 R");
}

// One update run: the createSigUpdate status, the input (so tests can cut it off), input plus
// update bytes, and the two placeholder offsets, which stay -1 when no update object was made.
struct Update {
    int status = 0;
    std::string input;
    std::string output;
    std::int32_t contentsPos = -1;
    std::int32_t byteRangePos = -1;
};

Update runUpdate(const std::string& input, const SignatureParameters& parameters, bool qualified,
                 const vlpdf::SigImageObject& appearance) {
    pdfTools tools;
    // Pinning the clock makes the signature's /M equal fixedTimeText, so outputs are reproducible
    // byte for byte.
    tools.signingClock = [] { return fixedTime; };
    Update update;
    update.input = input;
    EXPECT_EQ(tools.load(toBytes(input), ""), 0);
    update.status = tools.createSigUpdate(parameters, qualified, appearance);
    // Output and offsets are taken only when an update object exists; otherwise output stays empty
    // and both offsets keep -1.
    if (tools.document()->upd) {
        // The update bytes are appended to the unchanged input as an incremental section, so the
        // reported positions are offsets into this whole output.
        update.output = input + std::string(tools.document()->upd->bytes());
        update.contentsPos = tools.document()->upd->contentsPos;
        update.byteRangePos = tools.document()->upd->byteRangePos;
    }
    return update;
}

// A visible appearance with a real seal picture (60 x 20 pixels, made by
// Ghostscript) at the given corners.
vlpdf::SigImageObject visibleAppearance(double x1, double y1, double x2, double y2, int page = 1,
                                        int absolute = 0) {
    // The picture is always 60 by 20 pixels, so /Width and /Height in the image object are known.
    // Corners are percentages of the page unless absolute is set.
    return testAppearance(page, x1, y1, x2, y2, absolute, 60, 20);
}

TEST(SignatureUpdate, InvisibleUpdateOnASizeTwentyFileIsExactlyTheDocumentedObjects) {
    const std::string input = sizeTwentyFile();
    const Update update = runUpdate(input, SignatureParameters("Erika Mustermann", "", "Freigabe", ""), false,
                                    vlpdf::SigImageObject::defaultInstance());
    ASSERT_EQ(update.status, 0);

    // Built here from the documented texts, offsets counted as we go.
    std::string expected = input;
    // Start offset of each appended object in add order: 0 blank form 20, 1 signature 21, 2 widget
    // 22, 3 page 3, 4 AcroForm 23, 5 catalog 1. The xref below picks from these indices.
    std::vector<long long> offsets;
    auto add = [&](const std::string& text) {
        offsets.push_back(static_cast<long long>(expected.size()));
        expected += text;
    };
    // Object 20 is the blank form that the invisible widget uses as its normal appearance (/AP /N
    // 20 0 R).
    add(vlpdf::DSBlankObj(20).toString());
    const long long sigStart = static_cast<long long>(expected.size());
    std::string sig = "21 0 obj\n<</Type/Sig/Filter/Adobe.PPKMS/SubFilter/ETSI.CAdES.detached/R 119" + fixedTimeText +
                      "/Name(Erika Mustermann)/Reason(Freigabe)/ByteRange[";
    // byteRangePos is the offset of the first character after "[", where the four numbers begin.
    const long long byteRangePos = sigStart + static_cast<long long>(sig.size());
    // These four zero fields take 31 characters (1+1+10+1+10+1+7). That is the exact width
    // replaced after the file length is known.
    sig += "0 0000000000 0000000000 0000000]/Contents<";
    // Minus one because sig already ends with "<": contentsPos is the offset of the "<" itself,
    // not of the first hex digit.
    const long long contentsPos = sigStart + static_cast<long long>(sig.size()) - 1;
    // 15360 hex zeros plus "<" and ">" make the 15362-byte span that the byte range leaves out.
    sig += std::string(15360, '0') + "> >>\r\nendobj\r\n";
    add(sig);
    // The two spaces in /T surround the empty description, followed by the signature object
    // number. The widget's /P points at page 3 and /V at signature 21.
    add("22 0 obj\n<</Rect[0.0 0.0 0.0 0.0]/Subtype/Widget/F 4/FT/Sig/P 3 0 R/T(Norvik Signatur -  (21))"
        "/V 21 0 R/AP<</N 20 0 R>>>>\r\nendobj\r\n");
    // The page is rewritten with the new /Annots entry first and all its old keys after it.
    add("3 0 obj\n<</Annots [22 0 R]/Type/Page/Parent 2 0 R/Contents 4 0 R>>\nendobj\r\n");
    add("23 0 obj\n<</Fields[22 0 R]/SigFlags 3>>\r\nendobj\r\n");
    add("1 0 obj\n<</AcroForm 23 0 R/Type/Catalog/Pages 2 0 R>>\nendobj\r\n");
    const long long xref = static_cast<long long>(expected.size());
    // Three xref subsections in this order: page 3 (offsets[3]), catalog 1 (offsets[5]), then
    // objects 20 to 23. /Size rises to 24 and /Prev points at the input's startxref.
    expected += "xref\r\n3 1\r\n" + pad(offsets[3], 10) + " 00000 n\r\n1 1\r\n" + pad(offsets[5], 10) +
                " 00000 n\r\n20 4\r\n" + pad(offsets[0], 10) + " 00000 n\r\n" + pad(offsets[1], 10) +
                " 00000 n\r\n" + pad(offsets[2], 10) + " 00000 n\r\n" + pad(offsets[4], 10) +
                " 00000 n\r\ntrailer\r\n<</Size 24/Root 1 0 R/Prev " + std::to_string(startxrefOf(input)) +
                ">>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF\r\n";
    const long long end = static_cast<long long>(expected.size());
    // The byte range is filled last because it needs the final length. The fields are [0,
    // contentsPos] and [contentsPos+15362, rest], each space-padded to its field width so no
    // offset moves. With contentsPos 1000 and end 17000 they read 0, 1000, 16362, 638.
    expected.replace(static_cast<std::size_t>(byteRangePos), 31,
                     "0 " + pad(contentsPos, 10, ' ') + " " + pad(contentsPos + 15362, 10, ' ') + " " +
                         pad(end - contentsPos - 15362, 7, ' '));

    EXPECT_EQ(update.output, expected);
    EXPECT_EQ(update.contentsPos, contentsPos);
    EXPECT_EQ(update.byteRangePos, byteRangePos);
}

// Golden: a request that leaves the placeholder alone (no timestamp server)
// gives, through the whole preparation, exactly the update documented above
// with its 15 362-byte /Contents; a grown one changes the placeholder and
// the numbers that depend on it, nothing else.
TEST(SignatureUpdate, PreparationWithTheUsualPlaceholderIsByteForByteTheDocumentedUpdate) {
    const std::string input = sizeTwentyFile();
    const SignatureParameters parameters("Erika Mustermann", "", "Freigabe", "");
    // The createSigUpdate run is the reference that the full preparation path must reproduce.
    const Update documented = runUpdate(input, parameters, false, vlpdf::SigImageObject::defaultInstance());
    ASSERT_EQ(documented.status, 0);

    // Runs the whole preparation with the given placeholder span on a fresh tool set and the same
    // pinned clock.
    const auto prepare = [&](std::int32_t contentsSpan) {
        pdfTools tools;
        tools.signingClock = [] { return fixedTime; };
        EXPECT_EQ(tools.load(toBytes(input), ""), 0);
        SigningRequest request{1, 2, false};
        request.contentsSpan = contentsSpan;
        PreparationResult result;
        EXPECT_EQ(tools.MobSig_getHash(parameters, request, result, vlpdf::SigImageObject::defaultInstance()), 0);
        return result;
    };
    // The default span is the same 15362 bytes as the direct update, so file image and offset must
    // equal the reference exactly.
    const PreparationResult usual = prepare(kDefaultContentsSpan);
    EXPECT_EQ(std::string(usual.fileImage.begin(), usual.fileImage.end()), documented.output);
    EXPECT_EQ(usual.contentsOffset, documented.contentsPos);
    EXPECT_EQ(usual.contentsSpan, 15362);

    // 100 more hex digits leave every byte before the /ByteRange numbers unchanged, make the file
    // exactly 100 bytes longer, and keep "<" at the same offset.
    const PreparationResult grown = prepare(kDefaultContentsSpan + 100);
    const std::string grownText(grown.fileImage.begin(), grown.fileImage.end());
    EXPECT_EQ(grown.contentsOffset, documented.contentsPos);
    EXPECT_EQ(grownText.size(), documented.output.size() + 100);
    EXPECT_EQ(grownText.substr(0, static_cast<std::size_t>(documented.byteRangePos)),
              documented.output.substr(0, static_cast<std::size_t>(documented.byteRangePos)));
    EXPECT_EQ(grownText.substr(static_cast<std::size_t>(grown.contentsOffset), 15462),
              "<" + std::string(15460, '0') + ">");
    // A wider placeholder moves the second range and changes the range numbers, so the digest must
    // differ.
    EXPECT_NE(grown.hash, usual.hash);
}

TEST(SignatureUpdate, VisibleQualifiedUpdateNumbersSevenNewObjectsAndPlacesTheWidget) {
    const std::string input = sizeTwentyFile();
    const Update update = runUpdate(input, SignatureParameters("Erika Mustermann", "Linz", "Freigabe", ""), true,
                                    visibleAppearance(10, 5, 40, 15));
    ASSERT_EQ(update.status, 0);
    // Only the appended part is searched, so text from the input cannot satisfy a check.
    const std::string tail = update.output.substr(input.size());

    // New objects 20..26 in this order, then the page and the catalog.
    std::vector<std::size_t> at;
    // Searching for "\n" plus the header stops "3 0 obj" from matching inside "23 0 obj". Starting
    // at input.size() - 1 lets the input's final newline precede the first new object.
    for (const char* head : {"20 0 obj", "21 0 obj", "22 0 obj", "23 0 obj", "24 0 obj", "25 0 obj", "3 0 obj",
                             "26 0 obj", "1 0 obj", "xref"}) {
        at.push_back(update.output.find(std::string("\n") + head, input.size() - 1));
        ASSERT_NE(at.back(), std::string::npos) << head;
    }
    // Every header was found (asserted above), so ascending positions prove this exact object
    // order.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_TRUE(std::regex_search(tail, std::regex("^20 0 obj\r\n<</Length [0-9]+ /Width 60 /Height 20/ColorSpace/DeviceRGB")));
    // The BBox is the corner difference in percent: 40 - 10 = 30 wide and 15 - 5 = 10 high.
    EXPECT_NE(tail.find("/BBox[0.0 0.0 30 10]/FormType 1/Filter/DCTDecode>>stream\r\n\xFF\xD8"), std::string::npos);
    EXPECT_NE(tail.find("\xFF\xD9\nendstream\nendobj\r\n21 0 obj\r\n<</Subtype /Form /Length 11"), std::string::npos);
    // The inner form draws object 21 as n0 unscaled, then the picture (object 20, as n2) scaled to
    // the 30 by 10 box.
    const std::string frmContent = "q 1 0 0 1 0 0 cm /n0 Do Q\r\nq 30 0 0 10 0 0 cm /n2 Do Q\t % scale\r\n";
    // /Length is taken from frmContent, so the stream and its declared length must agree.
    EXPECT_NE(tail.find("22 0 obj\n<</Subtype/Form/Length " + std::to_string(frmContent.size()) +
                        "/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]/Resources<</XObject<</n0 21 0 R/n2 20 0 R>>/ProcSet[/PDF]>>"
                        "/Type/XObject/BBox[0.0 0.0 30.000000 10.000000]/FormType 1>>stream\r\n" +
                        frmContent + "\r\nendstream\r\nendobj\r\n"),
              std::string::npos);
    EXPECT_NE(tail.find("23 0 obj\n<</Subtype/Form/Length 26/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]/Resources<</XObject"
                        "<</FRM 22 0 R>>/ProcSet[/PDF]>>/Type/XObject/BBox[0.0 0.0 30.000000 10.000000]/FormType 1>>"
                        "stream\r\nq 1 0 0 1 0 0 cm /FRM Do Q\r\nendstream\r\nendobj\r\n"),
              std::string::npos);
    // The qualified signature uses a different /Filter than the invisible case and carries
    // /Location because one was given.
    EXPECT_NE(tail.find("24 0 obj\n<</Type/Sig/Filter/veloris.ECDSA/SubFilter/ETSI.CAdES.detached/R 119" +
                        fixedTimeText + "/Name(Erika Mustermann)/Location(Linz)/Reason(Freigabe)/ByteRange["),
              std::string::npos);
    // The Rect is percent of the 595 by 842 media box: 10% of 595 = 59.5, 5% of 842 = 42.1, 40% of
    // 595 = 238, 15% of 842 = 126.3. The page with the new /Annots follows the widget directly.
    EXPECT_NE(tail.find("25 0 obj\n<</Subtype/Widget/FT/Sig/P 3 0 R/T(Qualifizierte Norvik Signatur -  (24))"
                        "/V 24 0 R/AP<</N 23 0 R>>/Rect[59.500000 42.100000 238.000000 126.300000]/F 132/Type/Annot>>"
                        "\r\nendobj\r\n3 0 obj\n<</Annots [25 0 R]"),
              std::string::npos);
    // The new AcroForm lists the widget and, in /DR, names object 21 DSz. The catalog after it
    // points /AcroForm at object 26.
    EXPECT_NE(tail.find("26 0 obj\n<</Fields[25 0 R]/SigFlags 3/DR<</XObject<</DSz 21 0 R>>>>>>\r\nendobj\r\n"
                        "1 0 obj\n<</AcroForm 26 0 R/Type/Catalog"),
              std::string::npos);
    // Seven new objects, 20 to 26, raise /Size from 20 to 27.
    EXPECT_NE(tail.find("trailer\r\n<</Size 27/Root 1 0 R/Prev "), std::string::npos);
    vt::TempDir dir;
    vt::writeText(dir / "out.pdf", update.output);
    // qpdf must accept the incremental file with exit status 0 and nothing on stderr.
    const vt::CommandResult check = vt::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
}

// The widget's /Rect on a page of media box 0 0 595 842 for each rotation:
// percentages refer to the page as displayed.
struct RectCase {
    // Instance name used in the generated test name.
    const char* name;
    int rotation;
    // Nonzero means the corners are page units, not percentages.
    int absolute;
    std::array<double, 4> corners;
    // Expected /Rect text, each number with six decimals.
    std::string rect;
};

class WidgetRect : public ::testing::TestWithParam<RectCase> {};

TEST_P(WidgetRect, FollowsThePageRotation) {
    const RectCase& c = GetParam();
    // /Rotate is added to the page only for a nonzero rotation, so the upright case has no key at
    // all.
    const std::string rotate = c.rotation ? "/Rotate " + std::to_string(c.rotation) : "";
    const Update update = runUpdate(sizeTwentyFile("", rotate), SignatureParameters("A", "", "", ""), false,
                                    visibleAppearance(c.corners[0], c.corners[1], c.corners[2], c.corners[3], 1,
                                                      c.absolute));
    ASSERT_EQ(update.status, 0);
    // On failure, the first 4000 bytes of the update are printed for diagnosis.
    EXPECT_NE(update.output.find("/Rect[" + c.rect + "]/F 132"), std::string::npos) << update.output.substr(update.input.size(), 4000);
    // The top form's /Matrix must be the rotation matrix for the same angle.
    EXPECT_NE(update.output.find("/Matrix[" + pdfTools::rotationMatrix(c.rotation) + "]/Resources<</XObject<</FRM"),
              std::string::npos);
}

// At 180 each upright coordinate is mirrored: 595 - 59.5 = 535.5, 842 - 42.1 = 799.9. At 270, x is
// 5% of 595 = 29.75 and y is 842 - 84.2 = 757.8. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Rotations, WidgetRect,
    ::testing::Values(
        RectCase{"Upright", 0, 0, {10, 5, 40, 15}, "59.500000 42.100000 238.000000 126.300000"},
        // Width and height swap for the percentages: x1 84.2, y1 29.75, x2 336.8, y2 89.25.
        RectCase{"Rotate90", 90, 0, {10, 5, 40, 15}, "565.250000 84.200000 505.750000 336.800000"},
        RectCase{"Rotate180", 180, 0, {10, 5, 40, 15}, "535.500000 799.900000 357.000000 715.700000"},
        RectCase{"Rotate270", 270, 0, {10, 5, 40, 15}, "29.750000 757.800000 89.250000 505.200000"},
        // Page units stay as they are.
        RectCase{"AbsoluteUpright", 0, 1, {100, 100, 250, 160}, "100.000000 100.000000 250.000000 160.000000"}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST(SignatureUpdate, MediaBoxWithOriginShiftsPercentagesAndAMissingOneLeavesCornersAlone) {
    vlpdf::SigImageObject placed = visibleAppearance(10, 10, 50, 20);
    // Origin 100 200 and size 200 by 400: 10% gives 100+20 = 120 and 200+40 = 240; 50% gives 200;
    // 20% gives 280.
    placed.mediaBox = "100 200 300 600";
    placed.placeRectangle();
    EXPECT_EQ(placed.rectValues(), (std::array<double, 4>{120, 240, 200, 280}));
    EXPECT_EQ(placed.pageWidth, 200.0f);

    vlpdf::SigImageObject unplaced = visibleAppearance(10, 10, 50, 20);
    // A box that cannot be read as four numbers leaves the corners untouched and pageWidth at 0.
    unplaced.mediaBox = "0 0 595";  // three numbers only
    unplaced.placeRectangle();
    EXPECT_EQ(unplaced.rectValues(), (std::array<double, 4>{10, 10, 50, 20}));
    EXPECT_EQ(unplaced.pageWidth, 0.0f);
}

TEST(AppearanceObjects, BlankFormAndFormNumbersHaveTheirFixedShape) {
    const vlpdf::DSBlankObj blank(7);
    const std::string text = blank.toString();
    EXPECT_TRUE(text.starts_with("7 0 obj\r\n<</Subtype /Form /Length 11 /Matrix [1.0 0.0 0.0 1.0 0.0 0.0]"));
    EXPECT_TRUE(text.ends_with(">>stream\r\n% DSBlank\r\n\nendstream\r\nendobj\r\n"));
    // length() must count every byte of the object text, since the xref offsets depend on it.
    EXPECT_EQ(blank.length(), text.size());
    // Stream notation: six significant digits, no trailing zeros, never an exponent.
    vlpdf::SigImageObject thirds = visibleAppearance(0, 0, 100.0 / 3, 12.5);
    // 100/3 is cut to six significant digits, 33.3333, while 12.5 keeps no trailing zeros.
    EXPECT_NE(thirds.imageObjectText().find("/BBox[0.0 0.0 33.3333 12.5]"), std::string::npos);
    vlpdf::SigImageObject huge = visibleAppearance(0, 0, 1234567, 25);
    // Seven integer digits still print in full and not in exponent form.
    EXPECT_NE(huge.imageObjectText().find("/BBox[0.0 0.0 1234567 25]"), std::string::npos);
}

TEST(SignatureUpdate, ExistingAcroFormGetsTheWidgetFirstAndKeepsItsFlags) {
    struct Case {
        const char* acroForm;
        const char* expectedStart;
    };
    // With no /SigFlags, "/SigFlags 3" is put in front. An existing value, here 1, is kept, and
    // the widget goes ahead of the old field.
    for (const Case& c : {Case{"<</Fields[7 0 R]>>", "5 0 obj\n<</SigFlags 3/Fields[22 0 R 7 0 R]>>"},
                          Case{"<</Fields[7 0 R]/SigFlags 1>>", "5 0 obj\n<</Fields[22 0 R 7 0 R]/SigFlags 1>>"},
                          // An indirect /Fields array is copied inline with the widget last.
                          Case{"<</Fields 8 0 R/DA(/Helv 0 Tf 0 g)>>",
                               "5 0 obj\n<</SigFlags 3/Fields [7 0 R 22 0 R]/DA(/Helv 0 Tf 0 g)>>"}}) {
        SCOPED_TRACE(c.acroForm);
        // Object 5 is the AcroForm, 7 an existing text field, and 8 the array used by the indirect
        // /Fields case.
        const std::string input = sizeTwentyFile("/AcroForm 5 0 R", "", {{5, c.acroForm},
                                                                         {7, "<</FT/Tx/T(name)/Rect[0 0 1 1]>>"},
                                                                         {8, "[7 0 R]"}});
        const Update update = runUpdate(input, SignatureParameters(), false, vlpdf::SigImageObject::defaultInstance());
        ASSERT_EQ(update.status, 0);
        const std::string tail = update.output.substr(input.size());
        // Past offset 15500 the diagnostic skips the long placeholder run.
        EXPECT_NE(tail.find(c.expectedStart), std::string::npos) << tail.substr(15500);
        // An indirect AcroForm is rewritten in its own object, so the catalog needs no new
        // version.
        EXPECT_EQ(tail.find("\n1 0 obj"), std::string::npos);  // the catalog stays
        // Only objects 20 to 22 are new here because the existing AcroForm is reused, so /Size
        // becomes 23.
        EXPECT_NE(tail.find("<</Size 23/"), std::string::npos);
    }
}

TEST(SignatureUpdate, InlineAcroFormInTheCatalogGainsTheWidgetAndItsOwnFlags) {
    const std::string input = sizeTwentyFile("/AcroForm<</Fields[]/DA(/Helv 0 Tf 0 g)>>");
    const Update update = runUpdate(input, SignatureParameters(), false, vlpdf::SigImageObject::defaultInstance());
    ASSERT_EQ(update.status, 0);
    const std::string tail = update.output.substr(input.size());
    // An inline AcroForm can only change with its catalog, so object 1 is rewritten. The empty
    // array leaves a space after the widget reference.
    EXPECT_NE(tail.find("1 0 obj\n<</Type/Catalog/Pages 2 0 R/AcroForm<</SigFlags 3/Fields[22 0 R ]/DA"),
              std::string::npos)
        << tail.substr(15500);
    vt::TempDir dir;
    vt::writeText(dir / "out.pdf", update.output);
    // qpdf's JSON form view must report a form with the widget 22 as one of its fields.
    const vt::CommandResult json = vt::run({"qpdf", "--json", "--json-key=acroform", (dir / "out.pdf").string()});
    EXPECT_NE(json.out.find("\"hasacroform\": true"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"object\": \"22 0 R\""), std::string::npos) << json.out;
}

TEST(SignatureUpdate, ChangedPageAndCatalogKeepTheirGenerations) {
    const std::string content = "BT ET";
    // Catalog at generation 1 and page at generation 2, so the rewrites must reuse those
    // generations instead of 0.
    const std::string input = classicPdf(
        {{1, "<</Type/Catalog/Pages 2 0 R>>", 1},
         {2, "<</Type/Pages/Kids[3 2 R]/Count 1/MediaBox[0 0 595 842]>>"},
         {3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", 2},
         {4, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"}},
        20, "/Root 1 1 R");
    const Update update = runUpdate(input, SignatureParameters("S", "", "", ""), false,
                                    vlpdf::SigImageObject::defaultInstance());
    ASSERT_EQ(update.status, 0);
    const std::string tail = update.output.substr(input.size());
    EXPECT_NE(tail.find("\n3 2 obj\n<</Annots [22 0 R]"), std::string::npos);
    EXPECT_NE(tail.find("\n1 1 obj\n<</AcroForm 23 0 R"), std::string::npos);
    // The xref entries for page and catalog carry generations 00002 and 00001 in the same
    // subsection order as the 0 case.
    EXPECT_TRUE(std::regex_search(tail, std::regex("xref\r\n3 1\r\n[0-9]{10} 00002 n\r\n1 1\r\n[0-9]{10} 00001 n")));
    EXPECT_NE(tail.find("/Root 1 1 R"), std::string::npos);
    vt::TempDir dir;
    vt::writeText(dir / "out.pdf", update.output);
    const vt::CommandResult check = vt::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
    const vt::CommandResult json = vt::run({"qpdf", "--json", "--json-key=acroform", (dir / "out.pdf").string()});
    EXPECT_NE(json.out.find("\"object\": \"22 0 R\""), std::string::npos) << json.out;
}

TEST(SignatureUpdate, FailuresStopTheUpdateWithTheirStatus) {
    // A page whose /Annots is a name cannot take the widget.
    EXPECT_EQ(runUpdate(sizeTwentyFile("", "/Annots/None"), SignatureParameters(), false,
                        vlpdf::SigImageObject::defaultInstance())
                  .status,
              PDFFORMAT_ERROR);
    // A visible signature on a page that does not exist.
    EXPECT_EQ(runUpdate(sizeTwentyFile(), SignatureParameters(), false, visibleAppearance(1, 1, 2, 2, 5)).status,
              PDFPAGE_ERROR);
}

TEST(SignatureUpdate, PageLargerThanTheNominalBufferStillFits) {
    // A page written on one 20 000-byte line: the buffer grows for its new version.
    const std::string padding = "/Padding(" + std::string(20000, 'x') + ")";
    const Update update = runUpdate(sizeTwentyFile("", padding), SignatureParameters(), false,
                                    vlpdf::SigImageObject::defaultInstance());
    ASSERT_EQ(update.status, 0);
    const std::size_t page = update.output.find("3 0 obj\n<</Annots [22 0 R]", update.input.size());
    ASSERT_NE(page, std::string::npos);
    // The first copy of the padding after the input lies inside the rewritten page, so the page's
    // text was carried over.
    EXPECT_EQ(update.output.find(padding, page), update.output.find(padding, update.input.size()));
}

TEST(SignatureUpdate, LongTextsGrowTheDictionaryAndKeepThePlaceholdersRight) {
    const std::string reason(30000, 'r');
    const std::string description(3000, 'd');
    const Update update = runUpdate(sizeTwentyFile(), SignatureParameters("S", "L", reason, description), false,
                                    vlpdf::SigImageObject::defaultInstance());
    ASSERT_EQ(update.status, 0);
    EXPECT_NE(update.output.find("/Reason(" + reason + ")/ByteRange["), std::string::npos);
    EXPECT_NE(update.output.find("/T(Norvik Signatur - " + description + " (21))"), std::string::npos);
    // "/ByteRange[" is 11 characters, so stepping back 11 from byteRangePos must land on it,
    // followed by the first field "0 ".
    EXPECT_EQ(update.output.substr(static_cast<std::size_t>(update.byteRangePos) - 11, 13), "/ByteRange[0 ");
    // contentsPos is the "<", so stepping back 9 covers "/Contents" and then the "<".
    EXPECT_EQ(update.output.substr(static_cast<std::size_t>(update.contentsPos) - 9, 10), "/Contents<");
    // 15361 bytes after "<" is the closing ">", followed by the close of the dictionary.
    EXPECT_EQ(update.output.substr(static_cast<std::size_t>(update.contentsPos) + 15361, 4), "> >>");
    // The stored range must match the real placement even after 33 000 characters of text pushed
    // everything back.
    const auto range = byteRangeAt(update.output, update.contentsPos);
    EXPECT_EQ(range[1], update.contentsPos);
    EXPECT_EQ(range[2], range[1] + 15362);
    EXPECT_EQ(range[2] + range[3], static_cast<long long>(update.output.size()));
}

TEST(SignatureUpdate, InputWithoutEndOfLineAfterEofGetsOneBeforeTheFirstObject) {
    std::string input = sizeTwentyFile();
    ASSERT_TRUE(input.ends_with("%%EOF\n"));
    // Dropping the final newline leaves the file ending in "%%EOF" itself.
    input.pop_back();
    const Update update = runUpdate(input, SignatureParameters("S", "", "", ""), false,
                                    vlpdf::SigImageObject::defaultInstance());
    ASSERT_EQ(update.status, 0);
    // From 5 bytes before the end: "%%EOF" (5), the inserted "\r\n" (2), then the 10-byte object
    // header, 17 in all.
    EXPECT_EQ(update.output.substr(input.size() - 5, 17), "%%EOF\r\n20 0 obj\r\n");
    const auto range = byteRangeAt(update.output, update.contentsPos);
    EXPECT_EQ(range[2] + range[3], static_cast<long long>(update.output.size()));
    vt::TempDir dir;
    vt::writeText(dir / "out.pdf", update.output);
    const vt::CommandResult check = vt::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
    // The xref entries point at the objects themselves.
    const vt::CommandResult shown = vt::run({"qpdf", "--show-object=20", (dir / "out.pdf").string()});
    EXPECT_NE(shown.out.find("/Subtype /Form"), std::string::npos) << shown.out << shown.err;
}

}  // namespace
