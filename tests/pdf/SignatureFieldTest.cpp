// Signature fields a document already has: the listing (names through
// /Kids, merged and separate widgets, pages and rotation, object streams),
// signing into a named empty field (checked by pdfsig, openssl, qpdf and
// mutool; no field added, the /Rect kept, the lock written as a FieldMDP
// reference, the form's flags set), the refusals, and the seed values.

#include "pdf/PdfStatus.h"
#include "pdf/SignatureFields.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/document/SeedValues.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/SigningTestSupport.h"
#include "tests/support/PdfInputs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;
using vt::KeyType;

// The listing reports field 13's UTF-16 name as this UTF-8 text, and the signing rows name the
// field with it.
constexpr const char* kWitness = "Zeugin \xCE\xA9";  // "Zeugin Ω", written as UTF-16 in the file

// A contract as form editors leave it (its first two pages below a page
// tree node of their own): a merged field (with an appearance of its own
// and a null value), a field under a parent on the rotated page,
// a field with a separate widget and a UTF-16 name, a text field and a field
// whose widget no page lists; for the listing also a loop of /Kids (which
// one of the outside tools does not survive).
std::string contract(bool kidsLoop = false) {
    // One content stream, object 7, serves all three pages; its /Length is computed from the text
    // so the stream length stays exact.
    const std::string content = "BT /F1 18 Tf 72 720 Td (Kaufvertrag) Tj ET";
    // The page tree runs from 2 to [21, 6] and from 21 to [3, 4], so in page order object 3 is
    // page 1, object 4 (612 by 792, /Rotate 90) is page 2 and object 6 is page 3; field 18 names
    // page 3 through /P yet no /Annots lists it, field 10's /Rect has its x values reversed,
    // widget 12 carries /Lock 23, and 19 and 20 name each other as kids.
    return classicPdf(
        {
            {1, "<</Type/Catalog/Pages 2 0 R/AcroForm 30 0 R>>"},
            {2, "<</Type/Pages/Kids[21 0 R 6 0 R]/Count 3/MediaBox[0 0 595 842]>>"},
            {3, "<</Type/Page/Parent 21 0 R/Resources<</Font<</F1 5 0 R>>>>/Contents 7 0 R/Annots[10 0 R]>>"},
            {4, "<</Type/Page/Parent 21 0 R/MediaBox[0 0 612 792]/Rotate 90/Contents 7 0 R/Annots[12 0 R]>>"},
            {5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
            {6, "<</Type/Page/Parent 2 0 R/Contents 7 0 R/Annots[8 0 R 14 0 R]>>"},
            {7, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
            {8, "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/Contents(Notiz)>>"},
            {9, "<</Producer(Norvik test)>>"},
            {10, "<</FT/Sig/T(Auftraggeber)/V null/Type/Annot/Subtype/Widget/Rect[300 50 100 110]/F 4/P 3 0 R"
                 "/AP<</N 24 0 R>>>>"},
            {11, "<</FT/Sig/T(Vertrag)/Kids[12 0 R]>>"},
            {12, "<</T(Auftragnehmer)/Parent 11 0 R/Type/Annot/Subtype/Widget/Rect[400 300 460 500]/P 4 0 R"
                 "/Lock 23 0 R>>"},
            {13, "<</FT/Sig/T<FEFF005A0065007500670069006E002003A9>/Kids[14 0 R]>>"},
            {14, "<</Parent 13 0 R/Type/Annot/Subtype/Widget/Rect[50 700 250 760]/P 6 0 R>>"},
            {15, "<</FT/Tx/T(Betrag)/V(12.500 EUR)/Type/Annot/Subtype/Widget/Rect[300 700 500 720]>>"},
            {18, "<</FT/Sig/T(Ohne Seite)/Type/Annot/Subtype/Widget/Rect[100 400 200 430]/P 3 0 R>>"},
            {19, "<</Kids[20 0 R]>>"},
            {20, "<</Kids[19 0 R]>>"},
            {21, "<</Type/Pages/Parent 2 0 R/Kids[3 0 R 4 0 R]/Count 2>>"},
            {23, "<</Type/SigFieldLock/Action/Include/Fields[(Betrag)]>>"},
            {24, "<</Type/XObject/Subtype/Form/BBox[0 0 200 60]/Length 0>>\nstream\n\nendstream"},
            {30, std::string("<</Fields[10 0 R 11 0 R 13 0 R 15 0 R 18 0 R") + (kidsLoop ? " 19 0 R" : "") +
                     "]/SigFlags 1/DA(/Helv 0 Tf 0 g)>>"},
        },
        31, "/Root 1 0 R/Info 9 0 R");
}

// Each call wraps the bytes in a fresh MemorySource, the shared-pointer form that both the listing
// and the check take.
std::shared_ptr<const DocumentSource> sourceOf(const std::string& pdf) {
    return std::make_shared<MemorySource>(toBytes(pdf));
}

// A status other than PDF_OK is recorded as a failure, yet the fields are still returned so the
// caller's comparisons run.
std::vector<SignatureFieldInfo> fieldsOf(const std::string& pdf) {
    FieldListing listing = listSignatureFields(sourceOf(pdf));
    EXPECT_EQ(listing.status, PDF_OK);
    return listing.fields;
}

// Builds one comparable line per field; for field 10 it gives 'Auftraggeber p1 r0 [ 100 50 300 110
// ] empty', with the rectangle cast to int and ' locked' added only when set.
std::string describe(const SignatureFieldInfo& field) {
    std::string text = field.name + " p" + std::to_string(field.page) + " r" + std::to_string(field.rotation) + " [";
    for (double v : field.rect) text += " " + std::to_string(static_cast<int>(v));
    return text + " ] " + (field.isSigned ? "signed" : "empty") + (field.locked ? " locked" : "");
}

std::vector<std::string> describeAll(const std::vector<SignatureFieldInfo>& fields) {
    std::vector<std::string> lines;
    for (const SignatureFieldInfo& field : fields) lines.push_back(describe(field));
    return lines;
}

TEST(SignatureFields, listsEveryTerminalSignatureFieldWithItsFullNamePageAndRectangle) {
    // Only terminal signature fields appear: text field 15, annotation 8 and the 19/20 loop add
    // nothing, 11 and its kid 12 join as 'Vertrag.Auftragnehmer', field 10's reversed /Rect comes
    // out ordered, and pages count from 1 with 0 for none.
    const std::vector<std::string> expected = {
        "Auftraggeber p1 r0 [ 100 50 300 110 ] empty",
        "Vertrag.Auftragnehmer p2 r90 [ 400 300 460 500 ] empty locked",
        std::string(kWitness) + " p3 r0 [ 50 700 250 760 ] empty",
        "Ohne Seite p0 r0 [ 100 400 200 430 ] empty",  // its widget is in no page's /Annots
    };
    // Both layouts must give the same listing; qpdf's generate option moves the objects into
    // object streams.
    for (const auto& [layout, options] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"as written", {}}, {"object streams", {"--object-streams=generate"}}}) {
        SCOPED_TRACE(layout);
        // contract(true) puts 19 into /Fields, so the listing must end despite the kids loop
        // between 19 and 20.
        const std::string pdf = options.empty() ? contract(true) : qpdfRewrite(contract(true), options);
        const std::vector<SignatureFieldInfo> fields = fieldsOf(pdf);
        EXPECT_EQ(describeAll(fields), expected);
        // The check before signing finds one field's page from its widget's
        // /P, counted through the page tree: the same page.
        for (const SignatureFieldInfo& field : fields)
            EXPECT_EQ(describe(checkSignatureField(sourceOf(pdf), field.name, {}).field), describe(field));
    }
    // A field without a name cannot be chosen (an empty name means a new
    // field), so it is neither listed nor found.
    const std::string nameless = classicPdf(
        {
            {1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]>>>>"},
            {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"},
            {3, "<</Type/Page/Parent 2 0 R/Annots[4 0 R]>>"},
            {4, "<</FT/Sig/Type/Annot/Subtype/Widget/Rect[50 50 250 110]/P 3 0 R>>"},
        },
        5, "/Root 1 0 R");
    // Widget 4 is a signature field, but with no /T it is neither listed nor matched by the empty
    // name.
    EXPECT_TRUE(fieldsOf(nameless).empty());
    EXPECT_EQ(checkSignatureField(sourceOf(nameless), "", {}).problem, FieldProblem::unknown);
    // A document without a form has no fields, and one that cannot be read says so.
    EXPECT_TRUE(fieldsOf(sampleDocument()).empty());
    // A header with no objects cannot be read; only a negative status is required, not a
    // particular one.
    EXPECT_EQ(listSignatureFields(sourceOf("%PDF-1.7\nno objects")).status < 0, true);
}

// pdf is the whole signed file, update the bytes after the input, pdfsig the result of running
// pdfsig on that file, and verdict the combined result of the outside checks.
struct SignedIntoField {
    std::string pdf;
    std::string update;  // the bytes behind the input
    vt::CommandResult pdfsig;
    ToolVerdict verdict;
};

// visible selects the prepareDocument overload that takes testAppearance(1); after a failed
// preparation the result comes back empty, which callers catch by asserting that pdf is not empty.
SignedIntoField signInto(const std::string& input, const std::string& field, bool visible,
                         const std::string& reason = "") {
    SigningRequest request;
    request.field = field;
    PreparationResult prepared;
    const SignatureParameters parameters("Erika Mustermann", "Wien", reason, "");
    const int status = visible ? prepareDocument(toBytes(input), parameters, request, testAppearance(1), prepared)
                               : prepareDocument(toBytes(input), parameters, request, prepared);
    EXPECT_EQ(status, PDF_OK);
    SignedIntoField result;
    if (status != PDF_OK) return result;
    result.pdf = textOf(signAndEmbed(prepared, KeyType::EcP256));
    // Taking everything after input.size() as the update relies on the signed file starting with
    // the unchanged input bytes.
    result.update = result.pdf.substr(input.size());
    result.verdict = verifyWithTools(result.pdf, {prepared.contentsOffset});
    // pdfsig reads a path, so the file is written into a temporary directory first.
    vt::TempDir dir;
    vt::writeText(dir / "signed.pdf", result.pdf);
    result.pdfsig = vt::run({"pdfsig", (dir / "signed.pdf").string()});
    return result;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    // Searching again from at + 1 counts overlapping matches too; text that lacks the pattern
    // gives 0.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The new version of object `number` in the update.
std::string newVersion(const std::string& update, int number) {
    // The leading newline keeps a search for 10 from matching inside '110 0 obj'; the result runs
    // from the object number to just before endobj and is empty when the update holds no new
    // version.
    const std::size_t at = update.find("\n" + std::to_string(number) + " 0 obj");
    if (at == std::string::npos) return {};
    return update.substr(at + 1, update.find("endobj", at) - at - 1);
}

TEST(SignatureFields, signsIntoEachEmptyFieldWithoutAddingOneAndEveryToolFindsItThere) {
    struct Row {
        std::string field;
        bool visible;
        std::vector<std::string> qpdf;
        const char* why;
    };
    // Each row names a field and whether it is visible; a non-empty qpdf list rewrites the
    // contract with those options before signing.
    const Row rows[] = {
        {"Auftraggeber", true, {}, "merged field and widget with an appearance and a null value of its own"},
        {"Auftraggeber", false, {"--object-streams=generate"}, "invisible, the field inside an object stream"},
        {"Vertrag.Auftragnehmer", true, {}, "a kid below its parent on the rotated page"},
        {kWitness, true, {"--object-streams=generate"}, "a separate widget, a UTF-16 name, object streams"},
        {kWitness, false, {}, "a separate widget, invisible"},
        {"Ohne Seite", true, {}, "a widget that no page listed joins the page its /P names"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string input = row.qpdf.empty() ? contract() : qpdfRewrite(contract(), row.qpdf);
        const SignedIntoField result = signInto(input, row.field, row.visible);
        ASSERT_FALSE(result.pdf.empty());
        EXPECT_EQ(result.verdict.validSignatures, 1) << result.verdict.details << result.verdict.pdfsig;
        EXPECT_TRUE(result.verdict.opensslVerified) << result.verdict.details;
        EXPECT_TRUE(result.verdict.qpdfClean) << result.verdict.details;
        EXPECT_TRUE(result.verdict.mutoolUnchanged) << result.verdict.details;
        // pdfsig finds the signature in the named field, and still four
        // signature fields: none was added.
        const std::string named = "Signature Field Name: " + row.field + "\n  - Signer Certificate";
        EXPECT_NE(result.pdfsig.out.find(named), std::string::npos) << result.pdfsig.out;
        EXPECT_EQ(countOf(result.pdfsig.out, "Signature #"), 4) << result.pdfsig.out;

        // The same fields on the same pages with the same rectangles; only
        // the chosen one is signed now.
        std::vector<SignatureFieldInfo> before = fieldsOf(input);
        for (SignatureFieldInfo& field : before) {
            if (field.name == row.field) field.isSigned = true;
            if (field.name == "Ohne Seite" && row.field == "Ohne Seite") field.page = 1;
        }
        EXPECT_EQ(describeAll(fieldsOf(result.pdf)), describeAll(before));
        // The form now says that it holds signatures (it said SigFlags 1).
        EXPECT_NE(result.update.find("/SigFlags 3"), std::string::npos);
        // The old value must be gone from the update; 3 sets both bit 1 (signatures exist) and bit
        // 2 (append only).
        EXPECT_EQ(result.update.find("/SigFlags 1"), std::string::npos);
    }
}

TEST(SignatureFields, theMergedFieldKeepsOneValueAndOneAppearance) {
    const SignedIntoField result = signInto(contract(), "Auftraggeber", true);
    // Field 10 is field and widget in one object, so its new version must hold exactly one /V and
    // one /AP.
    const std::string field = newVersion(result.update, 10);
    ASSERT_FALSE(field.empty()) << result.update.substr(0, 400);
    EXPECT_EQ(countOf(field, "/V "), 1) << field;
    EXPECT_EQ(countOf(field, "/AP"), 1) << field;
    // The old /V null must be replaced, not kept beside the new value.
    EXPECT_EQ(field.find("null"), std::string::npos) << field;
    EXPECT_EQ(field.find("24 0 R"), std::string::npos) << "the old appearance is replaced: " << field;
    EXPECT_NE(field.find("/Rect[300 50 100 110]"), std::string::npos) << "the rectangle stays as written: " << field;
}

TEST(SignatureFields, theFieldsLockBecomesAFieldMdpReferenceThatLaterSignaturesHonour) {
    const SignedIntoField result = signInto(contract(), "Vertrag.Auftragnehmer", false);
    // The /Action and /Fields of lock object 23 are copied into the FieldMDP parameters with
    // /V/1.2, and /Data points at the catalog, object 1.
    EXPECT_NE(result.update.find("/Reference[<</Type/SigRef/TransformMethod/FieldMDP/TransformParams<</Type/"
                                 "TransformParams/Action/Include/Fields[(Betrag)]/V/1.2>>/Data 1 0 R>>]"),
              std::string::npos)
        << result.update.substr(0, 600);
    EXPECT_EQ(result.verdict.validSignatures, 1) << result.verdict.details;
    EXPECT_TRUE(result.verdict.mutoolUnchanged) << result.verdict.details;

    // The field is signed now; a second signature into it is refused.
    const FieldCheck again = checkSignatureField(sourceOf(result.pdf), "Vertrag.Auftragnehmer", {});
    EXPECT_EQ(again.problem, FieldProblem::alreadySigned);
}

// A form with a signed field whose signature locked another one, a text
// field and a field with seed values.
std::string signedForm() {
    // The references among them show tinyPdf numbers the seven strings 4 to 10: Alt's /V 7 is the
    // signature dictionary, whose FieldMDP locks Sperre, /SV 9 holds the seed values and /Reasons
    // 10 the reason list; /Ff 10 is 2 + 8, which makes the format list and the reasons
    // requirements.
    return vt::tinyPdf(
        "/AcroForm<</Fields[4 0 R 5 0 R 6 0 R 8 0 R]>>",
        {"<</FT/Sig/T(Alt)/V 7 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R>>",
         "<</FT/Sig/T(Sperre)/Type/Annot/Subtype/Widget/Rect[50 50 250 110]/P 3 0 R>>",
         "<</FT/Tx/T(Betrag)/V(12.500 EUR)/Type/Annot/Subtype/Widget/Rect[300 700 500 720]/P 3 0 R>>",
         "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/ByteRange[0 0 0 0]/Contents<00>"
         "/Reference[<</Type/SigRef/TransformMethod/FieldMDP/TransformParams<</Type/TransformParams/Action/Include"
         "/Fields[(Sperre)]/V/1.2>>>>]>>",
         "<</FT/Sig/T(Auftraggeber)/Type/Annot/Subtype/Widget/Rect[300 50 500 110]/P 3 0 R/SV 9 0 R>>",
         "<</Type/SV/Ff 10/SubFilter[/adbe.pkcs7.detached/ETSI.CAdES.detached]/Reasons 10 0 R>>",
         "[(Genehmigt)(Gepr\\374ft)]"},
        "/Annots[4 0 R 5 0 R 6 0 R 8 0 R]");
}

TEST(SignatureFields, refusesFieldsThatCannotTakeTheSignatureAndWritesNothing) {
    const struct {
        std::string field;
        FieldProblem problem;
        SeedRequirement seed;
    } rows[] = {
        {"Nirgends", FieldProblem::unknown, SeedRequirement::none},
        {"Betrag", FieldProblem::notSignature, SeedRequirement::none},
        {"Alt", FieldProblem::alreadySigned, SeedRequirement::none},
        {"Sperre", FieldProblem::locked, SeedRequirement::none},
        {"Auftraggeber", FieldProblem::seedValue, SeedRequirement::reasons},  // no reason given
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        // The empty terms {} mean that no reason is given, which is what refuses Auftraggeber,
        // whose seed values require one.
        const FieldCheck check = checkSignatureField(sourceOf(signedForm()), row.field, {});
        EXPECT_EQ(check.problem, row.problem);
        EXPECT_EQ(check.seed, row.seed);
        SigningRequest request;
        request.field = row.field;
        PreparationResult prepared;
        // prepareDocument must refuse the same field with PDFFIELD_ERROR and leave fileImage
        // empty, so nothing is written.
        EXPECT_EQ(prepareDocument(toBytes(signedForm()), {}, request, prepared), PDFFIELD_ERROR);
        EXPECT_TRUE(prepared.fileImage.empty());
    }
    const FieldCheck reasons = checkSignatureField(sourceOf(signedForm()), "Auftraggeber", {});
    // The required reasons from object 10 come back quoted and joined by ', '.
    EXPECT_EQ(reasons.seedValues, "\"Genehmigt\", \"Geprüft\"");

    // A document certified against every change refuses any field.
    const FieldCheck certified = checkSignatureField(sourceOf(vt::certifiedPdf(1)), "Auftraggeber", {});
    // The refusal concerns the whole document, so problem is document and status carries
    // PDFCERTIFIED_ERROR.
    EXPECT_EQ(certified.problem, FieldProblem::document);
    EXPECT_EQ(certified.status, PDFCERTIFIED_ERROR);
}

TEST(SignatureFields, aFieldsSeedValuesChooseTheSignatureFormat) {
    // With the listed reason the field takes the signature, in the PKCS #7
    // format it prefers, and every tool accepts it.
    const FieldCheck check = checkSignatureField(sourceOf(signedForm()), "Auftraggeber", {true, "Geprüft", false});
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check.subFilter, "adbe.pkcs7.detached");
    // Signing with the same reason must write that format, and pdfsig must report it as valid.
    const SignedIntoField result = signInto(signedForm(), "Auftraggeber", true, "Geprüft");
    EXPECT_NE(result.update.find("/SubFilter/adbe.pkcs7.detached"), std::string::npos);
    EXPECT_NE(result.pdfsig.out.find("Signature Type: adbe.pkcs7.detached"), std::string::npos) << result.pdfsig.out;
    EXPECT_NE(result.pdfsig.out.find("Signature is Valid."), std::string::npos) << result.pdfsig.out;
    EXPECT_TRUE(result.verdict.opensslVerified) << result.verdict.details;
    EXPECT_TRUE(result.verdict.qpdfClean) << result.verdict.details;
}

TEST(SeedValues, wishesAreFollowedWhereTheSignatureCanAndRequirementsItCannotMeetRefuse) {
    // Starts from a default SeedValues and applies one row's change, so each row states only what
    // differs.
    const auto seed = [](auto change) {
        SeedValues values;
        change(values);
        return values;
    };
    struct Terms {  // FieldSignatureTerms without a std::string, which the table initialises badly
        bool qualified = true;
        const char* reason = "";
        bool timestamped = false;
    };
    // In these rows flags holds one bit for each entry that is a requirement: 1 the handler, 2 the
    // format, 4 the version, 8 the reasons, 16 legal attestations, 32 revocation data, 64 digests;
    // the rows for format, handler, digests, reasons and version without their bit expect nothing
    // unmet.
    const struct {
        const char* why;
        SeedValues seed;
        Terms terms;
        SeedRequirement unmet;
        std::string values;
        // A row without its own filter or subFilter expects these, the choice when nothing in the
        // seed values steers it; with qualified false, a wished handler leaves Adobe.PPKMS and
        // only a required one is written.
        std::string filter = "veloris.ECDSA";
        std::string subFilter = "ETSI.CAdES.detached";
    } rows[] = {
        {"no seed values", {}, {}, SeedRequirement::none, ""},
        {"a format we cannot write, only wished",
         seed([](SeedValues& v) { v.subFilters = {"adbe.x509.rsa_sha1"}; }), {}, SeedRequirement::none, ""},
        {"a format we cannot write, required",
         seed([](SeedValues& v) { v.subFilters = {"adbe.x509.rsa_sha1", "adbe.pkcs7.sha1"}; v.flags = 2; }), {},
         SeedRequirement::subFilter, "adbe.x509.rsa_sha1, adbe.pkcs7.sha1"},
        {"the first format of the list we can write",
         seed([](SeedValues& v) { v.subFilters = {"adbe.x509.rsa_sha1", "adbe.pkcs7.detached", kDefaultSubFilter}; }),
         {}, SeedRequirement::none, "", "veloris.ECDSA", "adbe.pkcs7.detached"},
        {"a required handler name is written",
         seed([](SeedValues& v) { v.filter = "Adobe.PPKLite"; v.flags = 1; }), {false, "", false},
         SeedRequirement::none, "", "Adobe.PPKLite"},
        {"a handler name only wished is not", seed([](SeedValues& v) { v.filter = "Adobe.PPKLite"; }),
         {false, "", false}, SeedRequirement::none, "", "Adobe.PPKMS"},
        {"SHA-256 among the digests", seed([](SeedValues& v) { v.digestMethods = {"SHA512", "SHA256"}; v.flags = 64; }),
         {}, SeedRequirement::none, ""},
        {"only SHA-1, required", seed([](SeedValues& v) { v.digestMethods = {"SHA1"}; v.flags = 64; }), {},
         SeedRequirement::digestMethod, "SHA1"},
        {"only SHA-1, wished", seed([](SeedValues& v) { v.digestMethods = {"SHA1"}; }), {}, SeedRequirement::none, ""},
        {"a required reason given", seed([](SeedValues& v) { v.reasons = {"A", "B"}; v.flags = 8; }),
         {true, "B", false}, SeedRequirement::none, ""},
        {"a required reason missing", seed([](SeedValues& v) { v.reasons = {"A", "B"}; v.flags = 8; }),
         {true, "C", false}, SeedRequirement::reasons, "\"A\", \"B\""},
        {"reasons only proposed", seed([](SeedValues& v) { v.reasons = {"A"}; }), {true, "C", false},
         SeedRequirement::none, ""},
        {"no reason allowed", seed([](SeedValues& v) { v.reasons = {"."}; v.flags = 8; }), {true, "C", false},
         SeedRequirement::noReason, ""},
        {"no reason allowed and none given", seed([](SeedValues& v) { v.reasons = {"."}; v.flags = 8; }), {},
         SeedRequirement::none, ""},
        {"a timestamp required and none asked for",
         seed([](SeedValues& v) { v.timestampRequired = true; v.timestampUrl = "http://tsa.example"; }), {},
         SeedRequirement::timestamp, "http://tsa.example"},
        {"a timestamp required and asked for", seed([](SeedValues& v) { v.timestampRequired = true; }),
         {true, "", true}, SeedRequirement::none, ""},
        {"certificate constraints", seed([](SeedValues& v) { v.certificateConstraints = true; }), {},
         SeedRequirement::certificate, ""},
        {"a newer dictionary version required", seed([](SeedValues& v) { v.version = 3; v.flags = 4; }), {},
         SeedRequirement::version, "3"},
        {"a newer dictionary version not required", seed([](SeedValues& v) { v.version = 3; }), {},
         SeedRequirement::none, ""},
        {"a certification wanted", seed([](SeedValues& v) { v.certificationLevel = 2; }), {},
         SeedRequirement::certification, "2"},
        {"an approval signature wanted", seed([](SeedValues& v) { v.certificationLevel = 0; }), {},
         SeedRequirement::none, ""},
        {"revocation data in the signature required", seed([](SeedValues& v) { v.addRevInfo = true; v.flags = 32; }),
         {}, SeedRequirement::revocationInfo, ""},
        {"a legal attestation required",
         seed([](SeedValues& v) { v.legalAttestations = {"JavaScript"}; v.flags = 16; }), {},
         SeedRequirement::legalAttestation, "\"JavaScript\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The reason string decides the reasons rows; '.' as the only listed reason means that
        // none may be given, so 'C' is refused and an empty reason passes.
        const SignatureChoice choice =
            chooseSignature(row.seed, {row.terms.qualified, row.terms.reason, row.terms.timestamped});
        EXPECT_EQ(choice.unmet, row.unmet);
        EXPECT_EQ(choice.values, row.values);
        // filter and subFilter are only compared when nothing is unmet; a refused choice's format
        // is not checked.
        if (row.unmet == SeedRequirement::none) {
            EXPECT_EQ(choice.filter, row.filter);
            EXPECT_EQ(choice.subFilter, row.subFilter);
        }
    }
}

}  // namespace
