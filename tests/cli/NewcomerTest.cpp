// veloris-sign as a new user meets it: nothing reaches the card before the
// output can be written, a module that does not load is named with the
// loader's reason, a missing CA file is warned about and the card's own CA
// certificate fills the chain, no contradicting lines without a terminal,
// one log across runs with a capped number of archives, and batches.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "tests/cli/CliTestSupport.h"

namespace {

namespace fs = std::filesystem;
using veloris::test::CommandResult;
using veloris::test::readText;
using veloris::test::run;
using veloris::test::sourceDir;
using veloris::test::TempDir;
using veloris::test::writeText;
using namespace veloris::test::cli;

fs::path example(const std::string& name) { return sourceDir() / "examples" / name; }

// Counts overlapping matches, because each search restarts one character after the last hit: "aa"
// occurs twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One demo card serves the whole suite, but each test gets a fresh work_ folder, so the copied
// in.pdf never collides with an earlier test's copy.
class Newcomer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { card_ = std::make_unique<DemoCard>(); }
    static void TearDownTestSuite() { card_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(card_->error().empty()) << card_->error();
        // copy_file fails if the target exists, so this relies on work_ being new for each test.
        fs::copy_file(example("mustervertrag.pdf"), work_ / "in.pdf");
    }
    static const DemoCard& card() { return *card_; }
    CommandResult sign(std::vector<std::string> arguments) {
        return runSigner(card(), withCard(card(), std::move(arguments)));
    }
    fs::path logFolder() const { return card().logFile().parent_path(); }

    TempDir work_;
    static inline std::unique_ptr<DemoCard> card_;
};

