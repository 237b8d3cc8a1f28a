// The program as a user gets it from `cmake --install` (the Debian package
// installs the same rules below /usr): every listed file in place, the
// installed signer working on the demo card through p11-kit's proxy, its
// data found relative to the executable also after the prefix was moved,
// and the desktop entry, AppStream metadata, manual pages and shell
// completion as the validators and tools of the system read them.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "signing/ProgramDataFile.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/PdfInputs.h"

namespace {

namespace fs = std::filesystem;
using veloris::test::binaryDir;
using veloris::test::CommandResult;
using veloris::test::readBytes;
using veloris::test::readText;
using veloris::test::run;
using veloris::test::sourceDir;
using veloris::test::TempDir;
using namespace veloris::test::cli;

// The version the build defines. The installed programs and metadata must all report this same
// string.
constexpr const char* kVersion = VELORIS_VERSION;

// Reads the lines of the source tree's list of installed files, each relative to the prefix. Blank
// lines and lines starting with '#' are skipped.
std::vector<std::string> listedFiles() {
    std::vector<std::string> files;
    std::istringstream lines(readText(sourceDir() / "packaging/installed-files.txt"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') files.push_back(line);
    return files;
}

// The names a text mentions as long options ("--seal") or short ones ("-o").
std::set<std::string> optionNames(const std::string& text) {
    std::set<std::string> names;
    // Not "-signed" of "-signed.pdf": an option ends before anything but a letter or dot.
    static const std::regex option(R"((?:^|[\s,(\[|])(--?[a-z][a-z-]*)(?![a-z.-]))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// A manual page as groff source, with its escaped hyphens made plain and
// its font changes ("\fB", "\fR") taken out.
std::string manSource(const fs::path& gz) {
    // gzip -dc writes the decompressed page to standard output, which becomes the source text.
    const CommandResult unzipped = run({"gzip", "-dc", gz.string()});
    // Removes the font escapes \fB, \fI, \fR and \fP first, then turns each \- into a plain
    // hyphen, so option names compare equal to those in --help.
    const std::string plainFonts = std::regex_replace(unzipped.out, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(plainFonts, std::regex(R"(\\-)"), "-");
}

// The text of one section (".SH NAME" up to the next ".SH").
std::string manSection(const std::string& source, const std::string& name) {
    // The heading must end at the line break, so a longer heading that starts with the same words
    // does not match. A missing section gives an empty string, and later searches in it then fail.
    const std::size_t start = source.find(".SH " + name + "\n");
    if (start == std::string::npos) return {};
    // Searching from start + 1 skips the section's own heading. Without a next heading, the
    // section runs to the end of the source.
    const std::size_t end = source.find("\n.SH ", start + 1);
    return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class InstalledProgram : public ::testing::Test {
protected:
    // Installs once for the whole suite into a temporary prefix. A failed install is kept as text
    // and reported by each test's SetUp instead of stopping here.
    static void SetUpTestSuite() {
        root_ = std::make_unique<TempDir>();
        const CommandResult installed =
            run({"cmake", "--install", binaryDir().string(), "--prefix", prefix().string()});
        installError_ = installed.exitCode == 0 ? "" : installed.out + installed.err;
        // One demo card serves every test, and its setup error is checked in SetUp as well.
        card_ = std::make_unique<DemoCard>();
    }
    static void TearDownTestSuite() {
        // Released in reverse order of creation.
        card_.reset();
        root_.reset();
    }
    void SetUp() override {
        // ASSERT stops each test before it uses a broken install or card.
        ASSERT_TRUE(installError_.empty()) << installError_;
        ASSERT_TRUE(card_->error().empty()) << card_->error();
    }

    static fs::path prefix() { return root_->path() / "prefix"; }

    // The card's environment without a module named, so the installed
    // program takes its default and p11-kit's proxy; a fresh user folder.
    static std::vector<std::string> proxyEnvironment(const fs::path& appData) {
        // rfind with position 0 compares only at the start, so it drops exactly the entries that
        // assign these two variables.
        std::vector<std::string> environment;
        for (const std::string& entry : card_->environment())
            if (entry.rfind("VELORIS_PKCS11_MODULE=", 0) != 0 && entry.rfind("APPDATA=", 0) != 0)
                environment.push_back(entry);
        environment.push_back("APPDATA=" + appData.string());
        return environment;
    }

    static inline std::unique_ptr<TempDir> root_;
    static inline std::unique_ptr<DemoCard> card_;
    static inline std::string installError_;
    // A folder of its own for each test, unlike the shared static members.
    TempDir work_;
};

TEST_F(InstalledProgram, putsEveryListedFileInPlaceAndTheProgramsRun) {
    // Every listed path must be a regular file below the prefix. A missing file or a directory
    // fails, and the path is shown.
    for (const std::string& file : listedFiles()) EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;

    const CommandResult sign = run({(prefix() / "bin/veloris-sign").string(), "--version"});
    EXPECT_EQ(sign.exitCode, 0);
    EXPECT_EQ(sign.out, std::string("veloris-sign ") + kVersion + "\n");
    const CommandResult verify = run({(prefix() / "bin/veloris-verify").string(), "--version"});
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.out, std::string("veloris-verify ") + kVersion + "\n");
    const CommandResult window = run({(prefix() / "bin/veloris-pdf").string(), "--version"});
    EXPECT_EQ(window.exitCode, 0);
    // The window program's output only has to contain the version, not match a fixed line.
    EXPECT_NE(window.out.find(kVersion), std::string::npos) << window.out;

    // The demo card script is usable from where it is installed.
    const CommandResult card = run({(prefix() / "share/veloris-pdf/make-demo-card.sh").string(),
                                    (work_ / "card").string()});
    EXPECT_EQ(card.exitCode, 0) << card.out << card.err;
    EXPECT_TRUE(fs::is_regular_file(work_ / "card/softhsm2.conf"));
}

TEST_F(InstalledProgram, signsOnTheDemoCardThroughTheProxyWithItsInstalledData) {
    // work_ is new for this test, so the user's CA file below can only come from these runs.
    const std::vector<std::string> environment = proxyEnvironment(work_ / "appdata");
    const std::string signer = (prefix() / "bin/veloris-sign").string();

    // Listing the card is the first run with this user folder.
    const CommandResult listed = run({signer, "--list"}, {}, environment);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("Erika Mustermann"), std::string::npos) << listed.out;
    // The first start gave the user a copy of the installed program CA file.
    EXPECT_EQ(readText(work_ / "appdata/Norvik GmbH/CAs.pem"),
              readText(prefix() / "share/veloris-pdf/CAs.pem"));

    // That file holds no certificate until someone puts the CAs in: signing
    // without --ca-file warns as without any CA file.
    const CommandResult uncertified =
        run({signer, "--pin-file", card_->pinFile().string(), "-o", (work_ / "unchained.pdf").string(),
             (sourceDir() / "examples/mustervertrag.pdf").string()},
            {}, environment);
    // The run still succeeds, and only the warning names the user's CA file.
    EXPECT_EQ(uncertified.exitCode, 0) << uncertified.err;
    EXPECT_NE(uncertified.err.find("warning: no trusted CA certificates could be loaded from " +
                                   (work_ / "appdata/Norvik GmbH/CAs.pem").string()),
              std::string::npos)
        << uncertified.err;

    const fs::path output = work_ / "signed.pdf";
    const CommandResult signedRun =
        run({signer, "--pin-file", card_->pinFile().string(), "--ca-file", card_->caFile().string(), "-o",
             output.string(), (sourceDir() / "examples/mustervertrag.pdf").string()},
            {}, environment);
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.err;
    // With a CA file given, no warning of any kind is accepted.
    EXPECT_EQ(signedRun.err.find("warning"), std::string::npos) << signedRun.err;
    // Outside tools check the file: one signature, valid for pdfsig, verified by openssl, and
    // clean for qpdf.
    const Verdict verdict = verifySignedFile(output, card_->caFile());
    EXPECT_EQ(verdict.signatures, 1);
    EXPECT_EQ(verdict.pdfsigValid, 1) << verdict.details;
    EXPECT_EQ(verdict.opensslVerified, 1) << verdict.details;
    EXPECT_TRUE(verdict.qpdfClean) << verdict.details;

    // The installed verifier: the demo CA trusted, valid; the user's own
    // (empty) CA file alone trusts nothing.
    const std::string verifier = (prefix() / "bin/veloris-verify").string();
    const CommandResult trusted = run({verifier, "--ca-file", card_->caFile().string(), output.string()}, {}, environment);
    EXPECT_EQ(trusted.exitCode, 0) << trusted.out << trusted.err;
    EXPECT_NE(trusted.out.find(": VALID, B-B"), std::string::npos) << trusted.out;
    const CommandResult untrusted = run({verifier, output.string()}, {}, environment);
    // Exit status 3 is the verifier's "nothing could be confirmed", the same list the help test
    // below checks.
    EXPECT_EQ(untrusted.exitCode, 3) << untrusted.out << untrusted.err;
    EXPECT_NE(untrusted.out.find("NO_CERTIFICATE_CHAIN_FOUND"), std::string::npos) << untrusted.out;
}

TEST_F(InstalledProgram, findsItsDataRelativeToItselfAfterThePrefixMoved) {
    const fs::path moved = work_ / "elsewhere" / "opt";
    fs::create_directories(moved.parent_path());
    // cp -a copies the whole prefix, with links and modes, to a path the build never saw.
    const CommandResult copied = run({"cp", "-a", prefix().string(), moved.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;

    const CommandResult listed =
        run({(moved / "bin/veloris-sign").string(), "--list"}, {}, proxyEnvironment(work_ / "appdata"));
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The signer ran from the moved tree, so the first-start copy of the CA file must have come
    // from its share folder.
    EXPECT_EQ(readText(work_ / "appdata/Norvik GmbH/CAs.pem"), readText(moved / "share/veloris-pdf/CAs.pem"));

    // The window's "Dokumentation ..." and the CA provisioning ask the same
    // lookup with the program's folder.
    namespace signing = Norvik::veloris::signing;
    // programDataFile resolves a name against share/veloris-pdf beside the given bin folder.
    EXPECT_EQ(fs::path(signing::programDataFile((moved / "bin").string(), "velorisPDF_handbuch.pdf")),
              moved / "share/veloris-pdf/velorisPDF_handbuch.pdf");
    EXPECT_EQ(fs::path(signing::programDataFile((moved / "bin").string(), "CAs.pem")),
              moved / "share/veloris-pdf/CAs.pem");
}

TEST_F(InstalledProgram, desktopEntryAndAppStreamMetadataValidate) {
    const fs::path desktop = prefix() / "share/applications/veloris-pdf.desktop";
    const CommandResult entry = run({"desktop-file-validate", desktop.string()});
    EXPECT_EQ(entry.exitCode, 0) << entry.out << entry.err;
    // The validator must also print nothing, so hints and warnings count as failures.
    EXPECT_EQ(entry.out + entry.err, "");
    const std::string text = readText(desktop);
    for (const char* line : {"Exec=veloris-pdf %f\n", "MimeType=application/pdf;\n", "Icon=veloris-pdf\n",
                             "Categories=Office;\n", "Name[de]=", "Comment[de]="})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    const fs::path metainfo = prefix() / "share/metainfo/com.norvik.VelorisPdf.metainfo.xml";
    const CommandResult appstream = run({"appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out << appstream.err;
    // The metadata must hold a release entry for this version.
    EXPECT_NE(readText(metainfo).find(std::string("<release version=\"") + kVersion), std::string::npos);

    // Each PNG icon is as large as the folder it lies in says.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::vector<std::uint8_t> png = readBytes(prefix() / "share/icons/hicolor" / name / "apps/veloris-pdf.png");
        ASSERT_GE(png.size(), 24u) << name;
        // Reads four bytes at an offset as a big-endian number. A PNG stores the width at byte 16
        // and the height at byte 20, after its 8-byte signature and the IHDR chunk's length and
        // type. The ASSERT above ensures those bytes exist.
        const auto bigEndian = [&](std::size_t at) {
            return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        };
        EXPECT_EQ(bigEndian(16), size) << name;
        EXPECT_EQ(bigEndian(20), size) << name;
    }
}

TEST_F(InstalledProgram, manualPagesRenderWithoutWarnings) {
    for (const char* page : {"veloris-sign.1.gz", "veloris-verify.1.gz", "veloris-pdf.1.gz"}) {
        const fs::path file = prefix() / "share/man/man1" / page;
        // --warnings turns on groff warnings, which go to standard error, and that must stay
        // empty. A fixed locale and width keep the output independent of the caller's terminal.
        const CommandResult rendered = run({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", file.string()}, {},
                                           {"LC_ALL=C.UTF-8", "MANROFFSEQ=", "MANWIDTH=80"});
        EXPECT_EQ(rendered.exitCode, 0) << page << rendered.err;
        EXPECT_EQ(rendered.err, "") << page;
        EXPECT_FALSE(rendered.out.empty()) << page;
        const std::string source = manSource(file);
        // An '@' in the source is taken as a placeholder that was never replaced.
        EXPECT_EQ(source.find('@'), std::string::npos) << page << ": a placeholder was left";
        EXPECT_NE(source.find(kVersion), std::string::npos) << page;
    }
}

// --help, the manual page and the shell completion describe one program:
// the same options, the same exit statuses, the same environment variables.
TEST_F(InstalledProgram, signerHelpManualPageAndCompletionAgree) {
    const CommandResult help = run({(prefix() / "bin/veloris-sign").string(), "--help"});
    ASSERT_EQ(help.exitCode, 0);
    // Keeps only the help text before "Exit status", so text after it adds no names.
    const std::string usage = help.out.substr(0, help.out.find("\nExit status"));
    const std::string source = manSource(prefix() / "share/man/man1/veloris-sign.1.gz");

    const std::set<std::string> inHelp = optionNames(usage);
    const std::set<std::string> inManual = optionNames(manSection(source, "OPTIONS"));
    // A lower bound, so that two empty or near-empty sets cannot pass the equality check
    // trivially.
    EXPECT_GE(inHelp.size(), 25u);
    EXPECT_EQ(inHelp, inManual);

    const std::string completion = readText(prefix() / "share/bash-completion/completions/veloris-sign");
    const std::string wordsStart = "compgen -W '";
    // The completion's word list is the quoted compgen -W argument that starts with -o.
    const std::size_t words = completion.find(wordsStart + "-o");
    ASSERT_NE(words, std::string::npos);
    const std::size_t first = words + wordsStart.size();
    // The list runs up to the next single quote after its start.
    EXPECT_EQ(optionNames(completion.substr(first, completion.find('\'', first) - first)), inHelp);

    const std::string exitSection = manSection(source, "EXIT STATUS");
    for (const char* status : {"0 signed", "1 usage error", "2 document could not be prepared",
                               "3 card, PIN or timestamp failure", "4 output could not be written"}) {
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
        // In the manual, each status is a .B line holding only its digit, status[0].
        EXPECT_NE(exitSection.find(std::string(".B ") + status[0] + "\n"), std::string::npos) << status;
    }
    const std::string environment = manSection(source, "ENVIRONMENT");
    for (const char* variable : {"VELORIS_PKCS11_MODULE", "VELORIS_TSA_PASSWORD", "VELORIS_LOG_STDERR"}) {
        EXPECT_NE(help.out.find(variable), std::string::npos) << variable;
        EXPECT_NE(environment.find(variable), std::string::npos) << variable;
    }
    // SOFTHSM2_CONF is required in the manual only, not in the help.
    EXPECT_NE(environment.find("SOFTHSM2_CONF"), std::string::npos);
}

TEST_F(InstalledProgram, verifierHelpManualPageAndCompletionAgree) {
    const CommandResult help = run({(prefix() / "bin/veloris-verify").string(), "--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::string usage = help.out.substr(0, help.out.find("\nExit status"));
    const std::string source = manSource(prefix() / "share/man/man1/veloris-verify.1.gz");
    const std::set<std::string> inHelp = optionNames(usage);
    // The verifier's options are fixed here, so a new option must be added to this set as well.
    EXPECT_EQ(inHelp, (std::set<std::string>{"--json", "--ca-file", "--online", "--require-revocation", "--at", "-h",
                                             "--help", "--version"}));
    EXPECT_EQ(optionNames(manSection(source, "OPTIONS")), inHelp);

    const std::string completion = readText(prefix() / "share/bash-completion/completions/veloris-verify");
    const std::string wordsStart = "compgen -W '";
    // If the word list is missing, find gives npos, and adding the 12-character prefix wraps
    // around to 11. The ASSERT_GT below catches this because 11 is not above 12.
    const std::size_t first = completion.find(wordsStart + "--json") + wordsStart.size();
    ASSERT_GT(first, wordsStart.size());
    EXPECT_EQ(optionNames(completion.substr(first, completion.find('\'', first) - first)), inHelp);

    // Every key of the JSON report is documented.
    const std::string schema = manSection(source, "JSON REPORT");
    // Each key must appear in the JSON REPORT section right after a .B request.
    for (const char* key : {"file", "readable", "signatures", "field", "kind", "subfilter", "revision", "signer",
                            "common_name", "subject", "issuer", "serial", "indication", "subindication", "integrity",
                            "covers_whole_document", "changes_after", "allowed", "trusted", "revocation",
                            "claimed_time", "timestamp_time", "level"})
        EXPECT_NE(schema.find(std::string(".B ") + key), std::string::npos) << key;
    const std::string exitSection = manSection(source, "EXIT STATUS");
    for (const char* status : {"0 every signature valid", "1 usage error", "2 a file that cannot be read",
                               "3 nothing could be confirmed", "4 a signature invalid"}) {
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
        EXPECT_NE(exitSection.find(std::string(".B ") + status[0] + "\n"), std::string::npos) << status;
    }
}

TEST_F(InstalledProgram, bashCompletionOffersOptionsAndFittingFiles) {
    // Files of several kinds, including an upper-case image extension, show which ones each
    // position offers.
    for (const char* name : {"vertrag.pdf", "notiz.txt", "siegel.png", "vorlage.xml", "foto.JPG"})
        std::ofstream(work_ / name).put('x');
    fs::create_directory(work_ / "ordner");
    // A form with an empty and a signed signature field: --field offers the empty one.
    veloris::test::writeText(work_ / "formular.pdf",
              veloris::test::tinyPdf("/AcroForm<</Fields[4 0 R 5 0 R]>>",
                                     {"<</FT/Sig/T(Unterschrift Kunde)/Type/Annot/Subtype/Widget/Rect[50 50 250 110]/P 3 0 R>>",
                                      "<</FT/Sig/T(Alt)/V<</Type/Sig>>/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R>>"},
                                     "/Annots[4 0 R 5 0 R]"));
    const fs::path completion = prefix() / "share/bash-completion/completions/veloris-sign";
    // Completing --field runs the installed signer, which writes its log and settings. Pointing
    // APPDATA and XDG_CONFIG_HOME here keeps them in a temporary folder.
    const TempDir userData;  // the log and settings of the listing run by --field

    struct Row {
        std::vector<std::string> words;  // the command line, the last word being completed
        std::vector<std::string> offered;
    };
    // --seal offers images, XML files and folders, including .JPG. A document position offers PDFs
    // and folders, --output-dir only folders, and --reason nothing. --field offers the empty field
    // of the PDF named earlier, with its space escaped. After "--field X", the next word is a
    // document again.
    const Row rows[] = {
        {{"veloris-sign", "--tsa-p"}, {"--tsa-password-file", "--tsa-policy"}},
        {{"veloris-sign", "--seal", ""}, {"foto.JPG", "ordner", "siegel.png", "vorlage.xml"}},
        {{"veloris-sign", ""}, {"formular.pdf", "ordner", "vertrag.pdf"}},
        {{"veloris-sign", "--output-dir", ""}, {"ordner"}},
        {{"veloris-sign", "--reason", ""}, {}},
        {{"veloris-sign", "formular.pdf", "--field", ""}, {"Unterschrift\\ Kunde"}},
        {{"veloris-sign", "--field", "X", ""}, {"formular.pdf", "ordner", "vertrag.pdf"}},
    };
    for (const Row& row : rows) {
        std::string words;
        // Each word is single-quoted, so an empty word becomes a real empty array element.
        for (const std::string& word : row.words) words += " '" + word + "'";
        // Loads bash-completion and the program's completion and sets the COMP_ variables as bash
        // does for a cursor at the end of the last word. It then calls the completion function
        // with the command, the current word and the previous word, and prints COMPREPLY sorted in
        // C order.
        const std::string script = "source /usr/share/bash-completion/bash_completion\n"
                                   "source '" + completion.string() + "'\n"
                                   "cd '" + work_.path().string() + "'\n"
                                   "PATH='" + (prefix() / "bin").string() + "':$PATH\n"
                                   "export APPDATA='" + userData.path().string() + "' XDG_CONFIG_HOME='" +
                                   userData.path().string() + "'\n"
                                   "COMP_WORDS=(" + words + ")\n"
                                   "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                   "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
                                   "COMP_POINT=${#COMP_LINE}\n"
                                   "_veloris_sign veloris-sign \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                                   "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
        const CommandResult completed = run({"bash", "--norc", "--noprofile", "-c", script});
        EXPECT_EQ(completed.exitCode, 0) << completed.err;
        std::vector<std::string> offered;
        std::istringstream lines(completed.out);
        // Empty lines are dropped, so an empty COMPREPLY, which printf prints as one blank line,
        // compares equal to no offers.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) offered.push_back(line);
        EXPECT_EQ(offered, row.offered) << words;
    }
}

}  // namespace
