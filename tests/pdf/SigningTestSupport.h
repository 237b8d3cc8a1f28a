#pragma once
// Helpers of the signing tests: a test PKI made by the openssl command line,
// signatures over a prepared file's byte ranges made by `openssl cms`, and
// the checks of a signed file by pdfsig, `openssl cms -verify` and qpdf.

#include "pdf/SigningFacade.h"
#include "pdf/update/SigImageObject.h"
#include "tests/support/TestSupport.h"
#include "tests/token/certificates/TestPki.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace veloris::test::pdf {

// One root CA and intermediate CA (EC) with an EC and an RSA signer below,
// made once per test program.
struct SigningPki {
    std::filesystem::path root;
    std::filesystem::path chain;  // the intermediate CA certificate
    PkiCert ecSigner;
    PkiCert rsaSigner;
    const PkiCert& signer(KeyType type) const { return type == KeyType::EcP256 ? ecSigner : rsaSigner; }
};
const SigningPki& signingPki();

// The four /ByteRange numbers of the signature whose "<" lies at contentsOffset.
std::array<long long, 4> byteRangeAt(const std::string& pdf, long long contentsOffset);
// The bytes of both ranges, one after the other.
std::string byteRangeContent(const std::string& pdf, const std::array<long long, 4>& range);

// A detached CAdES signature made by `openssl cms -sign -cades` over the
// byte ranges of a prepared file image.
std::vector<std::uint8_t> opensslSignature(const std::vector<std::uint8_t>& fileImage, long long contentsOffset,
                                           KeyType type, const std::string& digest = "sha256");

// Signs a prepared result with openssl and embeds the signature; fails the
// test when the embedding fails.
std::vector<std::uint8_t> signAndEmbed(const Norvik::veloris::PreparationResult& prepared, KeyType type);

// The DER signature stored in /Contents at contentsOffset, without padding.
std::vector<std::uint8_t> embeddedSignature(const std::string& pdf, long long contentsOffset);

// What the independent tools say about a signed file.
struct ToolVerdict {
    std::string pdfsig;           // full pdfsig output
    int validSignatures = 0;      // lines "Signature is Valid."
    bool opensslVerified = false; // every signature verified by openssl cms
    bool qpdfClean = false;       // qpdf --check exit 0 without warnings
    bool mutoolUnchanged = false; // `mutool sign -v`: the newest signature "unchanged since signing"
    std::string details;          // messages of the failing tools
};
// contentsOffsets: the "<" of each signature to check with openssl.
ToolVerdict verifyWithTools(const std::string& pdf, const std::vector<long long>& contentsOffsets);

// What `qpdf --check` finds wrong with a file: its warning and error lines,
// the file name left out, so the findings of an input and its signed output
// can be compared.
std::set<std::string> qpdfFindings(const std::string& pdf);

// Offsets of the "<" of every /Contents string that follows a /ByteRange.
std::vector<long long> signatureContentsOffsets(const std::string& pdf);

// A PNG or JPEG picture made by Ghostscript (w x h pixels, a coloured box).
std::vector<std::uint8_t> ghostscriptPng(int w, int h);
std::vector<std::uint8_t> ghostscriptJpeg(int w, int h);

// The appearance of a visible signature as the signing library hands it to
// the engine: a finished picture (a 300 x 100 JPEG made by Ghostscript, or
// one of the given size) at the corners on the page.
Norvik::veloris::vlpdf::SigImageObject testAppearance(int page, double x1 = 10, double y1 = 5, double x2 = 40,
                                                      double y2 = 15, int absolute = 0, int pixelsWide = 300,
                                                      int pixelsHigh = 100);

// The logger opened on a temporary file for the lifetime of the object.
class LogFile {
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    std::string text() const;

private:
    TempDir dir_;
};

}  // namespace veloris::test::pdf
