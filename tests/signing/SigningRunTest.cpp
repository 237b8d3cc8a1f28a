// One signing run driven through its plain order, as the desktop program
// will drive it: the observer hears the steps in order, a cancel before the
// card signs leaves nothing behind and never asks for the PIN, and the file
// written is a signature that pdfsig and qpdf accept. On the demo card.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "signing/ApplicationSession.h"
#include "signing/OutcomeText.h"
#include "signing/SigningRun.h"
#include "tests/support/PdfInputs.h"
#include "tests/support/TestSupport.h"
#include "tests/token/TokenTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace Norvik::veloris::signing;
using veloris::test::folderEntries;
using veloris::test::readText;
using veloris::test::ScopedEnv;
using veloris::test::ScriptedPinPrompt;
using veloris::test::TempDir;

// Records every step as a word; asks to cancel once a chosen step was seen.
class RecordingObserver : public SigningObserver {
public:
    // An empty cancelAfter means the observer never asks to cancel.
    explicit RecordingObserver(std::string cancelAfter = {}) : cancelAfter_(std::move(cancelAfter)) {}

    // The last call is expected to report done equal to total, which the tests compare against the
    // source file's size.
    void readingDocument(std::uint64_t done, std::uint64_t total) override {
        note("reading");
        lastRead = done;
        totalRead = total;
    }
    void convertingPage(int page, int pages) override {
        note("converting");
        // Unlike steps, every page report is kept, including repeats.
        pagesSeen.emplace_back(page, pages);
    }
    void preparing() override { note("preparing"); }
    void waitingForCard() override { note("card"); }
    void writingFile() override { note("writing"); }
    // Each question is counted. Once the chosen step has been noted, the answer stays true for the
    // rest of the run, because steps only grows.
    bool cancelRequested() override {
        ++cancelQuestions;
        return !cancelAfter_.empty() && std::find(steps.begin(), steps.end(), cancelAfter_) != steps.end();
    }

    std::vector<std::string> steps;  // each step once, in the order first seen
    std::vector<std::pair<int, int>> pagesSeen;
    std::uint64_t lastRead = 0, totalRead = 0;
    int cancelQuestions = 0;

private:
    void note(const std::string& step) {
        // Only an immediate repeat is dropped, so a step seen again after a different step would
        // be recorded a second time.
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    std::string cancelAfter_;
};

// The demo card is made once for the whole suite, while each test gets a fresh work_ folder,
// prompt and log.
class SigningRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        card_ = std::make_unique<TempDir>();
        // The card error is stored rather than asserted here, so SetUp can fail every test with
        // the reason.
        cardError_ = veloris::test::makeDemoCard(card_->path());
    }
    static void TearDownTestSuite() { card_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(cardError_.empty()) << cardError_;
        // The source is copied into the work folder so tests can sign or overwrite it without
        // touching the examples. Targets go into out/, which the tests inspect for leftovers.
        fs::create_directories(work_ / "out");
        fs::copy_file(veloris::test::sourceDir() / "examples/mustervertrag.pdf", work_ / "vertrag.pdf");
    }

    SignatureOrder order() const {
        // The default order is an invisible, unconverted signature whose target lies inside out/.
        SignatureOrder o;
        o.source = (work_ / "vertrag.pdf").string();
        o.target = (work_ / "out/vertrag-signed.pdf").string();
        o.reason = "Freigabe";
        o.location = "Berlin";
        return o;
    }

    // One run in a fresh session, as a program start would make it.
    SigningOutcome signWith(const SignatureOrder& o, RecordingObserver& observer) {
        // Declared first, so the environment object outlives the session and the run, which are
        // destroyed before it.
        SessionEnvironment environment(work_);
        ApplicationSession session("test");
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a value.
        EXPECT_TRUE(session.loadTrustedCertificates((card_->path() / "CAs.pem").string()));
        // prompt_ is shared by every run in one test, so its requests accumulate, and a second
        // signing needs another PIN added.
        SigningRun run(session.settings(), prompt_, observer);
        return run.sign(o);
    }

    std::string log() const {
        // The log sits under the appdata folder of work_, so it collects every run of one test,
        // including all rows of a table test.
        return readText(work_ / "appdata/Norvik GmbH/Veloris PDF/Log/velorisPdf.log");
    }

    // The program's settings, log and card module for one session.
    struct SessionEnvironment {
        // Gives APPDATA and XDG_CONFIG_HOME folders inside the test's directory, points
        // VELORIS_PKCS11_MODULE at the test module, and gives VELORIS_LOG_STDERR no value.
        explicit SessionEnvironment(const TempDir& dir)
            : appdata("APPDATA", (dir / "appdata").string()),
              config("XDG_CONFIG_HOME", (dir / "config").string()),
              module("VELORIS_PKCS11_MODULE", veloris::test::kSoftHsm),
              mirror("VELORIS_LOG_STDERR", std::nullopt) {}
        ScopedEnv appdata, config, module, mirror;
    };

    static inline std::unique_ptr<TempDir> card_;
    static inline std::string cardError_;
    TempDir work_;
    // The script holds exactly one demo PIN, enough for a single signing.
    std::shared_ptr<ScriptedPinPrompt> prompt_ =
        std::make_shared<ScriptedPinPrompt>(std::deque<std::optional<std::string>>{veloris::test::kDemoPin});
};