// Exit status 4 with a "cannot write" message, and no card enumeration or signing line in the log,
// shows the output was checked before any card access.
TEST_F(Newcomer, anOutputThatCannotBeWrittenIsRefusedBeforeTheCardIsAsked) {
    struct Row {
        std::string output;
        const char* why;
    };
    fs::create_directory(work_ / "folder.pdf");
    const Row rows[] = {
        {(work_ / "no/such/folder/x.pdf").string(), "the output folder does not exist"},
        {(work_ / "folder.pdf").string(), "the output names a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The log is deleted first so the checks below see only this run's lines, not those of the
        // previous row.
        fs::remove(card().logFile());
        const CommandResult result = sign({"--force", "-o", row.output, (work_ / "in.pdf").string()});
        EXPECT_EQ(result.exitCode, 4) << result.err;
        EXPECT_NE(result.err.find("cannot write " + row.output), std::string::npos) << result.err;
        const std::string log = readText(card().logFile());
        EXPECT_EQ(log.find("velorisPdf: Enumerate card slots"), std::string::npos) << log;
        EXPECT_EQ(log.find("velorisPdf: Start signing"), std::string::npos) << log;
    }
    // Neither row may leave a partial output behind: only the created folder and the copied input
    // may exist.
    EXPECT_EQ(folderEntries(work_.path()), (std::vector<std::string>{"folder.pdf", "in.pdf"}));
}

TEST_F(Newcomer, aModuleThatDoesNotLoadIsNamedWithWhereItCameFromAndWhy) {
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::vector<std::string> mentions;
    };
    // This library loads but exports no C_GetFunctionList, so it checks the path where the module
    // loads but is not PKCS#11.
    const std::string notPkcs11 = "/usr/lib/x86_64-linux-gnu/libz.so.1";  // loads, but is no PKCS#11 module
    const Row rows[] = {
        {{"--module", "/nonexistent/libnothing.so"}, {},
         {"/nonexistent/libnothing.so (--module)", "No such file or directory"}},
        {{}, {"VELORIS_PKCS11_MODULE=/nonexistent/env.so"},
         {"/nonexistent/env.so (VELORIS_PKCS11_MODULE)", "No such file or directory"}},
        {{"--module", notPkcs11}, {}, {notPkcs11 + " (--module)", "C_GetFunctionList"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mentions.front());
        // The row's variables are appended to the card's environment, so the second row gets the
        // module path only from VELORIS_PKCS11_MODULE.
        std::vector<std::string> environment = card().environment();
        environment.insert(environment.end(), row.environment.begin(), row.environment.end());
        std::vector<std::string> argv = withCard(card(), row.arguments);
        argv.push_back((work_ / "in.pdf").string());
        // The program path is put in front last, after withCard and the input have built the rest
        // of the argument list.
        argv.insert(argv.begin(), signerProgram().string());
        const CommandResult result = run(argv, {}, environment);
        EXPECT_EQ(result.exitCode, 3) << result.err;
        const std::string log = readText(card().logFile());
        // Every expected text must appear both on stderr and in the log: where the module came
        // from in parentheses, and the loader's own reason.
        for (const std::string& text : row.mentions) {
            EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
            EXPECT_NE(log.find(text), std::string::npos) << log;
        }
        // Exactly one load-failure line on stderr, so the failure is not reported twice.
        EXPECT_EQ(countOf(result.err, "LoadLibrary/GetProcAddress failed"), 1) << result.err;
    }
}

TEST_F(Newcomer, withoutATrustedCaFileAWarningNamesItAndTheCardsCaFillsTheChain) {
    // A card of its own is used because writing a certificate onto the shared suite card would
    // change what the other tests sign with.
    DemoCard own;  // this card gets the issuing CA's certificate on it
    ASSERT_TRUE(own.error().empty()) << own.error();
    const fs::path intermediate = own.folder() / "card/pki/intermediate.pem";
    const fs::path der = work_ / "intermediate.der";
    // The intermediate certificate is converted from PEM to DER before pkcs11-tool writes it to
    // the token as a certificate object.
    ASSERT_EQ(run({"openssl", "x509", "-in", intermediate.string(), "-outform", "DER", "-out", der.string()}).exitCode, 0);
    const std::vector<std::string> environment = own.environment();
    const CommandResult written = run({"pkcs11-tool", "--module", "/usr/lib/softhsm/libsofthsm2.so", "--token-label",
                                       "Veloris Demo", "--login", "--pin", kDemoPin, "--write-object", der.string(),
                                       "--type", "cert", "--id", "10", "--label", "Demo Signing CA"},
                                      {}, environment);
    ASSERT_EQ(written.exitCode, 0) << written.err;

    const fs::path out = work_ / "out.pdf";
    // No --ca-file is given, so the signer must warn about its default CA file and complete the
    // chain from the card instead.
    std::vector<std::string> argv{signerProgram().string(), "--pin-file", own.pinFile().string(), "-o", out.string(),
                                  (work_ / "in.pdf").string()};
    const CommandResult result = run(argv, {}, environment);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("warning: no trusted CA certificates could be loaded from "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("CAs.pem"), std::string::npos) << result.err;
    EXPECT_NE(readText(own.logFile()).find("CA certificate from the card added to the chain: Veloris Demo Signing CA"),
              std::string::npos);
    // Only the root is missing from the signature: verified against the root alone.
    const Verdict v = verifySignedFile(out, own.folder() / "card/pki/root.pem");
    EXPECT_EQ(v.opensslVerified, 1) << v.details;
    EXPECT_EQ(v.pdfsigValid, 1) << v.details;
}

TEST_F(Newcomer, withoutATerminalOnlyTheReasonIsPrinted) {
    // setsid -w starts the signer in a new session without a controlling terminal and waits for
    // its exit status; without --pin-file the PIN cannot be asked.
    std::vector<std::string> argv{"setsid", "-w", signerProgram().string(), "--ca-file", card().caFile().string(),
                                  (work_ / "in.pdf").string()};
    const CommandResult result = run(argv, {}, card().environment());
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("there is no terminal to ask it on; use --pin-file"), std::string::npos) << result.err;
    // Only the reason may be printed: a second "cancelled" line would contradict it.
    EXPECT_EQ(result.err.find("cancelled"), std::string::npos) << result.err;
}

TEST_F(Newcomer, theLogIsContinuedAcrossRunsAndOldArchivesAreRemoved) {
    fs::create_directories(logFolder());
    // 22 archives of earlier runs, the oldest first; the setting keeps 20.
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 22; ++i) {
        const fs::path archive = logFolder() / ("velorisPdf_2026-01-" + std::to_string(10 + i) + "_10-00-00.log");
        writeText(archive, "old run\n");
        fs::last_write_time(archive, now - std::chrono::hours(24 * (30 - i)));
    }
    // Removing the current log means exactly three START lines are expected, one for each of the
    // three runs below.
    fs::remove(card().logFile());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(runSigner(card(), {"--list"}).exitCode, 0);

    const std::string log = readText(card().logFile());
    EXPECT_EQ(countOf(log, "START VELORISPDF V1.0"), 3) << "each run continues the log";
    // 22 archives pruned down to 20 gives two removal lines in total across the three runs.
    EXPECT_EQ(countOf(log, "velorisPdf: removed old log archive "), 2) << log;
    std::vector<std::string> names = folderEntries(logFolder());
    // 21 = the continued log plus the 20 archives that are kept.
    EXPECT_EQ(names.size(), 21u);  // the log and 20 archives
    EXPECT_FALSE(fs::exists(logFolder() / "velorisPdf_2026-01-10_10-00-00.log")) << "the oldest goes first";
    EXPECT_TRUE(fs::exists(logFolder() / "velorisPdf_2026-01-31_10-00-00.log"));
}

