// Long-term validation end to end: build/bin/veloris-sign signs on the demo
// card at B-LT and B-LTA, and extends signed documents (ours, pdfsig's,
// mutool's) and renews a B-LTA document, against our own OCSP, CRL and
// timestamp servers on 127.0.0.1. Every output is judged with the services
// down: by our verifier from the embedded data alone, every /DSS OCSP answer
// by `openssl ocsp -respin`, every CRL by `openssl crl`, every document
// timestamp by `openssl ts -verify` over its byte ranges, the signatures by
// pdfsig and `mutool sign -v`, the file by `qpdf --check`. Each way the
// validation data cannot be had stops with exit status 3, a message naming
// the certificate, and nothing written.

#include <gtest/gtest.h>

#include <memory>

#include "pdf/document/rawPdf.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/TestTsa.h"
#include "tests/verify/DocumentFixtures.h"
#include "tests/verify/TestPki.h"
#include "verify/DocumentSecurityStore.h"
#include "verify/SignatureFields.h"

namespace {

namespace fs = std::filesystem;
namespace verify = Norvik::veloris::verify;
using namespace veloris::test;
using namespace veloris::test::cli;

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::unique_ptr<Norvik::veloris::rawPdf> opened(const fs::path& pdf) {
    std::shared_ptr<const Norvik::veloris::DocumentSource> source = Norvik::veloris::FileSource::open(pdf.string());
    if (!source) return nullptr;
    auto raw = std::make_unique<Norvik::veloris::rawPdf>(source);
    if (raw->parse() != 0) return nullptr;
    return raw;
}

std::string sha256HexOfRanges(const std::string& file, const std::vector<long long>& ranges) {
    std::string covered;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        covered += file.substr(static_cast<std::size_t>(ranges[i]), static_cast<std::size_t>(ranges[i + 1]));
    return sha256Hex({reinterpret_cast<const std::uint8_t*>(covered.data()), covered.size()});
}

// The demo card whose certificates name a revocation service of ours, the
// demo timestamp server, the test PKI for the other producers' signatures,
// and the signed inputs.
class LongTerm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The service is started on links to the card's folders, which
        // exist only once the card is made with the service's address.
        links_ = std::make_unique<TempDir>();
        service_ = std::make_unique<LocalServer>(std::vector<std::string>{
            (sourceDir() / "scripts" / "demo-revocation.py").string(), (links_->path() / "pki").string(),
            (links_->path() / "tsa").string()});
        setenv("DEMO_REVOCATION_URL", service_->address().c_str(), 1);
        card_ = std::make_unique<DemoCard>();
        const CommandResult tsaMade =
            run({(sourceDir() / "scripts" / "make-demo-tsa.sh").string(), (card_->folder() / "card").string()});
        unsetenv("DEMO_REVOCATION_URL");
        if (!card_->error().empty()) error_ = card_->error();
        if (tsaMade.exitCode != 0) error_ = "make-demo-tsa.sh: " + tsaMade.out + tsaMade.err;
        if (!error_.empty()) return;
        fs::create_directory_symlink(card_->folder() / "card" / "pki", links_->path() / "pki");
        fs::create_directory_symlink(card_->folder() / "card" / "tsa", links_->path() / "tsa");
        // An OCSP signer the demo CA never authorised.
        const fs::path pki = card_->folder() / "card" / "pki";
        const CommandResult stranger =
            run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                 (pki / "unauthorised.key").string(), "-out", (pki / "unauthorised.pem").string(), "-subj",
                 "/CN=Unbefugter Responder", "-days", "30"});
        if (stranger.exitCode != 0) error_ = "openssl req: " + stranger.err;
        tsa_ = std::make_unique<TestTsa>(card_->folder() / "card" / "tsa", "ok");
        pki_ = std::make_unique<TestPki>();
        if (!pki_->error().empty()) error_ = pki_->error();
    }
    static void TearDownTestSuite() {
        tsa_.reset();
        pki_.reset();
        card_.reset();
        service_.reset();
        links_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(error_.empty()) << error_;
        for (const char* tool : {"pdfsig", "qpdf", "openssl", "python3", "mutool", "certutil", "pk12util"})
            ASSERT_TRUE(haveTool(tool)) << tool;
        services("");
        writeText(trusted(), readText(card_->caFile()) + readText(pki_->caFile()));
    }
    void TearDown() override { services(""); }

    // How the demo PKI's services answer ("ocsp=down crl=stale"; "" all well),
    // and the revocations they know ("" none).
    static void services(const std::string& behaviour, const std::string& revoked = "") {
        writeText(card_->folder() / "card" / "pki" / "behaviour", behaviour + "\n");
        writeText(card_->folder() / "card" / "pki" / "revoked.txt", revoked);
        pki_->setBehaviour(behaviour);
    }

    // The demo CA and the test PKI's root.
    static fs::path trusted() { return links_->path() / "trusted.pem"; }

    CommandResult signer(std::vector<std::string> arguments) const {
        return runSigner(*card_, withCard(*card_, std::move(arguments)));
    }
    CommandResult extend(const std::string& level, const fs::path& in, const fs::path& out) const {
        return runSigner(*card_, {"--extend", level, "--tsa", tsa_->url(), "--ca-file", trusted().string(), "-o",
                                  out.string(), in.string()});
    }

    // A document certified with P 1 (no changes allowed but validation data
    // and document timestamps) by openssl with the test PKI's signer.
    fs::path certified() const {
        const fs::path out = work_ / "certified.pdf";
        const std::string pdf =
            signField(formDocument(), 4, 11,
                      opensslCms({pki_->certificate("signer"), pki_->key("signer"), pki_->certificate("intermediate"),
                                  "sha256", true},
                                 checks_.path()),
                      "ETSI.CAdES.detached", docMdp(1), "/Perms<</DocMDP 11 0 R>>");
        writeText(out, pdf);
        return pdf.empty() ? fs::path() : out;
    }

    // A document signed by `pdfsig -add-signature` (an NSS database with the
    // test PKI's RSA signer and its CA) or by `mutool sign` into a form
    // field (the signer's certificate alone, no CA).
    fs::path otherProducer(const std::string& producer) const {
        const fs::path p12 = work_ / "signer.p12";
        const fs::path nss = work_ / "nss";
        fs::create_directories(nss);
        const bool keys = run({"openssl", "pkcs12", "-export", "-in", pki_->certificate("rsa-signer").string(),
                               "-inkey", pki_->key("rsa-signer").string(), "-certfile",
                               pki_->certificate("intermediate").string(), "-name", "tester", "-passout",
                               "pass:geheim", "-out", p12.string()})
                              .exitCode == 0;
        const fs::path out = work_ / (producer + ".pdf");
        if (producer == "pdfsig") {
            const bool made =
                keys && run({"certutil", "-N", "-d", "sql:" + nss.string(), "--empty-password"}).exitCode == 0 &&
                run({"pk12util", "-i", p12.string(), "-d", "sql:" + nss.string(), "-W", "geheim"}).exitCode == 0 &&
                run({"pdfsig", "-nssdir", "sql:" + nss.string(), "-add-signature", "-nick", "tester",
                     (sourceDir() / "examples" / "mustervertrag.pdf").string(), out.string()})
                        .exitCode == 0;
            return made ? out : fs::path();
        }
        writeText(work_ / "form.pdf", formDocument());
        const bool made = keys && run({"mutool", "sign", "-s", p12.string(), "-P", "geheim", "-o", out.string(),
                                       (work_ / "form.pdf").string(), "4"})
                                          .exitCode == 0;
        return made ? out : fs::path();
    }

    // Everything the outside tools and our verifier say of a long-term
    // document, with every service down.
    void expectLongTerm(const fs::path& pdf, const std::vector<std::string>& json, int documentTimestamps,
                        int signatures) {
        SCOPED_TRACE(pdf.filename().string());
        services("ocsp=down crl=down");
        const CommandResult verified = run({verifierProgram().string(), "--json", "--require-revocation", "--ca-file",
                                            trusted().string(), pdf.string()},
                                           {}, card_->environment());
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
        for (const std::string& part : json) EXPECT_NE(compact(verified.out).find(part), std::string::npos) << part << "\n" << verified.out;
        EXPECT_EQ(countOf(compact(verified.out), R"("subfilter":"ETSI.RFC3161")"), documentTimestamps) << verified.out;
        // Validation data and document timestamps are allowed after every signature.
        EXPECT_EQ(compact(verified.out).find(R"("allowed":false)"), std::string::npos) << verified.out;

        const std::unique_ptr<Norvik::veloris::rawPdf> raw = opened(pdf);
        ASSERT_TRUE(raw);
        const verify::ValidationData store = verify::documentSecurityStore(*raw);
        EXPECT_FALSE(store.certificates.empty());
        EXPECT_FALSE(store.ocspResponses.empty() && store.crls.empty());
        int item = 0;
        // The responders' and CAs' certificates as the /DSS holds them.
        const fs::path helpers = checks_ / "dss-certificates.pem";
        std::string pem = readText(trusted());
        for (const verify::Bytes& certificate : store.certificates) {
            const fs::path file = checks_ / ("certificate-" + std::to_string(++item) + ".der");
            writeBytes(file, certificate);
            pem += run({"openssl", "x509", "-inform", "DER", "-in", file.string()}).out;
        }
        writeText(helpers, pem);
        for (const verify::Bytes& answer : store.ocspResponses) {
            const fs::path file = checks_ / ("ocsp-" + std::to_string(++item) + ".der");
            writeBytes(file, answer);
            const CommandResult checked =
                run({"openssl", "ocsp", "-respin", file.string(), "-CAfile", trusted().string(), "-verify_other",
                     helpers.string(), "-resp_text"});
            EXPECT_NE(checked.err.find("Response verify OK"), std::string::npos) << checked.out << checked.err;
        }
        for (const verify::Bytes& crl : store.crls) {
            const fs::path file = checks_ / ("crl-" + std::to_string(++item) + ".der");
            writeBytes(file, crl);
            const CommandResult checked = run({"openssl", "crl", "-inform", "DER", "-in", file.string(), "-CAfile",
                                               trusted().string(), "-noout"});
            EXPECT_EQ(checked.exitCode, 0) << checked.err;
            EXPECT_NE(checked.err.find("verify OK"), std::string::npos) << checked.err;
        }
        // No item twice across the revisions.
        for (const auto* list : {&store.certificates, &store.ocspResponses, &store.crls})
            for (std::size_t i = 0; i < list->size(); ++i)
                for (std::size_t j = i + 1; j < list->size(); ++j) EXPECT_NE((*list)[i], (*list)[j]);

        const std::string bytes = readText(pdf);
        int stamps = 0;
        for (const verify::SignatureField& field : verify::signatureFields(*raw)) {
            if (field.type != "DocTimeStamp") continue;
            ++stamps;
            EXPECT_EQ(field.subFilter, "ETSI.RFC3161");
            ASSERT_TRUE(field.byteRange);
            const fs::path token = checks_ / ("token-" + std::to_string(stamps) + ".der");
            writeBytes(token, leadingDer(field.contents));
            const CommandResult checked =
                run({"openssl", "ts", "-verify", "-digest", sha256HexOfRanges(bytes, *field.byteRange), "-in",
                     token.string(), "-token_in", "-CAfile", trusted().string()});
            EXPECT_NE(checked.out.find("Verification: OK"), std::string::npos) << checked.out << checked.err;
        }
        EXPECT_EQ(stamps, documentTimestamps);

        const CommandResult pdfsig = run({"pdfsig", pdf.string()});
        EXPECT_EQ(countOf(pdfsig.out, "Signature is Valid."), signatures) << pdfsig.out;
        const CommandResult mutool = run({"mutool", "sign", "-v", pdf.string()});
        EXPECT_EQ(countOf(mutool.out, "The signature is valid"), signatures) << mutool.out;
        EXPECT_EQ(run({"qpdf", "--check", pdf.string()}).exitCode, 0);
        services("");
    }

    TempDir work_;    // the documents of one test
    TempDir checks_;  // what the outside tools are given
    static inline std::unique_ptr<TempDir> links_;
    static inline std::unique_ptr<LocalServer> service_;
    static inline std::unique_ptr<DemoCard> card_;
    static inline std::unique_ptr<TestTsa> tsa_;
    static inline std::unique_ptr<TestPki> pki_;
    static inline std::string error_;
};

