// build/bin/veloris-sign end to end, against the demo card made by
// scripts/make-demo-card.sh on the real SoftHSM2 module, on inputs made by
// qpdf at test time. Every signed file is checked by pdfsig, by
// `openssl cms -verify` over its byte ranges with the demo CA, and by qpdf.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "tests/cli/CliTestSupport.h"
#include "tests/support/PdfInputs.h"

namespace {

namespace fs = std::filesystem;
using veloris::test::certifiedPdf;
using veloris::test::CommandResult;
using veloris::test::haveTool;
using veloris::test::readText;
using veloris::test::run;
using veloris::test::sourceDir;
using veloris::test::tinyPdf;
using veloris::test::TempDir;
using veloris::test::writeText;
using namespace veloris::test::cli;

// Resolves a file shipped in the source tree's examples folder, for example the contract PDF that
// most inputs are derived from and the PNG and XML seals.
fs::path example(const std::string& name) { return sourceDir() / "examples" / name; }

// All tests share one demo card and one log file, and each test gets its own scratch folder, so
// the checks on folder contents below see only that test's files.
class SignerProgram : public ::testing::Test {
protected:
    // The card is built once for the whole suite because setting it up on the module is costly;
    // every test reads it through card().
    static void SetUpTestSuite() { card_ = std::make_unique<DemoCard>(); }
    static void TearDownTestSuite() { card_.reset(); }

    void SetUp() override {
        // A failed card setup stops each test here with the reason, instead of producing confusing
        // signer failures later.
        ASSERT_TRUE(card_->error().empty()) << card_->error();
        // The verifying tools are required, so a missing one fails the test rather than letting it
        // pass without checks.
        for (const char* tool : {"pdfsig", "qpdf", "openssl"}) ASSERT_TRUE(haveTool(tool)) << tool;
    }

    static const DemoCard& card() { return *card_; }

