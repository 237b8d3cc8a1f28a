// The trusted store against a small PKI made by the openssl tool: loading the
// CA file, the issuer link check with its time models and diagnostic texts,
// and chain building (complete, partial, expired intermediate, two CAs under
// one name hash, cross-certified CAs, and the depth bound).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/token/certificates/TestPki.h"
#include "token/TokenDiagnostics.h"
#include "token/TrustedCertStore.h"

namespace {

using Norvik::slCertificate;
using Norvik::TimeModel;
using Norvik::TrustedCertStore;
using namespace veloris::test;

// Function-local statics, so the hook lambdas, which capture nothing, can append to them.
std::vector<std::string>& errorTexts() {
    static std::vector<std::string> texts;
    return texts;
}
std::vector<std::string>& debugTexts() {
    static std::vector<std::string> texts;
    return texts;
}

// Collects the token library's diagnostic texts while it lives.
class DiagnosticCapture {
public:
    // Clears both lists and installs hooks that append each text. The destructor resets both hooks
    // to null, so only one capture should be alive at a time.
    DiagnosticCapture() {
        errorTexts().clear();
        debugTexts().clear();
        Norvik::setTokenErrorHook([](const char* text) { errorTexts().emplace_back(text); });
        Norvik::setTokenDebugHook([](const char* text) { debugTexts().emplace_back(text); });
    }
    // Stops the recording; the texts collected so far stay readable until the next capture clears
    // them.
    ~DiagnosticCapture() {
        Norvik::setTokenErrorHook(nullptr);
        Norvik::setTokenDebugHook(nullptr);
    }
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
};

// Each test runs in a process of its own, so every certificate is made on
// first use only, together with the certificates it needs.
TestPki& pki() {
    // The directory and the PKI are made on the first call and live until the process ends.
    static TempDir dir;
    static TestPki instance(dir.path());
    return instance;
}
constexpr KeyType ec = KeyType::EcP256;

const PkiCert& rootCert() {
    // Each of these functions issues its certificate once, on first use, after first making the
    // certificates it depends on through their own functions.
    static const PkiCert c = pki().root("root", "/C=DE/O=Norvik Test/CN=Norvik Root CA", ec);
    return c;
}
const PkiCert& interCert() {
    static const PkiCert c =
        pki().issue(rootCert(), "inter", "/C=DE/O=Norvik Test/CN=Norvik Signing CA", ec, kCaExtensions, -60, 1000);
    return c;
}
const PkiCert& signerCert() {
    // An RSA signer under the intermediate CA, with the default dates and serial 1000.
    static const PkiCert c = pki().issue(interCert(), "signer", "/C=DE/CN=Erika Musterfrau/serialNumber=PNODE-1",
                                         KeyType::Rsa2048, kSignerExtensions);
    return c;
}
// Expired yesterday, but valid when its signer certificate was issued.
const PkiCert& oldInterCert() {
    static const PkiCert c =
        pki().issue(rootCert(), "old", "/C=DE/O=Norvik Test/CN=Norvik Old CA", ec, kCaExtensions, -400, -1);
    return c;
}
const PkiCert& oldSignerCert() {
    // Starts 200 days ago, inside the old CA's validity. The shell model refuses it because its
    // issuer is expired now; the chain model accepts it, as the tests below show.
    static const PkiCert c = pki().issue(oldInterCert(), "oldsigner", "/CN=Old Signer", ec, kSignerExtensions, -200, 365);
    return c;
}
// Issued before its issuer's validity began.
const PkiCert& earlySignerCert() {
    static const PkiCert c =
        pki().issue(oldInterCert(), "earlysigner", "/CN=Early Signer", ec, kSignerExtensions, -500, 365);
    return c;
}
// Two CAs with one name (a re-keyed CA) and no key identifiers, so only the
// signature tells them apart.
const PkiCert& twin1Cert() {
    static const PkiCert c =
        pki().issue(rootCert(), "twin1", "/C=DE/O=Norvik Test/CN=Norvik Twin CA", ec, kCaExtensionsWithoutAki);
    return c;
}
const PkiCert& twin2Cert() {
    static const PkiCert c =
        pki().issue(rootCert(), "twin2", "/C=DE/O=Norvik Test/CN=Norvik Twin CA", ec, kCaExtensionsWithoutAki);
    return c;
}
const PkiCert& twinSignerCert() {
    // Signed by the second twin only, so the first twin must be refused as its issuer.
    static const PkiCert c = pki().issue(twin2Cert(), "twinsigner", "/CN=Twin Signer", ec, kSignerExtensionsWithoutAki);
    return c;
}
// Two CAs that certify each other, each also with its own root.
const PkiCert& crossRootACert() {
    static const PkiCert c = pki().root("crossA", "/C=DE/O=Norvik Test/CN=Cross A", ec);
    return c;
}
const PkiCert& crossRootBCert() {
    static const PkiCert c = pki().root("crossB", "/C=DE/O=Norvik Test/CN=Cross B", ec);
    return c;
}
const PkiCert& aByBCert() {
    static const PkiCert c = pki().issue(crossRootBCert(), "aByB", "/C=DE/O=Norvik Test/CN=Cross A", ec, kCaExtensions,
                                         -30, 365, "10", crossRootACert().key);
    return c;
}
const PkiCert& bByACert() {
    static const PkiCert c = pki().issue(crossRootACert(), "bByA", "/C=DE/O=Norvik Test/CN=Cross B", ec, kCaExtensions,
                                         -30, 365, "11", crossRootBCert().key);
    return c;
}
const PkiCert& crossSignerCert() {
    // Signed with root A's key. Its issuer name matches both root A and aByB.
    static const PkiCert c = pki().issue(crossRootACert(), "crosssigner", "/CN=Cross Signer", ec, kSignerExtensions);
    return c;
}
// A line of 18 CAs below one root: deeper than any chain may grow.
const std::vector<PkiCert>& deepLine() {
    // Levels 0 to 18 make 19 CAs, each issued by the one before. The signer under Deep 18 would
    // need 19 issuers to reach the root.
    static const std::vector<PkiCert> line = [] {
        std::vector<PkiCert> out{pki().root("deep0", "/CN=Deep 0", ec)};
        for (int level = 1; level <= 18; ++level) {
            const std::string name = "deep" + std::to_string(level);
            out.push_back(pki().issue(out.back(), name, "/CN=Deep " + std::to_string(level), ec, kCaExtensions));
        }
        return out;
    }();
    return line;
}
const PkiCert& deepSignerCert() {
    static const PkiCert c = pki().issue(deepLine().back(), "deepsigner", "/CN=Deep Signer", ec, kSignerExtensions);
    return c;
}

class TrustedCertStoreTest : public ::testing::Test {
protected:
    // Fails the test if the PEM is refused but still returns the holder, so the calling test goes
    // on.
    static slCertificate cert(const PkiCert& pki) {
        slCertificate certificate;
        EXPECT_TRUE(certificate.fromPem(readText(pki.cert)));
        return certificate;
    }
    static void addAll(TrustedCertStore& store, const std::vector<PkiCert>& certs) {
        // A failing ASSERT returns only from this helper, so the calling test continues with the
        // certificates added up to that point.
        for (const PkiCert& c : certs) ASSERT_TRUE(store.add(cert(c)));
    }
    // Common names, in chain order, make chain mismatches readable in the failure output.
    static std::vector<std::string> names(const std::vector<slCertificate>& chain) {
        std::vector<std::string> out;
        for (const slCertificate& c : chain) out.push_back(c.commonName());
        return out;
    }
};

TEST_F(TrustedCertStoreTest, CompleteChainListsDirectIssuerFirstAndRootLast) {
    TrustedCertStore store;
    addAll(store, {rootCert(), interCert()});
    std::vector<slCertificate> chain;
    // The chain holds only the issuers, not the certificate passed in: the intermediate first,
    // then the root.
    EXPECT_TRUE(store.buildChain(cert(signerCert()), chain, TimeModel::Shell));
    EXPECT_EQ(names(chain), (std::vector<std::string>{"Norvik Signing CA", "Norvik Root CA"}));
    EXPECT_EQ(chain.back().der(), cert(rootCert()).der());
}

TEST_F(TrustedCertStoreTest, StoreWithoutTheRootGivesAPartialChainAndFailure) {
    TrustedCertStore store;
    addAll(store, {interCert()});
    std::vector<slCertificate> chain;
    DiagnosticCapture capture;
    // Without the root, the chain ends at the intermediate and buildChain fails. The last error
    // names the hash it searched for, which is the intermediate's issuer hash.
    EXPECT_FALSE(store.buildChain(cert(signerCert()), chain, TimeModel::Shell));
    EXPECT_EQ(names(chain), (std::vector<std::string>{"Norvik Signing CA"}));
    ASSERT_FALSE(errorTexts().empty());
    EXPECT_EQ(errorTexts().back(), "Cert nicht gefunden ski=" + cert(interCert()).issuerHash());

    std::vector<slCertificate> none;
    // With an empty store, nothing is added to the chain.
    EXPECT_FALSE(TrustedCertStore().buildChain(cert(signerCert()), none, TimeModel::Shell));
    EXPECT_TRUE(none.empty());
}

TEST_F(TrustedCertStoreTest, ExpiredIntermediateEndsTheShellModelButNotTheChainModel) {
    TrustedCertStore store;
    addAll(store, {rootCert(), oldInterCert()});
    {
        DiagnosticCapture capture;
        std::vector<slCertificate> chain;
        // Under the shell model the expired intermediate is not added. Exactly one debug text and
        // one error are logged.
        EXPECT_FALSE(store.buildChain(cert(oldSignerCert()), chain, TimeModel::Shell));
        EXPECT_TRUE(chain.empty());
        EXPECT_EQ(debugTexts(), (std::vector<std::string>{"VerifyCert: shell model"}));
        EXPECT_EQ(errorTexts(),
                  (std::vector<std::string>{"VerifyCert: validfrom validto time-check failed (shell-model)"}));
    }
    {
        DiagnosticCapture capture;
        std::vector<slCertificate> chain;
        // Under the chain model two links are checked, the old signer against the old CA and the
        // old CA against the root. Each logs one debug text, and no error is logged.
        EXPECT_TRUE(store.buildChain(cert(oldSignerCert()), chain, TimeModel::Chain));
        EXPECT_EQ(names(chain), (std::vector<std::string>{"Norvik Old CA", "Norvik Root CA"}));
        EXPECT_TRUE(errorTexts().empty());
        EXPECT_EQ(debugTexts(), (std::vector<std::string>{"VerifyCert: chain model", "VerifyCert: chain model"}));
    }
}

TEST_F(TrustedCertStoreTest, VerifyCertReportsWhichCheckFailed) {
    struct Case {
        const char* what;
        PkiCert issuer, subject;
        TimeModel model;
        bool accepted;
        const char* errorText;  // nullptr: none
    };
    const Case cases[] = {
        {"direct issuer", interCert(), signerCert(), TimeModel::Shell, true, nullptr},
        {"not the issuer by name", rootCert(), signerCert(), TimeModel::Shell, false, "VerifyCert: openssl issuer check failed"},
        {"expired issuer, shell model", oldInterCert(), oldSignerCert(), TimeModel::Shell, false,
         "VerifyCert: validfrom validto time-check failed (shell-model)"},
        {"subject older than its issuer, chain model", oldInterCert(), earlySignerCert(), TimeModel::Chain, false,
         "VerifyCert: validfrom time-check failed (chain-model)"},
        {"expired issuer, dates not checked", oldInterCert(), oldSignerCert(), TimeModel::NoDates, true, nullptr},
        {"same name, other key", twin1Cert(), twinSignerCert(), TimeModel::Shell, false, "VerifyCert: signature check failed"},
        {"same name, right key", twin2Cert(), twinSignerCert(), TimeModel::Shell, true, nullptr},
    };
    // Each row checks one issuer and subject pair. A refused pair must log exactly one error
    // naming the check that failed (name, dates for the given model, or signature); an accepted
    // pair must log no error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiagnosticCapture capture;
        EXPECT_EQ(TrustedCertStore::VerifyCert(cert(c.issuer), cert(c.subject), c.model), c.accepted);
        if (c.errorText) {
            EXPECT_EQ(errorTexts(), (std::vector<std::string>{c.errorText}));
        } else {
            EXPECT_TRUE(errorTexts().empty());
        }
    }
    // An empty holder on either side is refused.
    EXPECT_FALSE(TrustedCertStore::VerifyCert(slCertificate(), cert(signerCert()), TimeModel::Shell));
    EXPECT_FALSE(TrustedCertStore::VerifyCert(cert(interCert()), slCertificate(), TimeModel::Shell));
}