fs::path example() { return sourceDir() / "examples" / "mustervertrag.pdf"; }

TEST_F(LongTerm, SigningAtBLtAndBLtaGivesDocumentsThatVerifyFromTheirOwnData) {
    for (const std::string level : {"B-LT", "B-LTA"}) {
        SCOPED_TRACE(level);
        const fs::path out = work_ / (level + ".pdf");
        const CommandResult signedIt = signer({"--tsa", tsa_->url(), "--level", level, "-o", out.string(), example().string()});
        ASSERT_EQ(signedIt.exitCode, 0) << signedIt.out << signedIt.err;
        expectLongTerm(out, {R"("level":")" + level + R"(")", R"("revocation":"good")"}, level == "B-LTA" ? 1 : 0, 1);
        // Only the signed file is left: the staging folder went with it.
        for (const std::string& entry : folderEntries(work_.path())) EXPECT_FALSE(entry.starts_with(".veloris-sign")) << entry;
    }
    // The log names each service asked and what it answered.
    const std::string log = readText(card_->logFile());
    EXPECT_NE(log.find("asking OCSP " + service_->address() + "/ocsp/intermediate"), std::string::npos) << log;
    EXPECT_NE(log.find("validation data for CN=Erika Mustermann: OCSP"), std::string::npos) << log;
    EXPECT_NE(log.find("document timestamp of "), std::string::npos) << log;
}