TEST_F(Newcomer, aBatchSignsWhatItCanReportsEachDocumentAndEndsWithTheWorstStatus) {
    writeText(work_ / "broken.pdf", "%PDF-1.7\nnot really a PDF\n");
    fs::copy_file(example("mustervertrag.pdf"), work_ / "second.pdf");
    const CommandResult made =
        run({"qpdf", "--encrypt", "", "owner", "256", "--", example("mustervertrag.pdf").string(),
             (work_ / "secret.pdf").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // With several inputs, -o names a folder, and each output becomes the input's name with
    // "-signed" added.
    const fs::path out = work_ / "signed";
    const CommandResult result =
        sign({"-o", out.string(), (work_ / "in.pdf").string(), (work_ / "broken.pdf").string(),
              (work_ / "missing.pdf").string(), (work_ / "secret.pdf").string(), (work_ / "second.pdf").string()});
    // One signed document cannot outweigh the refused ones: the batch ends with status 2, not 0.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    const std::vector<std::string> lines = {
        "1/5 in.pdf … signed",
        "2/5 broken.pdf … refused: cannot prepare",
        "3/5 missing.pdf … refused: cannot read",
        "4/5 secret.pdf … refused: cannot prepare " + (work_ / "secret.pdf").string() +
            ": encrypted PDF documents cannot be signed (-10)",
        "5/5 second.pdf … signed",
        "veloris-sign: signed 2 of 5 documents",
    };
    // Each line is searched for from just past the previous match, so the lines must appear in
    // this order as well as all be present.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = result.err.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << result.err;
        at = found + line.size();
    }
    // stdout lists only the signed outputs, one per line, in input order.
    EXPECT_EQ(result.out, (out / "in-signed.pdf").string() + "\n" + (out / "second-signed.pdf").string() + "\n");
    EXPECT_EQ(folderEntries(out), (std::vector<std::string>{"in-signed.pdf", "second-signed.pdf"}));
    for (const char* name : {"in-signed.pdf", "second-signed.pdf"}) {
        const Verdict v = verifySignedFile(out / name, card().caFile());
        EXPECT_EQ(v.pdfsigValid, 1) << name << v.details;
        EXPECT_EQ(v.opensslVerified, 1) << name << v.details;
        EXPECT_TRUE(v.qpdfClean) << name << v.details;
    }
}

TEST_F(Newcomer, aCardFailureStopsTheBatchAndTwoDocumentsNeverShareAnOutput) {
    fs::create_directory(work_ / "other");
    fs::copy_file(example("mustervertrag.pdf"), work_ / "other/in.pdf");
    writeText(work_ / "wrong-pin", "654321\n");
    // Both inputs are named in.pdf, so both would map to out/in-signed.pdf; the second must be
    // refused rather than overwrite the first.
    const CommandResult sameName = sign({"--output-dir", (work_ / "out").string(), (work_ / "in.pdf").string(),
                                         (work_ / "other/in.pdf").string()});
    EXPECT_EQ(sameName.exitCode, 4) << sameName.err;
    EXPECT_NE(sameName.err.find("2/2 in.pdf … refused: "), std::string::npos) << sameName.err;
    EXPECT_EQ(folderEntries(work_ / "out"), std::vector<std::string>{"in-signed.pdf"});

    // A wrong PIN file is given explicitly, with no withCard, so the card refuses the very first
    // document.
    std::vector<std::string> argv{signerProgram().string(), "--ca-file", card().caFile().string(), "--pin-file",
                                  (work_ / "wrong-pin").string(), "--output-dir", (work_ / "bad").string(),
                                  (work_ / "in.pdf").string(), (work_ / "other/in.pdf").string()};
    const CommandResult wrongPin = run(argv, {}, card().environment());
    EXPECT_EQ(wrongPin.exitCode, 3) << wrongPin.err;
    EXPECT_NE(wrongPin.err.find("1/2 in.pdf … refused: the card did not sign: the card refused the PIN"),
              std::string::npos)
        << wrongPin.err;
    // A card failure stops the batch: the second document is counted as not tried instead of being
    // attempted and refused again.
    EXPECT_NE(wrongPin.err.find("the remaining 1 document(s) were not tried"), std::string::npos) << wrongPin.err;
    EXPECT_TRUE(folderEntries(work_ / "bad").empty());
}

}  // namespace
