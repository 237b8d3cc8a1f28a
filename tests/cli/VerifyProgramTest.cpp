// veloris-verify end to end: documents signed by our signer on the demo
// card (B-B, and B-T from the demo timestamp server), by `pdfsig
// -add-signature` with an NSS database, by `mutool sign` into a prepared
// field and by the openssl command (a certification, signers of the test
// PKI that are untrusted, revoked or expired), then varied by updates and
// damage. Each row gives the JSON and the exit status the program must
// give, and pdfsig must agree on the integrity of every signature.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/cli/CliTestSupport.h"
#include "tests/cli/TestTsa.h"
#include "tests/verify/DocumentFixtures.h"
#include "tests/verify/TestPki.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test;
using namespace veloris::test::cli;

// Everything the rows need, made once: the demo card with its timestamp
// server, the test PKI with its revocation service, an NSS database for
// pdfsig, and the signed documents.
class Fixtures {
public:
    // Each step stops at the first error and keeps its message in error_, which every test asserts
    // empty before using anything. The order matters: the TSA certificate is made inside the card
    // folder, so the card must exist first. makeNssDatabase writes signer.p12, which makeDocuments
    // hands to mutool. makeDocuments also needs tsa_ running for the timestamped signature.
    Fixtures() {
        if (!card_.error().empty()) {
            error_ = card_.error();
            return;
        }
        if (!pki_.error().empty()) {
            error_ = pki_.error();
            return;
        }
        const CommandResult tsaMade =
            run({(sourceDir() / "scripts" / "make-demo-tsa.sh").string(), (card_.folder() / "card").string()});
        if (tsaMade.exitCode != 0) {
            error_ = "make-demo-tsa.sh: " + tsaMade.out + tsaMade.err;
            return;
        }
        // The server runs as long as the Fixtures do, but the shown code asks it only while
        // makeDocuments signs "ours-timestamped".
        tsa_ = std::make_unique<TestTsa>(card_.folder() / "card" / "tsa", "ok");
        // trusted.pem joins the demo CA and the test PKI's CA, so the single --ca-file each
        // verification gets trusts signers of both.
        writeText(caFile(), readText(card_.caFile()) + readText(pki_.caFile()));
        makeNssDatabase();
        makeDocuments();
    }

    const std::string& error() const { return error_; }
    fs::path caFile() const { return dir_ / "trusted.pem"; }
    fs::path file(const std::string& name) const { return dir_ / (name + ".pdf"); }
    const DemoCard& card() const { return card_; }

    // veloris-verify in the card's environment (its own settings and log).
    CommandResult verify(std::vector<std::string> arguments) const {
        // The arguments arrive by value, so prepending the program path as argv[0] changes only
        // this call's copy.
        arguments.insert(arguments.begin(), verifierProgram().string());
        return run(arguments, {}, card_.environment());
    }

private:
    // Only the first failure is kept, so a later step that fails because an earlier one did does
    // not hide the earlier message.
    void fail(const std::string& what) {
        if (error_.empty()) error_ = what;
    }

    void makeNssDatabase() {
        const fs::path p12 = dir_ / "signer.p12";
        fs::create_directories(dir_ / "nss");
        // The && chain runs each command only if the one before it succeeded. The p12 password
        // "geheim" must match the -W given to pk12util and the -P given to mutool sign in
        // makeDocuments.
        const bool made =
            run({"openssl", "pkcs12", "-export", "-in", pki_.certificate("rsa-signer").string(), "-inkey",
                 pki_.key("rsa-signer").string(), "-certfile", pki_.certificate("intermediate").string(), "-name",
                 "tester", "-passout", "pass:geheim", "-out", p12.string()})
                    .exitCode == 0 &&
            run({"certutil", "-N", "-d", "sql:" + (dir_ / "nss").string(), "--empty-password"}).exitCode == 0 &&
            run({"pk12util", "-i", p12.string(), "-d", "sql:" + (dir_ / "nss").string(), "-W", "geheim"}).exitCode == 0;
        if (!made) fail("the NSS database for pdfsig could not be made");
    }

    // An empty string from a document builder counts as a failed build.
    void save(const std::string& name, const std::string& pdf) {
        if (pdf.empty()) fail("the document " + name + " could not be made");
        writeText(file(name), pdf);
    }