TEST_F(TrustedCertStoreTest, TwoCertificatesUnderOneNameHashBothKeptAndTheVerifyingOneChosen) {
    // Both load orders are run so that the result cannot depend on which twin was added first.
    // Both twins stay in one list under their shared hash, and buildChain must take the one whose
    // key verifies the signer.
    for (const bool twin1First : {true, false}) {
        SCOPED_TRACE(twin1First ? "twin 1 loaded first" : "twin 2 loaded first");
        TrustedCertStore store;
        addAll(store, {rootCert()});
        addAll(store, twin1First ? std::vector<PkiCert>{twin1Cert(), twin2Cert()} : std::vector<PkiCert>{twin2Cert(), twin1Cert()});
        const auto* list = store.findIssuers(cert(twin1Cert()).subjectHash());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->size(), 2u);

        std::vector<slCertificate> chain;
        EXPECT_TRUE(store.buildChain(cert(twinSignerCert()), chain, TimeModel::Shell));
        ASSERT_EQ(chain.size(), 2u);
        // chain[0] is the direct issuer, so it must be the second twin.
        EXPECT_EQ(chain[0].der(), cert(twin2Cert()).der());
    }
}

TEST_F(TrustedCertStoreTest, CrossCertifiedCasDoNotLoop) {
    {
        // From the signer, the chain goes to A certified by B, then to B certified by A, and stops
        // instead of taking A again. It fails because no self-signed root is reached.
        SCOPED_TRACE("only the cross certificates");
        TrustedCertStore store;
        addAll(store, {aByBCert(), bByACert()});
        std::vector<slCertificate> chain;
        EXPECT_FALSE(store.buildChain(cert(crossSignerCert()), chain, TimeModel::Shell));
        EXPECT_EQ(names(chain), (std::vector<std::string>{"Cross A", "Cross B"}));
    }
    {
        SCOPED_TRACE("cross certificates loaded before A's own root");
        TrustedCertStore store;
        addAll(store, {aByBCert(), bByACert(), crossRootACert()});
        std::vector<slCertificate> chain;
        // In the third step, A's name finds both aByB and root A. aByB is already in the chain and
        // is skipped, and the self-signed root ends the chain with success.
        EXPECT_TRUE(store.buildChain(cert(crossSignerCert()), chain, TimeModel::Shell));
        ASSERT_EQ(chain.size(), 3u);
        EXPECT_EQ(chain[0].der(), cert(aByBCert()).der());
        EXPECT_EQ(chain[1].der(), cert(bByACert()).der());
        EXPECT_EQ(chain[2].der(), cert(crossRootACert()).der()) << "the certificate of A already in the chain is skipped";
    }
}

