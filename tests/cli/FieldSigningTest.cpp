// veloris-sign --list-fields and --field end to end on prepared contracts
// made by pikepdf at test time (tests/support/signature_fields.py), on the
// demo card. Each signed file is checked by pdfsig (the signature is in the
// named field), `mutool sign -v`, `openssl cms -verify` over its byte ranges
// and `qpdf --check`; pikepdf reads its fields back: the same fields, the
// same pages and rectangles, the chosen one signed. The seal is looked for
// in the page as poppler draws it.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "tests/cli/CliTestSupport.h"
#include "tests/support/PdfInputs.h"
#include "tests/support/PreparedContracts.h"

namespace {

namespace fs = std::filesystem;
using veloris::test::CommandResult;
using veloris::test::formFieldsByPikepdf;
using veloris::test::haveTool;
using veloris::test::readText;
using veloris::test::run;
using veloris::test::sourceDir;
using veloris::test::TempDir;
using namespace veloris::test::cli;

// Field names of the prepared contracts; in the kids contract the client's field sits under
// Vertrag.
const std::string kClient = "Unterschrift Auftraggeber";
const std::string kContractor = "Unterschrift Auftragnehmer";

// The card and the contracts are made once per suite and kept in static members, so every test
// signs with the same card. Each test gets its own work_ folder and run counter.
class FieldSigning : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        card_ = std::make_unique<DemoCard>();
        contracts_ = std::make_unique<TempDir>();
        // A failure here is kept, and each test's SetUp reports it.
        contractError_ = veloris::test::makePreparedContracts(contracts_->path());
    }
    static void TearDownTestSuite() {
        card_.reset();
        contracts_.reset();
    }

    void SetUp() override {
        // Each test stops at once when the card, the contracts or one of the outside tools is
        // missing.
        ASSERT_TRUE(card_->error().empty()) << card_->error();
        ASSERT_TRUE(contractError_.empty()) << contractError_;
        for (const char* tool : {"pdfsig", "qpdf", "openssl", "mutool", "pdftoppm"}) ASSERT_TRUE(haveTool(tool)) << tool;
    }

    static fs::path contract(const std::string& name) { return contracts_->path() / (name + ".pdf"); }
    static std::string example(const std::string& name) { return (sourceDir() / "examples" / name).string(); }

    CommandResult sign(std::vector<std::string> arguments) {
        // Every signing run gets the PIN file and the demo CA ahead of its own arguments.
        return runSigner(*card_, withCard(*card_, std::move(arguments)));
    }

    // Signs into the field and checks the file with every tool; the
    // signed file, empty when signing failed.
    fs::path signInto(const fs::path& input, const std::string& field, std::vector<std::string> options,
                      int signatures = 1) {
        // ++runs_ gives each call its own file name (signed-1.pdf, signed-2.pdf, and so on); the
        // refusal test relies on runs_ matching the number of signed files in work_.
        const fs::path out = work_ / ("signed-" + std::to_string(++runs_) + ".pdf");
        // The field, the output and the input go last, after the caller's options.
        options.insert(options.end(), {"--field", field, "-o", out.string(), input.string()});
        const CommandResult result = sign(options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Returns an empty path at once on failure, because the checks below need the output file.
        if (result.exitCode != 0) return {};
        // The signed file must begin with the input's bytes unchanged, with the signature appended
        // after them.
        EXPECT_EQ(readText(out).substr(0, fs::file_size(input)), readText(input)) << "the input stays a prefix";
        const Verdict v = verifySignedFile(out, card_->caFile());
        // signatures counts every signature in the file, earlier ones included, so a second
        // signing passes 2.
        EXPECT_EQ(v.signatures, signatures) << v.details;
        EXPECT_EQ(v.pdfsigValid, signatures) << v.details;
        EXPECT_EQ(v.opensslVerified, signatures) << v.details;
        EXPECT_TRUE(v.coversAllButContents) << v.details;
        EXPECT_TRUE(v.qpdfClean) << v.details;
        EXPECT_EQ(signatureInFieldProblems(out, field), "");
        return out;
    }

    TempDir work_;
    int runs_ = 0;
    static std::unique_ptr<DemoCard> card_;
    static std::unique_ptr<TempDir> contracts_;
    static std::string contractError_;
};