    // The options are laid out as --force, -o and the output file, then extra, and the input file
    // comes last. A non-zero exit records the signer's stderr.
    void ourSignature(const std::string& name, const fs::path& input, std::vector<std::string> extra) {
        std::vector<std::string> arguments{"--force", "-o", file(name).string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(input.string());
        const CommandResult signedIt = runSigner(card_, withCard(card_, arguments));
        if (signedIt.exitCode != 0) fail("veloris-sign for " + name + ": " + signedIt.err);
    }

    // The named test-PKI certificate and key, with the intermediate certificate included so the
    // chain up to the test CA can be built.
    ContentsMaker testSigner(const std::string& name) const {
        return opensslCms({pki_.certificate(name), pki_.key(name), pki_.certificate("intermediate"), "sha256", true},
                          dir_.path());
    }

    void makeDocuments() {
        save("form", formDocument());
        writeText(file("not-a-pdf"), "Sehr geehrte Damen und Herren,\n");
        ourSignature("ours", file("form"), {});
        ourSignature("ours-timestamped", file("form"), {"--tsa", tsa_->url()});

        const CommandResult added =
            run({"pdfsig", "-nssdir", "sql:" + (dir_ / "nss").string(), "-add-signature", "-nick", "tester", "-reason",
                 "Freigabe", (sourceDir() / "examples" / "mustervertrag.pdf").string(), file("pdfsig").string()});
        if (added.exitCode != 0) fail("pdfsig -add-signature: " + added.err);
        // This reuses signer.p12 from makeNssDatabase, so mutool signs with the same test-PKI
        // certificate as pdfsig.
        const CommandResult mutool = run({"mutool", "sign", "-s", (dir_ / "signer.p12").string(), "-P", "geheim", "-o",
                                          file("mutool").string(), file("form").string(), "4"});
        if (mutool.exitCode != 0) fail("mutool sign: " + mutool.err);

        const std::string ours = readText(file("ours"));
        const int next = trailerSize(ours);
        std::string flipped = ours;
        // "(Vertrag)" becomes "(Wertrag)": one byte inside a signed range changes, and the table
        // expects HASH_FAILURE with integrity false.
        flipped[flipped.find("(Vertrag)") + 1] = 'W';
        save("byte-flipped", flipped);
        save("content-changed", changeContent(ours));
        save("form-filled", fillName(ours, next));
        save("annotated", addNote(ours, next));
        // The appended bytes form no incremental update, so the table expects
        // covers_whole_document false and a disallowed change "other" at revision 3.
        save("junk-appended", ours + "% a comment that no update explains\n");
        std::string padded = ours;
        // The last "/Contents<" is searched for, then its closing '>', and the 8 hex digits just
        // before it become "0BADC0DE". These bytes lie inside /Contents, outside the signed
        // ranges, so the table expects integrity true but FORMAT_FAILURE.
        const std::size_t contentsEnd = padded.find('>', padded.rfind("/Contents<"));
        padded.replace(contentsEnd - 8, 8, "0BADC0DE");
        save("contents-junk", padded);

        // A certification with docMdp(1) referenced from /Perms. Under P 1 the note added
        // afterwards must be refused, while the untouched file stays valid.
        const std::string certified = signField(formDocument(), 4, 11, testSigner("signer"), "ETSI.CAdES.detached",
                                                docMdp(1), "/Perms<</DocMDP 11 0 R>>");
        save("certified", certified);
        save("certified-then-annotated", addNote(certified, 12));
        // No intermediate certificate is passed (std::nullopt) and the signer is not under a
        // trusted CA, so the table expects NO_CERTIFICATE_CHAIN_FOUND and trusted false.
        save("untrusted", signField(formDocument(), 4, 11,
                                    opensslCms({pki_.certificate("stranger"), pki_.key("stranger"), std::nullopt}, dir_.path())));
        save("revoked", signField(formDocument(), 4, 11, testSigner("revoked-signer")));
        save("expired", signField(formDocument(), 4, 11, testSigner("expired-signer")));
    }

    // Members are built in this order before the constructor body runs, and destroyed in reverse.
    // So tsa_ stops before card_ and dir_ go away, and the folder it serves from still exists
    // while it shuts down.
    TempDir dir_;
    DemoCard card_;
    TestPki pki_;
    std::unique_ptr<TestTsa> tsa_;
    std::string error_;
};

// file is a base name that Fixtures::file completes with ".pdf". The options go between --ca-file
// and the document.
struct VerifyCase {
    const char* what;
    const char* file;
    std::vector<std::string> options;
    int exitCode;
    // Fragments of the compact JSON, in order for each signature.
    std::vector<std::string> json;
};

// In this table, valid documents give exit status 0, indeterminate ones and a PDF without
// signatures give 3, invalid ones give 4, and an unreadable file gives 2. Each row's fragments
// must occur in the output in the listed order.
const VerifyCase kCases[] = {
    {"ours B-B", "ours", {}, 0,
     {R"j("kind":"signature","subfilter":"ETSI.CAdES.detached","revision":2)j", R"j("common_name":"Erika Mustermann")j",
      R"j("indication":"valid","subindication":"","integrity":true,"covers_whole_document":true,"changes_after":[],"trusted":true,"revocation":"not-checked")j",
      R"j("timestamp_time":null,"level":"B-B")j"}},
    {"ours B-T", "ours-timestamped", {}, 0, {R"j("indication":"valid")j", R"j("timestamp_time":"20)j", R"j("level":"B-T")j"}},
    {"pdfsig", "pdfsig", {}, 0,
     {R"j("subfilter":"adbe.pkcs7.detached")j", R"j("common_name":"Max Mustermann (RSA)")j", R"j("indication":"valid")j",
      R"j("level":"PKCS7-B")j"}},
    // mutool does not embed the intermediate CA: offline no chain, online
    // it is fetched from the address the certificate names.
    {"mutool offline", "mutool", {}, 3,
     {R"j("field":"Unterschrift")j", R"j("indication":"indeterminate","subindication":"NO_CERTIFICATE_CHAIN_FOUND","integrity":true)j"}},
    {"mutool online", "mutool", {"--online"}, 0, {R"j("indication":"valid")j", R"j("trusted":true,"revocation":"good")j"}},
    {"byte flipped inside a range", "byte-flipped", {}, 4,
     {R"j("indication":"invalid","subindication":"HASH_FAILURE","integrity":false)j"}},
    {"page content changed after signing", "content-changed", {}, 3,
     {R"j("indication":"indeterminate","subindication":"SIG_CONSTRAINTS_FAILURE","integrity":true,"covers_whole_document":false,"changes_after":[{"revision":3,"kind":"other","allowed":false}])j"}},
    {"form field filled after signing", "form-filled", {}, 0,
     {R"j("indication":"valid")j", R"j("changes_after":[{"revision":3,"kind":"form-fill","allowed":true}])j"}},
    {"annotation added after signing", "annotated", {}, 0,
     {R"j("indication":"valid")j", R"j("changes_after":[{"revision":3,"kind":"annotation","allowed":true}])j"}},
    {"bytes behind the last revision", "junk-appended", {}, 3,
     {R"j("covers_whole_document":false,"changes_after":[{"revision":3,"kind":"other","allowed":false}])j"}},
    {"contents with bytes after the CMS", "contents-junk", {}, 4,
     {R"j("indication":"invalid","subindication":"FORMAT_FAILURE","integrity":true)j"}},
    {"certified with P 1", "certified", {}, 0, {R"j("indication":"valid")j", R"j("level":"B-B")j"}},
    {"certified with P 1 and annotated", "certified-then-annotated", {}, 3,
     {R"j("indication":"indeterminate","subindication":"SIG_CONSTRAINTS_FAILURE")j",
      R"j("changes_after":[{"revision":3,"kind":"annotation","allowed":false}])j"}},
    {"untrusted root", "untrusted", {}, 3,
     {R"j("common_name":"Somebody Else")j", R"j("subindication":"NO_CERTIFICATE_CHAIN_FOUND","integrity":true)j", R"j("trusted":false)j"}},
    {"revoked signer", "revoked", {"--online"}, 4, {R"j("indication":"invalid","subindication":"REVOKED")j", R"j("revocation":"revoked")j"}},
    {"expired signer", "expired", {}, 3, {R"j("indication":"indeterminate","subindication":"OUT_OF_BOUNDS_NO_POE")j"}},
    {"validated when the signer's certificate has ended", "ours", {"--at", "2100-01-01"}, 3,
     {R"j("subindication":"OUT_OF_BOUNDS_NO_POE")j"}},
    {"no signature", "form", {}, 3, {R"j("readable":true,"signatures":[])j"}},
    {"not a PDF", "not-a-pdf", {}, 2, {R"j("readable":false,"signatures":[])j"}},
};

// Made at the first use, for every test of this program.
const Fixtures& fixtures() {
    // A function-local static: built on the first call, with initialisation done once even across
    // threads, and kept until the program exits. Both VerifyPrograms tests share the same
    // documents and server.
    static const Fixtures made;
    return made;
}

// pdfsig's verdict on each signature's integrity, in its order: true for
// "Signature is Valid.".
std::vector<bool> pdfsigIntegrity(const fs::path& pdf) {
    // -nocert leaves out the certificate checks, so only pdfsig's verdict on each signature's
    // integrity is compared.
    const CommandResult checked = run({"pdfsig", "-nocert", pdf.string()});
    std::vector<bool> out;
    for (std::size_t at = checked.out.find("Signature Validation: "); at != std::string::npos;
         at = checked.out.find("Signature Validation: ", at + 1))
        out.push_back(checked.out.compare(at + 22, 19, "Signature is Valid.") == 0);
    return out;
}

// Reads each signature's "integrity" value from compacted JSON, in order. 12 is the length of
// "integrity" with its quotes and colon. Any value other than true counts as false.
std::vector<bool> ourIntegrity(const std::string& json) {
    std::vector<bool> out;
    for (std::size_t at = json.find("\"integrity\":"); at != std::string::npos; at = json.find("\"integrity\":", at + 1))
        out.push_back(json.compare(at + 12, 4, "true") == 0);
    return out;
}

// One program for the whole table: the fixtures are made once.
TEST(VerifyPrograms, GiveTheExpectedReportAndExitStatusForEachDocument) {
    ASSERT_TRUE(fixtures().error().empty()) << fixtures().error();
    for (const VerifyCase& row : kCases) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> arguments{"--json", "--ca-file", fixtures().caFile().string()};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        arguments.push_back(fixtures().file(row.file).string());
        // The modification time is taken before and after the run to show the verifier leaves the
        // document untouched.
        const auto before = fs::last_write_time(fixtures().file(row.file));
        const CommandResult verified = fixtures().verify(arguments);
        EXPECT_EQ(verified.exitCode, row.exitCode) << verified.out << verified.err;

        // Output and fragments both pass through compact, so they are compared in the same form.
        const std::string json = compact(verified.out);
        std::size_t from = 0;
        for (const std::string& fragment : row.json) {
            const std::size_t at = json.find(compact(fragment), from);
            EXPECT_NE(at, std::string::npos) << fragment << "\nin " << verified.out;
            // from moves to the start of a match, not past it, so the next fragment may not appear
            // earlier. On a miss from stays put, and the remaining fragments are still checked.
            if (at != std::string::npos) from = at;
        }
        // The document is never written to.
        EXPECT_EQ(fs::last_write_time(fixtures().file(row.file)), before);
        // Comparing the two vectors checks both the number of signatures and each one's integrity,
        // in document order.
        if (std::string(row.file) != "not-a-pdf") EXPECT_EQ(pdfsigIntegrity(fixtures().file(row.file)), ourIntegrity(json));
    }
}

// Several files: one JSON array, the highest status; the readable report
// names each signature's verdict and the changes after it.
TEST(VerifyPrograms, SeveralFilesGiveTheHighestStatus) {
    ASSERT_TRUE(fixtures().error().empty()) << fixtures().error();
    const std::string ca = fixtures().caFile().string();
    const CommandResult json = fixtures().verify({"--json", "--ca-file", ca, fixtures().file("ours").string(),
                                                  fixtures().file("not-a-pdf").string(), fixtures().file("byte-flipped").string()});
    // The statuses are 0 for "ours", 2 for "not-a-pdf" and 4 for "byte-flipped", so the highest,
    // 4, is expected.
    EXPECT_EQ(json.exitCode, 4);
    const std::string compacted = compact(json.out);
    EXPECT_TRUE(compacted.starts_with("[{\"file\":")) << json.out;
    // Equal counts of opening and closing braces show that no file's object is left unclosed in
    // the array.
    EXPECT_EQ(std::ranges::count(compacted, '{') - std::ranges::count(compacted, '}'), 0);
    EXPECT_NE(compacted.find("not-a-pdf.pdf\",\"readable\":false"), std::string::npos);

    const CommandResult text = fixtures().verify({"--ca-file", ca, fixtures().file("form-filled").string(),
                                                  fixtures().file("not-a-pdf").string()});
    // The highest of 0 for "form-filled" and 2 for "not-a-pdf".
    EXPECT_EQ(text.exitCode, 2);
    // "form-filled" holds the signed revision 2 and the filling update as revision 3, as in the
    // table row.
    EXPECT_NE(text.out.find("1 signature in 3 revisions"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("of Erika Mustermann: VALID, B-B"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("revision 3: form-fill (allowed) - form field \"Name\" filled"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("not-a-pdf.pdf: cannot be verified: the file cannot be read as a PDF"), std::string::npos);
}

TEST(VerifyCommandLine, UsageErrorsEndWithStatusOne) {
    const TempDir dir;
    // A bare header is enough, since each row fails on its arguments before the document matters.
    writeText(dir / "x.pdf", "%PDF-1.7\n");
    struct Row {
        std::vector<std::string> arguments;
        const char* message;
    } rows[] = {
        {{}, "no document given"},
        {{"--bogus", (dir / "x.pdf").string()}, "unknown option --bogus"},
        {{"--at", "yesterday", (dir / "x.pdf").string()}, "--at wants a time in ISO 8601"},
        {{"--json=yes", (dir / "x.pdf").string()}, "--json takes no value"},
        {{"--ca-file", (dir / "missing.pem").string(), (dir / "x.pdf").string()}, "cannot be read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        std::vector<std::string> argv{verifierProgram().string()};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        // Both configuration locations point into the temporary folder, so the runs do not use
        // settings from outside the test.
        const CommandResult result = run(argv, {}, {"APPDATA=" + (dir / "appdata").string(),
                                                    "XDG_CONFIG_HOME=" + (dir / "config").string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        // Usage errors go to stderr alone, and stdout stays empty.
        EXPECT_TRUE(result.out.empty());
    }
}

}  // namespace