TEST_F(TrustedCertStoreTest, ChainStopsAtSixteenCertificates) {
    TrustedCertStore store;
    addAll(store, deepLine());
    std::vector<slCertificate> chain;
    // Starting from Deep 18, the chain is cut at kMaxChainLength entries, which the checks expect
    // to be sixteen: Deep 18 down to Deep 3. The build fails because the root is never reached.
    EXPECT_FALSE(store.buildChain(cert(deepSignerCert()), chain, TimeModel::Shell));
    ASSERT_EQ(chain.size(), TrustedCertStore::kMaxChainLength);
    EXPECT_EQ(chain.front().commonName(), "Deep 18");
    EXPECT_EQ(chain.back().commonName(), "Deep 3");
}

TEST_F(TrustedCertStoreTest, SelfSignedCertificateInTheStoreIsItsOwnChain) {
    TrustedCertStore store;
    addAll(store, {rootCert()});
    std::vector<slCertificate> chain;
    // A self-signed certificate found in the store serves as its own issuer, giving a chain of
    // one.
    EXPECT_TRUE(store.buildChain(cert(rootCert()), chain, TimeModel::Shell));
    ASSERT_EQ(chain.size(), 1u);
}

TEST_F(TrustedCertStoreTest, AddRefusesAnEmptyHolderAndKeepsDuplicates) {
    TrustedCertStore store;
    // An empty holder is refused, while adding the same certificate twice stores it twice.
    EXPECT_FALSE(store.add(slCertificate()));
    EXPECT_TRUE(store.add(cert(rootCert())));
    EXPECT_TRUE(store.add(cert(rootCert())));
    EXPECT_EQ(store.size(), 2u);
    DiagnosticCapture capture;
    // An unknown hash gives a null list and logs that hash in the error text.
    EXPECT_EQ(store.findIssuers("00000000"), nullptr);
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{"Cert nicht gefunden ski=00000000"}));
}