TEST_F(SigningRunTest, invisibleSignatureReportsEachStepInOrderAndWritesAValidFile) {
    RecordingObserver observer;
    const SigningOutcome outcome = signWith(order(), observer);
    ASSERT_TRUE(outcome.ok()) << outcomeText(outcome, Language::english);

    // No "converting" appears, because the default order does not ask for conversion.
    EXPECT_EQ(observer.steps, (std::vector<std::string>{"reading", "preparing", "card", "writing"}));
    EXPECT_EQ(observer.lastRead, observer.totalRead);
    EXPECT_EQ(observer.totalRead, fs::file_size(work_ / "vertrag.pdf"));
    EXPECT_GE(observer.cancelQuestions, 2) << "asked after reading and before the card";
    // One PIN request in total, since the card signs once.
    EXPECT_EQ(prompt_->requests.size(), 1u);
    EXPECT_EQ(outcome.writtenPath, order().target);

    const auto pdfsig = veloris::test::run({"pdfsig", order().target});
    EXPECT_NE(pdfsig.out.find("Signature is Valid."), std::string::npos) << pdfsig.out << pdfsig.err;
    EXPECT_EQ(veloris::test::run({"qpdf", "--check", order().target}).exitCode, 0);
    // The signature is appended as an incremental update, so the signed file begins with the
    // original bytes unchanged.
    EXPECT_TRUE(readText(order().target).starts_with(readText(work_ / "vertrag.pdf")));
}

TEST_F(SigningRunTest, visibleSignatureOnTheConvertedDocumentReportsThePages) {
    if (!veloris::test::haveTool("gs")) GTEST_SKIP() << "Ghostscript missing";
    SignatureOrder o = order();
    o.kind = SignatureKind::advanced;
    o.convert = true;
    o.seal = SealOrder{(veloris::test::sourceDir() / "examples/siegel-vorlage.xml").string(), -1,
                       PercentRect{55, 5, 95, 16}};
    RecordingObserver observer;
    const SigningOutcome outcome = signWith(o, observer);
    ASSERT_TRUE(outcome.ok()) << outcomeText(outcome, Language::english);

    // In a converted run, conversion progress comes first, and no reading progress is reported.
    EXPECT_EQ(observer.steps, (std::vector<std::string>{"converting", "preparing", "card", "writing"}));
    // The example contract has three pages, each reported once together with the total.
    EXPECT_EQ(observer.pagesSeen, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    const auto pdfsig = veloris::test::run({"pdfsig", o.target});
    EXPECT_NE(pdfsig.out.find("Signature is Valid."), std::string::npos) << pdfsig.out << pdfsig.err;
    // /OutputIntents appears in the signed file, which shows that the signed document is the
    // archival copy, not the original.
    EXPECT_NE(readText(o.target).find("/OutputIntents"), std::string::npos) << "the archival copy was signed";
}

// A cancel wherever one is offered ends the run before the card signs:
// nothing is written, no temporary file stays, the PIN is never asked.
TEST_F(SigningRunTest, cancelBeforeTheCardLeavesNothingAndAsksNoPin) {
    struct Row {
        const char* cancelAfter;
        bool convert;
        const char* why;
    };
    const Row rows[] = {
        {"converting", true, "during the archival conversion (Ghostscript is stopped)"},
        {"reading", false, "after the document was read"},
        {"preparing", false, "after the signature update was prepared"},
    };
    // work_, the log and prompt_ are shared by all rows, so the empty request list and the missing
    // log line prove that no row reached the card.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The conversion row is skipped, not failed, when Ghostscript is absent.
        if (row.convert && !veloris::test::haveTool("gs")) continue;
        SignatureOrder o = order();
        o.convert = row.convert;
        RecordingObserver observer(row.cancelAfter);
        const SigningOutcome outcome = signWith(o, observer);
        EXPECT_EQ(outcome.kind, OutcomeKind::cancelled) << outcomeText(outcome, Language::english);
        EXPECT_EQ(categoryOf(outcome.kind), OutcomeCategory::cancelled);
        // The out folder is empty: neither a target nor any temporary file remains there.
        EXPECT_TRUE(folderEntries(work_ / "out").empty());
        EXPECT_TRUE(prompt_->requests.empty());
        EXPECT_EQ(std::find(observer.steps.begin(), observer.steps.end(), "card"), observer.steps.end());
        EXPECT_EQ(log().find("velorisPdf: Start signing"), std::string::npos);
        if (row.convert) {
            EXPECT_NE(log().find("pdf2pdf: conversion stopped on request"), std::string::npos);
        }
    }
}