TEST_F(LongTerm, ExtendingOursAndOtherProducersSignaturesToBLta) {
    // Our B-B signature; pdfsig's (adbe.pkcs7.detached, no level of its
    // own); mutool's, which carries no CA certificate: the intermediate CA
    // comes from the caIssuers address.
    struct Case {
        std::string name;
        std::vector<std::string> json;
    };
    const std::vector<Case> cases = {
        {"ours", {R"("level":"B-LTA")"}},
        {"pdfsig", {R"("subfilter":"adbe.pkcs7.detached")", R"("indication":"valid")", R"("revocation":"good")"}},
        {"mutool", {R"("trusted":true,"revocation":"good")"}},
        // The certification stays valid: both updates are allowed under P 1.
        {"certified", {R"("level":"B-LTA")", R"("kind":"dss","allowed":true)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path input = work_ / "ours.pdf";
        if (c.name == "ours") {
            const CommandResult signedIt = signer({"--level", "B-B", "-o", input.string(), example().string()});
            ASSERT_EQ(signedIt.exitCode, 0) << signedIt.err;
        } else if (c.name == "certified") {
            input = certified();
            ASSERT_FALSE(input.empty());
        } else {
            input = otherProducer(c.name);
            ASSERT_FALSE(input.empty());
        }
        const fs::path out = work_ / (c.name + "-lta.pdf");
        const CommandResult extended = extend("B-LTA", input, out);
        ASSERT_EQ(extended.exitCode, 0) << extended.out << extended.err;
        // B-B gets a document timestamp first (B-T), then the validation
        // data of the signature and that timestamp, then the last one.
        expectLongTerm(out, c.json, 2, 1);
        // The input is untouched and the start of the output.
        const std::string before = readText(input);
        EXPECT_EQ(readText(out).substr(0, before.size()), before);
    }
}

TEST_F(LongTerm, RenewingABLtaDocumentAddsAFreshDocumentTimestamp) {
    const fs::path first = work_ / "first.pdf";
    ASSERT_EQ(signer({"--tsa", tsa_->url(), "--level", "B-LTA", "-o", first.string(), example().string()}).exitCode, 0);
    const fs::path renewed = work_ / "renewed.pdf";
    const CommandResult extended = extend("B-LTA", first, renewed);
    ASSERT_EQ(extended.exitCode, 0) << extended.out << extended.err;
    expectLongTerm(renewed, {R"("level":"B-LTA")"}, 2, 1);
    const std::string before = readText(first);
    EXPECT_EQ(readText(renewed).substr(0, before.size()), before);
}

TEST_F(LongTerm, WithoutUsableValidationDataNothingIsWritten) {
    struct Case {
        std::string name;
        std::string behaviour;
        std::string revoked;
        std::vector<std::string> message;
    };
    const std::string url = service_->address();
    const std::vector<Case> cases = {
        {"revoked signer", "", "1001 20260101000000Z keyCompromise\n",
         {"the certificate of CN=Erika Mustermann was revoked on 2026-01-01T00:00:00Z (keyCompromise)"}},
        {"services down", "ocsp=down crl=down", "",
         {"no revocation data for CN=Erika Mustermann: OCSP " + url + "/ocsp/intermediate did not answer",
          "CRL " + url + "/crl/intermediate.crl did not answer"}},
        {"unauthorised OCSP responder", "ocsp=unauthorised crl=http404", "",
         {"no revocation data for CN=Erika Mustermann: OCSP " + url + "/ocsp/intermediate: ",
          "CRL " + url + "/crl/intermediate.crl HTTP 404"}},
        {"stale CRL", "ocsp=http500 crl=stale", "",
         {"no revocation data for CN=Erika Mustermann: OCSP " + url + "/ocsp/intermediate HTTP 500",
          "CRL " + url + "/crl/intermediate.crl: issued "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services(c.behaviour, c.revoked);
        const fs::path out = work_ / "refused.pdf";
        const CommandResult signedIt =
            signer({"--tsa", tsa_->url(), "--level", "B-LT", "-o", out.string(), example().string()});
        EXPECT_EQ(signedIt.exitCode, 3) << signedIt.out << signedIt.err;
        for (const std::string& part : c.message) EXPECT_NE(signedIt.err.find(part), std::string::npos) << signedIt.err;
        EXPECT_TRUE(folderEntries(work_.path()).empty()) << "left behind: " << folderEntries(work_.path()).front();
    }
    // Extending refuses the same way, without a card.
    services("ocsp=down crl=down");
    const fs::path input = work_ / "timestamped.pdf";
    ASSERT_EQ(signer({"--tsa", tsa_->url(), "-o", input.string(), example().string()}).exitCode, 0);
    const CommandResult extended = extend("B-LT", input, work_ / "refused.pdf");
    EXPECT_EQ(extended.exitCode, 3) << extended.err;
    EXPECT_NE(extended.err.find("no revocation data for CN=Erika Mustermann"), std::string::npos) << extended.err;
    EXPECT_FALSE(fs::exists(work_ / "refused.pdf"));
}

}  // namespace
