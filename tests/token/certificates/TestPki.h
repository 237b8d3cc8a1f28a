/*
 * Builds throw-away certificate hierarchies in a directory by running the openssl tool. The
 * constructor writes one extension file with four sections. root and issue make a key through
 * makeKey unless one is given, then hand it to sign, which writes a request, sets up a CA database
 * of its own and runs openssl ca with the chosen dates, serial and extension section. Any command
 * that fails throws through check, carrying the command line and the tool's error output. Files
 * are named after the name argument, so reusing a name in one directory overwrites that name's
 * key, certificate and database.
 */
#pragma once
// A small PKI made at test time by the openssl command-line tool (never by our
// own encoder): keys, requests and certificates with chosen validity dates,
// serial numbers and extensions, issued through `openssl ca`.

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/TestSupport.h"

namespace veloris::test {

enum class KeyType { EcP256, Rsa2048 };

struct PkiCert {
    std::filesystem::path key;   // PEM private key
    std::filesystem::path cert;  // PEM certificate
};

// Extension sections understood by TestPki::issue.
inline constexpr const char* kCaExtensions = "v3_ca";
// The noaki sections set neither key identifier, so an issuer can be matched only by name and
// signature.
inline constexpr const char* kCaExtensionsWithoutAki = "v3_ca_noaki";
inline constexpr const char* kSignerExtensions = "v3_signer";
inline constexpr const char* kSignerExtensionsWithoutAki = "v3_signer_noaki";

class TestPki {
public:
    explicit TestPki(std::filesystem::path dir) : dir_(std::move(dir)) {
        // Written once per PKI; every later sign call names one of these sections through
        // -extensions.
        writeText(dir_ / "ext.cnf",
                  "[v3_ca]\n"
                  "basicConstraints=critical,CA:TRUE\n"
                  "keyUsage=critical,keyCertSign,cRLSign\n"
                  "subjectKeyIdentifier=hash\n"
                  "authorityKeyIdentifier=keyid:always\n"
                  "[v3_ca_noaki]\n"
                  "basicConstraints=critical,CA:TRUE\n"
                  "keyUsage=critical,keyCertSign,cRLSign\n"
                  "subjectKeyIdentifier=none\n"
                  "authorityKeyIdentifier=none\n"
                  "[v3_signer]\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,nonRepudiation\n"
                  "subjectKeyIdentifier=hash\n"
                  "authorityKeyIdentifier=keyid:always\n"
                  "[v3_signer_noaki]\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,nonRepudiation\n"
                  "subjectKeyIdentifier=none\n"
                  "authorityKeyIdentifier=none\n");
    }

    const std::filesystem::path& dir() const { return dir_; }

    // Writes <name>.key into the directory, replacing any earlier key of that name, and throws if
    // the tool fails.
    std::filesystem::path makeKey(const std::string& name, KeyType type) {
        const auto key = dir_ / (name + ".key");
        if (type == KeyType::EcP256) {
            check({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                   key.string()});
        } else {
            check({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                   key.string()});
        }
        return key;
    }

    // A self-signed CA valid from daysFrom to daysTo relative to now.
    PkiCert root(const std::string& name, const std::string& subject, KeyType type, int daysFrom = -3650,
                 int daysTo = 3650, const std::string& extensions = kCaExtensions) {
        // A root signs with its own key and passes an empty issuer, which makes sign self-sign.
        // Its serial is always 01.
        PkiCert out{makeKey(name, type), dir_ / (name + ".pem")};
        sign(name, subject, out.key, out, {}, extensions, daysFrom, daysTo, "01");
        return out;
    }

    // A certificate for subject under issuer; a fresh key unless one is given.
    PkiCert issue(const PkiCert& issuer, const std::string& name, const std::string& subject, KeyType type,
                  const std::string& extensions, int daysFrom = -30, int daysTo = 365,
                  const std::string& serialHex = "1000", std::filesystem::path existingKey = {}) {
        // An empty existingKey means a new key is made. Passing another certificate's key gives a
        // second certificate for the same key pair, as cross certificates need.
        PkiCert out{existingKey.empty() ? makeKey(name, type) : existingKey, dir_ / (name + ".pem")};
        sign(name, subject, out.key, out, issuer, extensions, daysFrom, daysTo, serialHex);
        return out;
    }

    // "YYYYMMDDHHMMSSZ" for now plus days.
    static std::string dateFromNow(int days) {
        // Adds whole days of 86400 seconds to the current instant, so days = -30 gives the current
        // UTC time of day thirty days back.
        const std::time_t instant = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
        std::tm utc{};
        gmtime_r(&instant, &utc);
        char text[32];
        // The four-digit year gives the fifteen-character form passed to -startdate and -enddate.
        std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
        return text;
    }

    static void check(const std::vector<std::string>& argv) {
        const CommandResult result = run(argv);
        // Turns a nonzero exit into a runtime_error naming the whole command, each argument
        // followed by a blank, plus the tool's error output. A setup failure therefore stops the
        // test and shows its cause.
        if (result.exitCode != 0) {
            std::string command;
            for (const auto& arg : argv) command += arg + " ";
            throw std::runtime_error("command failed: " + command + "\n" + result.err);
        }
    }

private:
    void sign(const std::string& name, const std::string& subject, const std::filesystem::path& key,
              const PkiCert& out, const PkiCert& issuer, const std::string& extensions, int daysFrom, int daysTo,
              const std::string& serialHex) {
        const auto csr = dir_ / (name + ".csr");
        // The request carries only the subject and the key. The extensions come from the extension
        // file at signing time.
        check({"openssl", "req", "-new", "-key", key.string(), "-subj", subject, "-out", csr.string()});

        // Every issuance has its own database, so equal subjects never clash.
        const auto db = dir_ / ("db-" + name);
        // An empty index, an attribute file that allows repeated subjects, and a serial file
        // holding the requested hex serial, which openssl ca uses for the certificate it issues.
        std::filesystem::create_directories(db);
        writeText(db / "index.txt", "");
        writeText(db / "index.txt.attr", "unique_subject = no\n");
        writeText(db / "serial", serialHex + "\n");
        // policy_any lists only an optional commonName, so any subject passes. Together with
        // -preserveDN, the subject keeps the order given to the request.
        writeText(db / "ca.cnf", "[ca]\ndefault_ca=CA_default\n[CA_default]\ndatabase=" +
                                     (db / "index.txt").string() + "\nnew_certs_dir=" + db.string() +
                                     "\nserial=" + (db / "serial").string() +
                                     "\ndefault_md=sha256\npolicy=policy_any\nunique_subject=no\n"
                                     "[policy_any]\ncommonName=optional\n");
        // -batch suppresses the tool's prompts, and -notext writes the certificate without its
        // text dump.
        std::vector<std::string> argv{"openssl", "ca", "-batch", "-notext", "-preserveDN",
                                      "-config", (db / "ca.cnf").string(), "-in", csr.string(),
                                      "-out", out.cert.string(), "-startdate", dateFromNow(daysFrom),
                                      "-enddate", dateFromNow(daysTo), "-extfile",
                                      (dir_ / "ext.cnf").string(), "-extensions", extensions};
        // An empty issuer path selects self-signing with the subject's own key; otherwise the
        // issuer's certificate and key sign the request.
        if (issuer.cert.empty()) {
            argv.insert(argv.end(), {"-selfsign", "-keyfile", key.string()});
        } else {
            argv.insert(argv.end(), {"-cert", issuer.cert.string(), "-keyfile", issuer.key.string()});
        }
        check(argv);
    }

    std::filesystem::path dir_;
};

}  // namespace veloris::test