    // The example document turned into another kind of input by qpdf.
    fs::path input(const std::string& name, const std::vector<std::string>& qpdfArguments) {
        // The qpdf output goes into this test's scratch folder under the given name; qpdf reads
        // the example first and writes the output second.
        const fs::path path = work_ / name;
        std::vector<std::string> argv{"qpdf"};
        argv.insert(argv.end(), qpdfArguments.begin(), qpdfArguments.end());
        argv.push_back(example("mustervertrag.pdf").string());
        argv.push_back(path.string());
        const CommandResult made = run(argv);
        // EXPECT rather than ASSERT lets the path be returned anyway, so a qpdf failure shows up
        // here and again as a signer failure.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }

    // Each argument list is extended by withCard for the shared card before runSigner starts the
    // program.
    CommandResult sign(std::vector<std::string> arguments) { return runSigner(card(), withCard(card(), std::move(arguments))); }

    // Every signature must pass all three verifiers, so each count must equal the expected number,
    // and the signed ranges must cover the whole file except the /Contents value.
    static void expectAllValid(const fs::path& pdf, int signatures) {
        const Verdict v = verifySignedFile(pdf, card().caFile());
        EXPECT_EQ(v.signatures, signatures) << v.details;
        EXPECT_EQ(v.pdfsigValid, signatures) << v.details;
        EXPECT_EQ(v.opensslVerified, signatures) << v.details;
        EXPECT_TRUE(v.coversAllButContents) << v.details;
        EXPECT_TRUE(v.qpdfClean) << v.details;
    }

    // Used to prove an incremental update: the signed file must begin with every byte of its
    // input.
    static bool startsWith(const std::string& text, const std::string& prefix) {
        return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    }

    // This is a non-static member, so a new folder is made for every test.
    TempDir work_;
    // Shared by all tests; set in SetUpTestSuite and released in TearDownTestSuite.
    static std::unique_ptr<DemoCard> card_;
};

// Out-of-class definition of the shared card pointer, which stays empty until SetUpTestSuite runs.
std::unique_ptr<DemoCard> SignerProgram::card_;

// Each row makes an input of a different structure with qpdf and signs it with different options,
// so every combination has to survive all verifiers.
TEST_F(SignerProgram, signsEveryKindOfInputSoThatIndependentToolsAcceptIt) {
    struct Row {
        std::vector<std::string> qpdf;  // how the input is made from the example
        std::vector<std::string> options;
        const char* why;
    };
    // Seal paths are passed as plain strings because the rows mix them into option lists.
    const std::string png = example("seal-background.png").string();
    const std::string xml = example("siegel-vorlage.xml").string();
    const Row rows[] = {
        {{}, {}, "classic table, invisible qualified (EC) signature"},
        {{"--object-streams=generate"}, {"--advanced"}, "xref stream and object streams, invisible advanced (RSA)"},
        {{"--linearize"}, {"--seal", png, "--page", "-1", "--rect", "10,5,40,15"}, "linearized, PNG seal on the last page"},
        {{}, {"--advanced", "--seal", xml, "-r", "Prüfung (intern) \\ ok", "-l", "Wien"},
         "seal template placed as the window would, texts with PDF delimiters and umlauts"},
        {{"--rotate=+90:1"}, {"--seal", xml, "--rect", "55,5,95,20"}, "rotated first page with a template seal"},
    };
    // n is incremented before it is used, so row 1 writes in1.pdf and out1.pdf, and each row gets
    // fresh files.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // An empty qpdf list just rewrites the example with qpdf's defaults, which gives the
        // classic xref table case.
        const fs::path in = input("in" + std::to_string(++n) + ".pdf", row.qpdf);
        const fs::path out = work_ / ("out" + std::to_string(n) + ".pdf");
        std::vector<std::string> arguments = row.options;
        // The rows' options come first, then -o with the output, and the document is always the
        // last argument.
        arguments.insert(arguments.end(), {"-o", out.string(), in.string()});
        const CommandResult result = sign(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // On success stdout holds only the written path, followed by one newline.
        EXPECT_EQ(result.out, out.string() + "\n");
        // If the input is not kept as a byte prefix, earlier revisions or signatures would not be
        // preserved.
        EXPECT_TRUE(startsWith(readText(out), readText(in))) << "the input must stay a byte prefix of the output";
        expectAllValid(out, 1);
    }
}

// The widget's /Rect in the signature update of a signed file.
std::vector<double> widgetRect(const std::string& signedFile, std::size_t inputSize) {
    const std::string update = signedFile.substr(inputSize);
    for (std::size_t at = update.find("/Rect"); at != std::string::npos; at = update.find("/Rect", at + 1)) {
        // Reads the numbers after the next '['; the classic locale keeps the decimal point
        // independent of the test machine's locale.
        std::istringstream numbers(update.substr(update.find('[', at) + 1));
        numbers.imbue(std::locale::classic());
        std::vector<double> rect(4);
        for (double& v : rect) numbers >> v;
        // The first /Rect wider than zero wins; if there is none, the empty result fails the size
        // check in the caller.
        if (rect[2] > rect[0]) return rect;  // the visible widget, not an empty one
    }
    return {};
}

// Without --rect the seal is placed from the stored settings or their defaults, the same way the
// window places it.
TEST_F(SignerProgram, sealWithoutRectGoesWhereTheWindowPutsItWithTheStoredSettings) {
    // The 600 x 230 pixel seal on the 595 x 842 pt example page (1240 x 1754
    // pixels at 150 dpi), placed at xpos/ypos percent, scaled by zoom, kept
    // on the page.
    struct Row {
        // Rows run in order and the file is never removed, so the row without settings has to come
        // first.
        const char* settings;  // settings.ini written before the run; empty: none
        std::vector<double> rect;
        const char* why;
    };
    // At 150 dpi a 600 x 230 pixel seal is 288 x 110.4 pt. At zoom 50 that becomes 144 x 55.2,
    // clamped to the right edge (595 - 144 ≈ 451). At zoom 100 it stays 288 x 110.4, placed at 10%
    // of 595 = 59.5, with its top at 842 - 20% of 842 = 673.6.
    const Row rows[] = {
        {"", {451.048, 0.0, 595.0, 55.205}, "defaults xpos 100, ypos 100, zoom 50: lower right corner"},
        {"[Signature]\nxpos = integer:10\nypos = integer:20\nzoom = integer:100\n", {59.5, 563.19, 347.40, 673.6},
         "stored xpos 10, ypos 20, zoom 100"},
    };
    const fs::path in = example("mustervertrag.pdf");
    // The signer reads its settings from below the card's folder, so the settings file is written
    // there.
    const fs::path settings = card().folder() / "config" / "Norvik GmbH" / "Veloris PDF" / "settings.ini";
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // An empty settings text means no file is written, so the program's defaults apply.
        if (*row.settings) {
            fs::create_directories(settings.parent_path());
            writeText(settings, row.settings);
        }
        const fs::path out = work_ / ("placed" + std::to_string(++n) + ".pdf");
        const CommandResult result = sign({"--seal", example("seal-background.png").string(), "-o", out.string(), in.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The file size of the input marks where the signature update starts in the output.
        const std::vector<double> rect = widgetRect(readText(out), fs::file_size(in));
        ASSERT_EQ(rect.size(), 4u);
        // A tolerance of 0.05 pt absorbs rounding in the written coordinates.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], row.rect[i], 0.05) << "corner value " << i;
        expectAllValid(out, 1);
    }
}

// With no -o, the output name is the input name plus -signed, so signing the signed file again
// gives doc-signed-signed.pdf.
TEST_F(SignerProgram, secondSignatureOnASignedFileKeepsTheFirstValid) {
    const fs::path first = work_ / "doc-signed.pdf";
    fs::copy_file(example("mustervertrag.pdf"), work_ / "doc.pdf");
    ASSERT_EQ(sign({(work_ / "doc.pdf").string()}).exitCode, 0);  // default output name
    ASSERT_TRUE(fs::exists(first));
    const fs::path second = work_ / "doc-signed-signed.pdf";
    // The second signature uses the other key and a template seal, and it must not invalidate the
    // first one.
    const CommandResult again = sign({"--advanced", "--seal", example("siegel-vorlage.xml").string(), first.string()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The second update has to append to the first signed file without changing any of its bytes.
    EXPECT_TRUE(startsWith(readText(second), readText(first)));
    expectAllValid(second, 2);
}

// The log has to carry the same signing lines as the window, and the PIN must appear in none of
// the outputs.
TEST_F(SignerProgram, logHasTheSigningLinesOfTheWindowAndThePinAppearsNowhere) {
    const fs::path in = input("in.pdf", {});
    const fs::path out = work_ / "out.pdf";
    const CommandResult result = sign({"-r", "Freigabe", "-o", out.string(), in.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string log = readText(card().logFile());
    const std::vector<std::string> inOrder = {
        "MESSAGE START VELORISPDF V1.0 1.11.14.5",
        "MESSAGE " + card().caFile().string(),
        "MESSAGE velorisPdf: Enumerate card slots",
        "MESSAGE velorisPdf: Start preparing " + in.string(),
        "MESSAGE velorisPdf: ========================================",
        "MESSAGE velorisPdf: Non visible Signature",
        "MESSAGE velorisPdf: Start signing " + in.string(),
        "MESSAGE velorisPdf: Signing successful, start writing file: " + out.string(),
        "MESSAGE velorisPdf: Successfully wrote file: " + out.string(),
    };
    // The search resumes after each match, so a line that is present but out of order still fails.
    std::size_t at = 0;
    for (const std::string& line : inOrder) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found + line.size();
    }
    // The PIN is checked in the log file, in stdout and in stderr.
    for (const std::string& text : {log, result.out, result.err})
        EXPECT_EQ(text.find(kDemoPin), std::string::npos);
}

TEST_F(SignerProgram, encryptedInputEndsWithStatus2AndTheEngineStatusAndNoOutput) {
    // qpdf's --encrypt takes the user password, the owner password and the key length, and "--"
    // ends its encryption options.
    const fs::path in = input("secret.pdf", {"--encrypt", "", "owner", "256", "--"});
    const fs::path out = work_ / "secret-signed.pdf";
    const CommandResult result = sign({in.string()});
    // The refusal comes from the document engine: status 2, with the engine's code in the message
    // and in the log.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("encrypted PDF documents cannot be signed (-10)"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(readText(card().logFile()).find("velorisPdf: Prepare document returned with error: -10"), std::string::npos);
}

// Status 2 is used for problems with a document or seal that can be read, and status 1 for options
// the program rejects outright (an unsupported seal type, an unusable CA file).
TEST_F(SignerProgram, documentAndSealProblemsEndWithStatus2Or1) {
    writeText(work_ / "broken.pdf", "%PDF-1.7\nnot really a PDF\n");
    writeText(work_ / "bad.xml", "<Seal><Label type='static' colour='red'>x</Label></Seal>");
    writeText(work_ / "seal.gif", "GIF89a");
    const fs::path doc = input("doc.pdf", {});
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* mentions;
    };
    const Row rows[] = {
        {{(work_ / "missing.pdf").string()}, 2, "No such file"},
        {{(work_ / "broken.pdf").string()}, 2, "(-"},
        {{"--seal", (work_ / "bad.xml").string(), doc.string()}, 2, "cannot be read (code 6)"},
        {{"--seal", (work_ / "missing.png").string(), doc.string()}, 2, "missing.png"},
        {{"--seal", (work_ / "seal.gif").string(), doc.string()}, 1, "PNG, JPEG or XML"},
        {{"--seal", example("seal-background.png").string(), "--page", "9", doc.string()}, 2,
         "the page for the signature does not exist (-15)"},
        {{"--ca-file", (work_ / "none.pem").string(), doc.string()}, 1, "CA file"},
    };
    for (const Row& row : rows) {
        // The trace shows the first and last argument, which is enough to tell the rows apart.
        SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
        const CommandResult result = sign(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_NE(result.err.find(row.mentions), std::string::npos) << result.err;
        // No output path is printed for any failed run.
        EXPECT_TRUE(result.out.empty());
    }
    // No failing row may leave a signed file, even a partly written one.
    for (const std::string& name : folderEntries(work_.path()))
        EXPECT_EQ(name.find("-signed"), std::string::npos) << name;
}

TEST_F(SignerProgram, damagedTablesAndNoChangesCertificationEndWithStatus2AndSayWhy) {
    const std::string plain = tinyPdf("", {});
    std::string damaged = plain;
    // "xref\n" has five characters, so this erases the four characters "0 4\n" that follow it.
    damaged.erase(damaged.find("xref\n0 4\n") + 5, 4);  // the subsection line
    // The tiny certified PDF is made with permissions 1, and the signer refuses any change to it.
    const std::string certified = certifiedPdf(1);
    struct Row {
        const char* name;
        std::string pdf;
        const char* says;
    };
    const Row rows[] = {
        {"damaged.pdf", damaged,
         "the cross-reference table of the document is damaged; open and save it in a PDF program first (-31)"},
        {"certified.pdf", certified,
         "the document is certified and allows no changes; a signature would break its certification (-32)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeText(work_ / row.name, row.pdf);
        const CommandResult result = sign({(work_ / row.name).string()});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
    }
    for (const std::string& name : folderEntries(work_.path()))
        EXPECT_EQ(name.find("-signed"), std::string::npos) << name;
    // With permissions 2 the same document is signed.
    writeText(work_ / "fill-in.pdf", std::string(certified).replace(certified.find("/P 1"), 4, "/P 2"));
    // "/P 1" and "/P 2" have the same length, so the byte offsets in the xref stay correct after
    // the swap.
    ASSERT_EQ(sign({(work_ / "fill-in.pdf").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(work_ / "fill-in-signed.pdf"));
}

// Status 4 with a hint to use --force, and the existing file stays as it was.
TEST_F(SignerProgram, existingOutputIsReplacedOnlyWithForce) {
    const fs::path in = input("in.pdf", {});
    const fs::path out = work_ / "out.pdf";
    writeText(out, "keep me");
    const CommandResult refused = sign({"-o", out.string(), in.string()});
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(readText(out), "keep me");

    const CommandResult forced = sign({"--force", "-o", out.string(), in.string()});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    expectAllValid(out, 1);
    // The forced replace leaves no temporary or backup file next to the output.
    EXPECT_EQ(folderEntries(work_.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
}

TEST_F(SignerProgram, unwritableOutputEndsWithStatus4AndLeavesNothingBehind) {
    const fs::path in = input("in.pdf", {});
    // A directory at the output path cannot be replaced, even with --force.
    fs::create_directory(work_ / "out.pdf");  // a folder where the file should go
    const CommandResult result = sign({"--force", "-o", (work_ / "out.pdf").string(), in.string()});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
    EXPECT_EQ(folderEntries(work_.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    // The failed write puts nothing inside that folder either.
    EXPECT_TRUE(fs::is_empty(work_ / "out.pdf"));
    EXPECT_NE(readText(card().logFile()).find("velorisPdf: Could not write file: "), std::string::npos);
}

// These runs call the program directly instead of through sign(), so the PIN and card options are
// exactly what each row sets.
TEST_F(SignerProgram, cardAndPinFailuresEndWithStatus3AndNoOutput) {
    const fs::path in = input("in.pdf", {});
    writeText(work_ / "wrong-pin", "654321\n");
    // The correct PIN file is used wherever the row tests something other than the PIN.
    const std::string rightPin = card().pinFile().string();
    struct Row {
        std::vector<std::string> arguments;  // before the document
        std::vector<std::string> wrapper;    // runs the program, when not empty
        const char* mentions;
    };
    const Row rows[] = {
        {{"--pin-file", (work_ / "wrong-pin").string()}, {}, "refused the PIN"},
        {{"--pin-file", rightPin, "--module", "/nonexistent/libnothing.so"}, {}, "module"},
        {{"--pin-file", rightPin, "--slot", "5"}, {}, "no signer 5"},
        // No PIN file and no terminal to ask on (setsid drops the controlling terminal).
        {{}, {"setsid", "-w"}, "--pin-file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mentions);
        std::vector<std::string> argv = row.wrapper;
        // The CA file is always given, so only the row's card options vary, and the document comes
        // last.
        argv.insert(argv.end(), {signerProgram().string(), "--ca-file", card().caFile().string()});
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        argv.push_back(in.string());
        const CommandResult result = run(argv, {}, card().environment());
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_NE(result.err.find(row.mentions), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(work_ / "in-signed.pdf"));
    }
}

// --list prints one line per signer; --advanced selects the signing key instead of the qualified
// one, and a different key id shows in the parentheses.
TEST_F(SignerProgram, listShowsEachSignerAsTheWindowDoes) {
    const CommandResult qualified = runSigner(card(), {"--list"});
    EXPECT_EQ(qualified.exitCode, 0) << qualified.err;
    EXPECT_EQ(qualified.out, "Erika Mustermann (0x1001)\n");
    const CommandResult advanced = runSigner(card(), {"--list", "--advanced"});
    EXPECT_EQ(advanced.exitCode, 0) << advanced.err;
    EXPECT_EQ(advanced.out, "Erika Mustermann (0x1002)\n");
}

TEST_F(SignerProgram, convertSignsTheArchivalCopyAndAFailedConversionIsNamed) {
    // The archival conversion uses Ghostscript, so the test is skipped rather than failed where it
    // is missing.
    if (!haveTool("gs")) GTEST_SKIP() << "Ghostscript missing";
    const fs::path in = input("in.pdf", {});
    const fs::path out = work_ / "archived.pdf";
    const CommandResult converted = sign({"--convert", "--dpi", "150", "-o", out.string(), in.string()});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    expectAllValid(out, 1);
    // An output intent shows that the PDF/A copy was signed, not the original input.
    EXPECT_NE(readText(out).find("/OutputIntents"), std::string::npos) << "the signed bytes are the PDF/A copy";

    writeText(work_ / "broken.pdf", "%PDF-1.7\ngarbage\n");
    // The garbage file makes the conversion fail; the error has to name the conversion, and
    // nothing is written.
    const CommandResult failed = sign({"--convert", (work_ / "broken.pdf").string()});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_NE(failed.err.find("conversion"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(work_ / "broken-signed.pdf"));
}

// The archival conversion rewrites the whole document: for a signed one
// --convert is refused (status 2, nothing written) and its signatures stay
// valid; in a batch the unsigned documents are still converted and signed.
TEST_F(SignerProgram, convertIsRefusedForSignedDocumentsWhoseSignaturesStayValid) {
    // Ghostscript is needed only for the conversion, so without it there is nothing to test here.
    if (!haveTool("gs")) GTEST_SKIP() << "Ghostscript missing";
    const fs::path in = input("in.pdf", {});
    const fs::path once = work_ / "einmal.pdf", twice = work_ / "zweifach.pdf";
    ASSERT_EQ(sign({"-o", once.string(), in.string()}).exitCode, 0);
    ASSERT_EQ(sign({"--advanced", "-o", twice.string(), once.string()}).exitCode, 0);
    // The bytes are kept so the refusal can be shown to leave the signed file untouched.
    const std::string before = readText(twice);

    const CommandResult refused = sign({"--convert", "-o", (work_ / "c.pdf").string(), twice.string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(twice.string() + " is signed or certified, and converting it (--convert) would "
                               "remove its signatures"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(work_ / "c.pdf"));
    EXPECT_EQ(readText(twice), before);
    expectAllValid(twice, 2);
    EXPECT_NE(readText(card().logFile()).find("the archival conversion would remove them. Not converted, not signed."),
              std::string::npos);

    const CommandResult batch =
        sign({"--convert", "--output-dir", (work_ / "stapel").string(), twice.string(), in.string()});
    EXPECT_EQ(batch.exitCode, 2) << batch.err;
    // Only the unsigned document's result may appear in the output folder.
    EXPECT_EQ(folderEntries(work_ / "stapel"), std::vector<std::string>{"in-signed.pdf"});
    expectAllValid(work_ / "stapel/in-signed.pdf", 1);
}

// Warnings that go with a signed file: a seal text too long even when drawn
// smaller, links and form fields the conversion left out.
TEST_F(SignerProgram, signsButWarnsOfACutSealTextAndOfWhatTheConversionLeftOut) {
    const fs::path in = input("in.pdf", {});
    const std::string xml = example("siegel-vorlage.xml").string();
    const std::string cut = "the text does not fit completely into the seal";
    const std::string tooLong =
        "Zustimmung zum Rahmenvertrag Nr. 2024-117 samt Anlagen 1 bis 4 in der Fassung vom 3. März 2025";
    const CommandResult fits = sign({"--seal", xml, "-r", "Zustimmung zum Rahmenvertrag Nr. 2024-117", "-o",
                                     (work_ / "passt.pdf").string(), in.string()});
    // The shorter reason fits the seal, so no cut warning may appear for it.
    ASSERT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(fits.err.find(cut), std::string::npos) << fits.err;
    const CommandResult cutOff = sign({"--seal", xml, "-r", tooLong, "-o", (work_ / "zulang.pdf").string(), in.string()});
    ASSERT_EQ(cutOff.exitCode, 0) << cutOff.err;
    // The warning goes to stderr, prefixed with the program name and the document, and the file is
    // still signed and valid.
    EXPECT_NE(cutOff.err.find("veloris-sign: warning: " + in.string() + ": " + cut), std::string::npos) << cutOff.err;
    expectAllValid(work_ / "zulang.pdf", 1);

    // Returns instead of skipping, so the seal checks above still count without Ghostscript.
    if (!haveTool("gs")) return;
    // The input from annotatedPdf(2, 1) is expected to give a warning about 2 link annotations and
    // 1 form field.
    writeText(work_ / "formular.pdf", veloris::test::annotatedPdf(2, 1));
    const CommandResult converted = sign({"--convert", "-o", (work_ / "formular-a.pdf").string(),
                                          (work_ / "formular.pdf").string()});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_NE(converted.err.find("the conversion into the archival format left out 2 link annotations and 1 form "
                                 "field"),
              std::string::npos)
        << converted.err;
}

// Usage errors exit with 1 and point to --help; --help and --version write to stdout and exit with
// 0.
TEST_F(SignerProgram, usageErrorsEndWithStatus1AndHelpWithStatus0) {
    const CommandResult noDocument = runSigner(card(), {});
    EXPECT_EQ(noDocument.exitCode, 1);
    EXPECT_NE(noDocument.err.find("--help"), std::string::npos);
    const CommandResult help = runSigner(card(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    const CommandResult version = runSigner(card(), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(startsWith(version.out, "veloris-sign "));
}

}  // namespace
