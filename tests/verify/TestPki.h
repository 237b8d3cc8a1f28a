#pragma once
// The PKI of the verification tests (tests/verify/make-test-pki.sh: root,
// intermediate, signers of every kind, OCSP responders, a TSA) in a folder of
// its own, with the revocation service scripts/demo-revocation.py on a free
// port of 127.0.0.1 that its certificates name, and CMS and timestamp tokens
// made from it by the openssl command.

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/LocalServer.h"
#include "tests/support/TestSupport.h"

namespace veloris::test {

using Octets = std::vector<std::uint8_t>;

class TestPki {
public:
    TestPki()
        : server_(std::make_unique<LocalServer>(std::vector<std::string>{
              (sourceDir() / "scripts" / "demo-revocation.py").string(), (dir_ / "pki").string()})) {
        if (server_->port() == 0) {
            error_ = "scripts/demo-revocation.py did not start";
            return;
        }
        const CommandResult made =
            run({(sourceDir() / "tests" / "verify" / "make-test-pki.sh").string(), dir_.path().string(), url()});
        if (made.exitCode != 0) error_ = "make-test-pki.sh: " + made.out + made.err;
    }

    // Empty when the PKI and its service are ready.
    const std::string& error() const { return error_; }

    std::filesystem::path folder() const { return dir_.path(); }
    std::filesystem::path certificate(const std::string& name) const { return dir_ / "pki" / (name + ".pem"); }
    std::filesystem::path key(const std::string& name) const { return dir_ / "pki" / (name + ".key"); }
    std::filesystem::path caFile() const { return dir_ / "CAs.pem"; }  // the root only
    std::filesystem::path tsa(const std::string& file) const { return dir_ / "tsa" / file; }
    std::string url() const { return server_->address(); }

    // How the service's answers go wrong ("ocsp=down crl=stale"; "" for all well).
    void setBehaviour(const std::string& words) const { writeText(dir_ / "pki" / "behaviour", words + "\n"); }

    // The certificate `name` revoked at that instant (replaces the earlier list).
    void setRevoked(const std::string& name, std::time_t when, const std::string& reason) const {
        const CommandResult serial = run({"openssl", "x509", "-noout", "-serial", "-in", certificate(name).string()});
        char stamp[32];
        std::tm parts{};
        gmtime_r(&when, &parts);
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%SZ", &parts);
        const std::string hex = serial.out.substr(serial.out.find('=') + 1);
        writeText(dir_ / "pki" / "revoked.txt", hex.substr(0, hex.find('\n')) + " " + stamp + " " + reason + "\n");
    }

private:
    TempDir dir_;
    std::unique_ptr<LocalServer> server_;
    std::string error_;
};

// How openssl makes a CMS signature for a test.
struct OpensslSigning {
    std::string signer = "signer";  // a name of the test PKI
    std::string digest = "sha256";
    bool attributes = true;         // signed attributes (else -noattr)
    bool cades = true;              // with ESS signing-certificate-v2
    bool chain = true;              // the intermediate CA in the certificates
    bool signerCertificate = true;  // the signer's certificate in the certificates
    bool detached = true;           // else the content is encapsulated
    bool keyIdentifier = false;     // the signer named by subject key identifier
};

// The DER CMS over content; empty when openssl failed (its words in problem).
inline Octets opensslSign(const TestPki& pki, const TempDir& work, const Octets& content,
                          const OpensslSigning& how = {}) {
    writeBytes(work / "content.bin", content);
    std::vector<std::string> argv{"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in",
                                  (work / "content.bin").string(), "-signer", pki.certificate(how.signer).string(),
                                  "-inkey", pki.key(how.signer).string(), "-md", how.digest,
                                  "-out", (work / "cms.der").string()};
    if (!how.attributes) argv.push_back("-noattr");
    if (how.cades) argv.push_back("-cades");
    if (how.chain) argv.insert(argv.end(), {"-certfile", pki.certificate("intermediate").string()});
    if (!how.signerCertificate) argv.push_back("-nocerts");
    if (!how.detached) argv.push_back("-nodetach");
    if (how.keyIdentifier) argv.push_back("-keyid");
    const CommandResult signedIt = run(argv);
    if (signedIt.exitCode != 0) return {};
    return readBytes(work / "cms.der");
}

// An RFC 3161 token of the test TSA over data (SHA-256 imprint); empty when
// openssl failed.
inline Octets opensslTimestamp(const TestPki& pki, const TempDir& work, const Octets& data) {
    writeBytes(work / "stamped.bin", data);
    const CommandResult query = run({"openssl", "ts", "-query", "-data", (work / "stamped.bin").string(), "-sha256",
                                     "-cert", "-out", (work / "query.tsq").string()});
    const CommandResult reply =
        run({"openssl", "ts", "-reply", "-config", pki.tsa("tsa.cnf").string(), "-queryfile",
             (work / "query.tsq").string(), "-signer", pki.tsa("tsa.pem").string(), "-inkey", pki.tsa("tsa.key").string(),
             "-chain", pki.tsa("chain.pem").string(), "-token_out", "-out", (work / "token.der").string()});
    if (query.exitCode != 0 || reply.exitCode != 0) return {};
    return readBytes(work / "token.der");
}

}  // namespace veloris::test