std::unique_ptr<DemoCard> FieldSigning::card_;
std::unique_ptr<TempDir> FieldSigning::contracts_;
std::string FieldSigning::contractError_;

// pikepdf's line of a field after the signature went into it.
std::string signedLine(const std::string& emptyLine, const std::string& subFilter, const std::string& lock) {
    // Splits the line at each tab. For "a\tb", the first pass takes "a" and moves at to 2; the
    // second finds no tab and takes the rest from 2, using npos as the length.
    std::vector<std::string> columns;
    std::size_t at = 0;
    for (std::size_t tab = emptyLine.find('\t'); ; tab = emptyLine.find('\t', at)) {
        columns.push_back(emptyLine.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    // A line of any other shape comes back marked, so the comparison fails and shows it.
    if (columns.size() != 7) return "unexpected: " + emptyLine;
    // Columns 4 to 6 become the state, the sub filter and the lock; the first four must stay as
    // they were.
    columns[4] = "signed";
    columns[5] = subFilter;
    columns[6] = lock;
    std::string line;
    for (const std::string& column : columns) line += (line.empty() ? "" : "\t") + column;
    return line;
}

TEST_F(FieldSigning, signsIntoThePreparedFieldVisiblyAndInvisiblyAndEveryToolFindsItThere) {
    struct Row {
        std::string contract;
        std::string field;
        std::vector<std::string> options;
        // Defaults for most rows: the CAdES sub filter and no lock ("-").
        std::string subFilter = "/ETSI.CAdES.detached";
        std::string lock = "-";
    };
    const std::string png = example("seal-background.png");
    const std::string xml = example("siegel-vorlage.xml");
    // Covers a field at the top level, under a parent, with a separate widget, in an object
    // stream, on page two, on a rotated page and as the second of two, plus invisible and advanced
    // signing, a field lock and seed values.
    const Row rows[] = {
        {"top-level", kClient, {"--seal", xml}},
        {"top-level", kClient, {}},
        {"kids", "Vertrag." + kClient, {"--seal", png}},
        {"separate-widget", kClient, {"--seal", png, "-r", "Freigabe"}},
        {"object-stream", kClient, {"--advanced"}},
        {"object-stream", kClient, {"--seal", xml}},
        {"page-two", kClient, {"--seal", png}},
        {"rotated", kClient, {"--seal", xml}},
        {"two-fields", kContractor, {"--seal", png}},
        {"locked", kClient, {"--seal", png}, "/ETSI.CAdES.detached", "/Include Betrag"},
        // The field prefers the PKCS #7 format and requires one of its reasons.
        {"seed-values", kClient, {"-r", "Geprüft", "--seal", png}, "/adbe.pkcs7.detached"},
    };
    for (const Row& row : rows) {
        // Rows without options are traced as invisible; the others by their first option.
        SCOPED_TRACE(row.contract + " " + (row.options.empty() ? "invisible" : row.options.front()));
        const std::vector<std::string> before = formFieldsByPikepdf(contract(row.contract));
        const fs::path out = signInto(contract(row.contract), row.field, row.options);
        // signInto has already reported a failed signing.
        if (out.empty()) continue;
        // The same fields on the same pages with the same rectangles (no
        // field was added); the chosen one is signed now.
        std::vector<std::string> expected = before;
        for (std::string& line : expected)
            if (line.starts_with(row.field + "\t")) line = signedLine(line, row.subFilter, row.lock);
        EXPECT_EQ(formFieldsByPikepdf(out), expected);
    }
}

TEST_F(FieldSigning, aFieldWithoutAreaStaysInvisibleAndSaysSo) {
    const fs::path out = work_ / "zero.pdf";
    const CommandResult result =
        sign({"--seal", example("seal-background.png"), "--field", kClient, "-o", out.string(),
              contract("zero-size").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The warning names the input file and the field, and signing still ends with exit code 0.
    EXPECT_NE(result.err.find("warning: " + contract("zero-size").string() + ": the signature field \"" + kClient +
                              "\" has no area on the page; the signature is invisible"),
              std::string::npos)
        << result.err;
    // No image XObject appears in the output, which shows that no seal picture was written.
    EXPECT_EQ(readText(out).find("/Subtype/Image"), std::string::npos) << "no seal picture is written";
    const Verdict v = verifySignedFile(out, card_->caFile());
    EXPECT_EQ(v.pdfsigValid, 1) << v.details;
    EXPECT_EQ(v.opensslVerified, 1) << v.details;
}

TEST_F(FieldSigning, theSecondPreparedFieldTakesTheSecondSignature) {
    const fs::path first = signInto(contract("two-fields"), kClient, {"--seal", example("seal-background.png")});
    ASSERT_FALSE(first.empty());
    // This run signs the first run's output, so the file then holds 2 signatures and both are
    // checked.
    const fs::path second = signInto(first, kContractor, {"--advanced", "--seal", example("siegel-vorlage.xml")}, 2);
    ASSERT_FALSE(second.empty());
    // Listing needs no card arguments; each line gives the name, page, rectangle and state,
    // separated by tabs.
    const CommandResult listed = runSigner(*card_, {"--list-fields", second.string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, kClient + "\t1\t56 80 256 140\tsigned\n" + kContractor + "\t1\t320 80 520 140\tsigned\n");
}

// A gray picture of the first page as poppler draws it at 72 dpi: one byte
// per point.
struct PagePicture {
    int width = 0;
    int height = 0;
    std::string pixels;
    // Pixels are stored row by row, so (x, y) sits at y * width + x, with y counted from the top.
    unsigned char at(int x, int y) const { return static_cast<unsigned char>(pixels[y * width + x]); }
};

PagePicture firstPage(const fs::path& pdf, const fs::path& folder) {
    const fs::path stem = folder / pdf.stem();
    // pdftoppm draws page 1 only and, with -singlefile, writes stem.pgm without a page number.
    const CommandResult drawn =
        run({"pdftoppm", "-gray", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf.string(), stem.string()});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
    std::ifstream in(stem.string() + ".pgm", std::ios::binary);
    PagePicture picture;
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    // Skips the single white-space byte after the maximum value, where the raster begins.
    in.get();
    // The buffer is sized from the header and zero-filled, so a short file leaves its tail zero.
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, '\0');
    in.read(picture.pixels.data(), static_cast<std::streamsize>(picture.pixels.size()));
    return picture;
}

// Where the signed page differs from the unsigned one: left, top, right, bottom.
std::array<int, 4> changedArea(const PagePicture& before, const PagePicture& after) {
    // Left and top start at the far edges and right and bottom at -1, so box[2] stays -1 when no
    // pixel changed.
    std::array<int, 4> box{after.width, after.height, -1, -1};
    for (int y = 0; y < std::min(before.height, after.height); ++y)
        for (int x = 0; x < std::min(before.width, after.width); ++x)
            if (std::abs(before.at(x, y) - after.at(x, y)) > 8) {
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
    return box;
}

TEST_F(FieldSigning, theSealIsDrawnIntoTheFieldScaledToFitWithItsAspectKept) {
    // The 600 x 230 seal picture in the 200 x 60 pt field at 56, 80 on the
    // 842 pt high page: 156.5 x 60 pt, centred; on the page turned by 90
    // degrees the 60 x 200 pt field at 400, 300 shows as 200 x 60 pt with
    // its left edge at 300 and its top at 400.
    const struct {
        std::string contract;
        std::array<double, 4> expected;  // left, top, right, bottom in points of the page as shown
    } rows[] = {
        {"top-level", {56 + 21.7, 842 - 140, 56 + 21.7 + 156.5, 842 - 80}},
        {"rotated", {300 + 21.7, 400, 300 + 21.7 + 156.5, 460}},
    };
    // 156.5 is 600 / 230 * 60, because the field's height limits the scale, and 21.7 is the
    // centering margin (200 - 156.5) / 2. Top and bottom are 842 - 140 = 702 and 842 - 80 = 762,
    // since the picture counts down from the top.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.contract);
        const fs::path out = signInto(contract(row.contract), kClient, {"--seal", example("seal-background.png")});
        ASSERT_FALSE(out.empty());
        // Both pages are drawn into work_ under their own stems, then compared.
        const std::array<int, 4> box = changedArea(firstPage(contract(row.contract), work_.path()), firstPage(out, work_.path()));
        ASSERT_GE(box[2], 0) << "nothing was drawn";
        // The tolerance is 2.5 pixels, which at 72 dpi equals 2.5 points.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], row.expected[i], 2.5) << "edge " << i;
    }
}

TEST_F(FieldSigning, refusesFieldsThatCannotTakeTheSignatureAndWritesNothing) {
    // The certified document is written into work_, so it counts among the files checked at the
    // end of each row.
    const fs::path certified = work_ / "certified.pdf";
    veloris::test::writeText(certified, veloris::test::certifiedPdf(1));
    // Signing the lock-all contract leaves the client's field signed and, as a row below expects,
    // the contractor's field locked.
    const fs::path lockedByFirst = signInto(contract("lock-all"), kClient, {});
    ASSERT_FALSE(lockedByFirst.empty());
    const struct {
        fs::path document;
        std::string field;
        std::vector<std::string> options;
        std::string message;
    } rows[] = {
        {contract("top-level"), "Unterschrift Kunde", {},
         "has no signature field \"Unterschrift Kunde\" (see --list-fields)"},
        {contract("text-field"), "Betrag", {}, "the field \"Betrag\" of " + contract("text-field").string() +
                                                   " is no signature field"},
        {lockedByFirst, kClient, {}, "the signature field \"" + kClient + "\" of " + lockedByFirst.string() +
                                         " is signed already"},
        {lockedByFirst, kContractor, {}, "is locked by an earlier signature"},
        {contract("seed-unmet"), kClient, {"--seal", example("seal-background.png")},
         "requires the signature format adbe.x509.rsa_sha1 (SubFilter); this signature does not meet that"},
        {contract("seed-values"), kClient, {"-r", "Einverstanden"},
         "requires one of the reasons \"Genehmigt\", \"Geprüft\""},
        {certified, kClient, {}, "the document is certified and allows no changes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const fs::path out = work_ / "refused.pdf";
        std::vector<std::string> arguments = row.options;
        arguments.insert(arguments.end(), {"--field", row.field, "-o", out.string(), row.document.string()});
        const CommandResult result = sign(arguments);
        // Each refusal exits with 2, prints nothing on stdout and leaves no output file.
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_FALSE(fs::exists(out));
        // work_ holds certified.pdf and the one file signed through signInto, so runs_ + 1 = 2
        // entries; any more would be a leftover.
        EXPECT_EQ(folderEntries(work_.path()).size(), static_cast<std::size_t>(runs_ + 1))
            << "no temporary file is left";
    }
}

TEST_F(FieldSigning, listsTheFieldsOfADocumentWithoutTheCard) {
    const struct {
        fs::path document;
        int exitCode;
        std::string out;
        std::string err;
    } rows[] = {
        {contract("two-fields"), 0, kClient + "\t1\t56 80 256 140\tempty\n" + kContractor + "\t1\t320 80 520 140\tempty\n",
         ""},
        {contract("kids"), 0, "Vertrag." + kClient + "\t1\t56 80 256 140\tempty\n", ""},
        {contract("page-two"), 0, kClient + "\t2\t320 90 520 150\tempty\n", ""},
        {sourceDir() / "examples" / "mustervertrag.pdf", 0, "", "has no signature fields"},
        {work_ / "missing.pdf", 2, "", "cannot read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document.string());
        // No PIN file, no CA file: the listing never reaches the card.
        const CommandResult result = runSigner(*card_, {"--list-fields", row.document.string()});
        // A document without fields still exits with 0 and reports this on stderr; an unreadable
        // one exits with 2.
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_EQ(result.out, row.out);
        // For a row with an empty err this check always passes, since find of an empty string
        // returns 0; such rows check only the exit code and stdout.
        EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
    }
}

}  // namespace