TEST_F(TrustedCertStoreTest, LoadTrustedFileReadsTheBlocksItCan) {
    const std::string rootPem = readText(rootCert().cert);
    const std::string interPem = readText(interCert().cert);
    const auto trusted = pki().dir() / "root-trusted.pem";
    TestPki::check({"openssl", "x509", "-in", rootCert().cert.string(), "-trustout", "-addtrust", "anyExtendedKeyUsage",
                    "-out", trusted.string()});
    const std::string trustedPem = readText(trusted);

    // Replaces only the first occurrence, and the text must contain it, since find's result is
    // used unchecked.
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::string crlf;
    for (const char c : rootPem + interPem) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // The root in full, then the intermediate cut just before its END line.
    const std::string withoutEnd = rootPem + interPem.substr(0, interPem.find("-----END"));

    struct Case {
        const char* what;
        std::string content;
        bool result;
        std::size_t loaded;
    };
    // The reader skips text outside blocks, accepts CR LF and TRUSTED CERTIFICATE blocks, and ends
    // a block at either END form. A BEGIN line must match exactly, with no blank before or after.
    // A block without an END line is dropped with false. The first block that does not decode
    // stops the loading with false but keeps the blocks before it. An empty file loads nothing and
    // succeeds.
    const Case cases[] = {
        {"two blocks with text around them", "Norvik roots\n" + rootPem + "\ncomment\n" + interPem + "trailer\n",
         true, 2},
        {"CR LF line ends", crlf, true, 2},
        {"TRUSTED CERTIFICATE block", trustedPem + interPem, true, 2},
        {"BEGIN CERTIFICATE closed by END TRUSTED CERTIFICATE",
         replace(rootPem, "-----END CERTIFICATE-----", "-----END TRUSTED CERTIFICATE-----"), true, 1},
        {"BEGIN line with a trailing blank opens no block",
         rootPem + replace(interPem, "-----BEGIN CERTIFICATE-----", "-----BEGIN CERTIFICATE----- "), true, 1},
        {"BEGIN line with a leading blank opens no block",
         replace(rootPem, "-----BEGIN CERTIFICATE-----", " -----BEGIN CERTIFICATE-----") + interPem, true, 1},
        {"last block without END line is not used", withoutEnd, false, 1},
        {"malformed block stops the loading, earlier ones stay",
         rootPem + "-----BEGIN CERTIFICATE-----\nnot*base64\n-----END CERTIFICATE-----\n" + interPem, false, 1},
        {"block of other data stops the loading",
         "-----BEGIN CERTIFICATE-----\nAAECAwQF\n-----END CERTIFICATE-----\n" + rootPem, false, 0},
        {"empty file", "", true, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file and a fresh store, so the counts do not add up across rows.
        const auto file = pki().dir() / ("cas" + std::to_string(index++) + ".pem");
        writeText(file, c.content);
        TrustedCertStore store;
        EXPECT_EQ(store.loadTrustedFile(file.string()), c.result);
        EXPECT_EQ(store.size(), c.loaded);
    }
    TrustedCertStore store;
    // A file that cannot be opened gives false.
    EXPECT_FALSE(store.loadTrustedFile((pki().dir() / "missing.pem").string()));
}

TEST_F(TrustedCertStoreTest, LoadedFileBuildsTheChainAndReloadingListsEachCertificateTwice) {
    const auto file = pki().dir() / "CAs.pem";
    writeText(file, readText(rootCert().cert) + readText(interCert().cert));
    // Uses the process-wide instance. Loading the same file twice adds each certificate again,
    // giving four entries, and the two duplicates do not disturb the chain.
    TrustedCertStore& store = TrustedCertStore::instance();
    ASSERT_TRUE(store.loadTrustedFile(file.string()));
    ASSERT_TRUE(store.loadTrustedFile(file.string()));
    EXPECT_EQ(store.size(), 4u);
    std::vector<slCertificate> chain;
    EXPECT_TRUE(TrustedCertStore::instance().buildChain(cert(signerCert()), chain, TimeModel::Shell));
    EXPECT_EQ(chain.size(), 2u);
    // release empties the instance. The final release clears the instance that instance() just
    // handed out, so no state is left behind in the process.
    TrustedCertStore::release();
    EXPECT_EQ(TrustedCertStore::instance().size(), 0u);
    TrustedCertStore::release();
}

}  // namespace
