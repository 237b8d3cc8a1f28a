#pragma once
// Helpers of the command-line signer's tests: a demo card made by
// scripts/make-demo-card.sh, runs of build/bin/veloris-sign in an isolated
// environment (own settings, log and card), and the checks of a signed file
// by pdfsig, `openssl cms -verify` over each signature's byte ranges with the
// demo CA, and qpdf --check.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace veloris::test::cli {

inline const std::string kDemoPin = "123456";  // the demo card's published PIN

// One demo card plus the folders a run of the program uses.
class DemoCard {
public:
    DemoCard();  // makes the card; error() says what failed
    const std::string& error() const { return error_; }
    std::filesystem::path folder() const { return dir_.path(); }
    std::filesystem::path caFile() const { return dir_ / "card/CAs.pem"; }
    std::filesystem::path pinFile() const { return dir_ / "pin.txt"; }
    std::filesystem::path logFile() const;
    // NAME=value entries that point the program at this card and folders.
    std::vector<std::string> environment() const;

private:
    TempDir dir_;
    std::string error_;
};

std::filesystem::path signerProgram();

// veloris-sign with the arguments in the card's environment.
CommandResult runSigner(const DemoCard& card, const std::vector<std::string>& arguments);

// The usual arguments of a signing run: PIN file and demo CA.
std::vector<std::string> withCard(const DemoCard& card, std::vector<std::string> arguments);

struct Verdict {
    int signatures = 0;            // /ByteRange entries found
    int pdfsigValid = 0;           // "Signature is Valid." lines
    int opensslVerified = 0;       // signatures verified by openssl cms with the demo CA
    bool coversAllButContents = true;  // each ByteRange spans the file up to its revision, minus /Contents
    bool qpdfClean = false;
    std::string details;
};
Verdict verifySignedFile(const std::filesystem::path& pdf, const std::filesystem::path& caFile);

// Why pdfsig and `mutool sign -v` do not show the newest signature in the
// signature field of that full name; empty when pdfsig names the field with
// a signer and mutool finds the document unchanged since that signature.
std::string signatureInFieldProblems(const std::filesystem::path& pdf, const std::string& field);

// Each signature's /Contents: the DER of the CMS (without the zero padding)
// and the octets the placeholder holds.
struct EmbeddedSignature {
    std::vector<std::uint8_t> der;
    std::size_t placeholderOctets = 0;
};
std::vector<EmbeddedSignature> embeddedSignatures(const std::filesystem::path& pdf);

// The DER value at the start of bytes without what follows it (the zero
// padding of a /Contents placeholder); empty when its header cannot be read.
std::vector<std::uint8_t> leadingDer(std::vector<std::uint8_t> bytes);

// SHA-256 in lower-case hexadecimal, as `openssl ts -verify -digest` takes it.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

std::filesystem::path verifierProgram();

// A report without white space, so that a test can look for
// "kind":"form-fill","allowed":true whatever the layout.
std::string compact(const std::string& text);

using veloris::test::folderEntries;

}  // namespace veloris::test::cli