TEST_F(SigningRunTest, problemsFoundBeforeTheCardEndWithTheirKindAndNoFile) {
    struct Row {
        void (*change)(SignatureOrder&, const fs::path&);
        OutcomeKind expected;
        const char* why;
    };
    const Row rows[] = {
        {[](SignatureOrder& o, const fs::path& dir) { o.source = (dir / "missing.pdf").string(); },
         OutcomeKind::documentUnreadable, "a document that does not exist"},
        {[](SignatureOrder& o, const fs::path& dir) { o.seal = SealOrder{(dir / "seal.gif").string(), 1, {}}; },
         OutcomeKind::sealKindUnknown, "a seal that is no PNG, JPEG or template by its name"},
        {[](SignatureOrder& o, const fs::path& dir) { o.slot = 5; }, OutcomeKind::noSuchSigner,
         "a signer the card does not have"},
        {[](SignatureOrder& o, const fs::path& dir) {
             // The target is created before the run, so the run finds it already present. This
             // row's leftover check accepts exactly that file.
             veloris::test::writeText(o.target, "keep me");
         },
         OutcomeKind::targetExists, "an existing target that may not be replaced"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The folder is recreated for each row, so the file planted by the targetExists row cannot
        // affect the other rows.
        fs::remove_all(work_ / "out");
        fs::create_directories(work_ / "out");
        SignatureOrder o = order();
        row.change(o, work_.path());
        RecordingObserver observer;
        const SigningOutcome outcome = signWith(o, observer);
        EXPECT_EQ(outcome.kind, row.expected) << outcomeText(outcome, Language::english);
        EXPECT_TRUE(prompt_->requests.empty());
        const std::vector<std::string> left = folderEntries(work_ / "out");
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"vertrag-signed.pdf"});
    }
}

}  // namespace

namespace {

// The last guard: whoever asks for the archival conversion of a signed,
// certified or timestamped document (or of a damaged file that names a
// signature), the run refuses before anything is converted, the card is
// asked or a file is written; the document keeps its bytes.
TEST_F(SigningRunTest, aDocumentWithSignaturesIsNeverConverted) {
    RecordingObserver plain;
    // Real runs make the once-signed and twice-signed inputs. The second run signs the first run's
    // output.
    ASSERT_TRUE(signWith(order(), plain).ok());
    const fs::path once = order().target;
    SignatureOrder second = order();
    second.source = once.string();
    second.target = (work_ / "zweifach.pdf").string();
    RecordingObserver again;
    // The first run used the fixture's only PIN.
    prompt_->add(veloris::test::kDemoPin);
    ASSERT_TRUE(signWith(second, again).ok());
    // The newest cross-reference section's offset pointing into the header.
    std::string damaged = readText(once);
    // Finds the first digit after the last "startxref". For "startxref\n12345", the number 12345
    // is replaced by "1", pointing the newest section into the file header.
    const std::size_t offset = damaged.find_first_of("0123456789", damaged.rfind("startxref"));
    damaged.replace(offset, damaged.find_first_not_of("0123456789", offset) - offset, "1");

    struct Row {
        const char* what;
        std::string pdf;
    };
    const Row rows[] = {
        {"signed once", readText(once)},
        {"signed twice", readText(work_ / "zweifach.pdf")},
        {"certified allowing form filling", veloris::test::certifiedPdf(2)},
        {"with a document timestamp", veloris::test::documentTimestampPdf()},
        {"signed, its cross-reference data damaged", damaged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(work_ / "out");
        fs::create_directories(work_ / "out");
        veloris::test::writeText(work_ / "in.pdf", row.pdf);
        // Cleared because the two preparatory runs each asked for a PIN.
        prompt_->requests.clear();
        SignatureOrder o = order();
        o.source = (work_ / "in.pdf").string();
        o.convert = true;
        RecordingObserver observer;
        const SigningOutcome outcome = signWith(o, observer);
        EXPECT_EQ(outcome.kind, OutcomeKind::conversionRefused) << outcomeText(outcome, Language::english);
        EXPECT_EQ(categoryOf(outcome.kind), OutcomeCategory::document);
        // The refusal comes before any reading or conversion progress, so the observer hears no
        // step at all.
        EXPECT_TRUE(observer.steps.empty()) << "nothing converted, nothing read for signing";
        EXPECT_TRUE(prompt_->requests.empty());
        EXPECT_TRUE(folderEntries(work_ / "out").empty());
        // The input file keeps its exact bytes.
        EXPECT_EQ(readText(work_ / "in.pdf"), row.pdf);
        EXPECT_NE(log().find("the archival conversion would remove them. Not converted, not signed."),
                  std::string::npos);
    }
    // The signatures of the twice-signed file, as pdfsig reads them.
    const auto pdfsig = veloris::test::run({"pdfsig", (work_ / "zweifach.pdf").string()});
    // Counts every occurrence of the phrase in pdfsig's output, resuming one character past each
    // match found.
    std::size_t valid = 0;
    for (std::size_t at = pdfsig.out.find("Signature is Valid."); at != std::string::npos;
         at = pdfsig.out.find("Signature is Valid.", at + 1))
        ++valid;
    EXPECT_EQ(valid, 2u) << pdfsig.out;
}

// Ghostscript's archival copy keeps neither links nor form fields: the run
// counts them for the person (and the log).
TEST_F(SigningRunTest, whatTheConversionLeftOutIsCounted) {
    if (!veloris::test::haveTool("gs")) GTEST_SKIP() << "Ghostscript missing";
    // Two link annotations and one text field on one page.
    veloris::test::writeText(work_ / "formular.pdf", veloris::test::annotatedPdf(2, 1));
    SignatureOrder o = order();
    o.source = (work_ / "formular.pdf").string();
    o.convert = true;
    RecordingObserver observer;
    const SigningOutcome outcome = signWith(o, observer);
    ASSERT_TRUE(outcome.ok()) << outcomeText(outcome, Language::english);
    // The dropped counts must equal what the input holds, as the log line's "2 of 2" and "1 of 1"
    // also show.
    EXPECT_EQ(outcome.droppedLinks, 2);
    EXPECT_EQ(outcome.droppedFormFields, 1);
    EXPECT_EQ(conversionLossText(outcome, Language::german),
              "Die Umwandlung in das sichere Format hat 2 Verknüpfungen und 1 Formularfeld entfernt.");
    EXPECT_NE(log().find("velorisPdf: The archival conversion left out 2 of 2 link annotation(s) and 1 of 1 form "
                         "field(s) of " + o.source),
              std::string::npos);

    // Without conversion nothing is left out, and nothing is said.
    SignatureOrder kept = o;
    kept.convert = false;
    // A new target is needed because the converted run's target already exists.
    kept.target = (work_ / "out/formular-signed.pdf").string();
    RecordingObserver second;
    // Another PIN for this test's second signing.
    prompt_->add(veloris::test::kDemoPin);
    const SigningOutcome plain = signWith(kept, second);
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(conversionLossText(plain, Language::german).empty());
}

}  // namespace
