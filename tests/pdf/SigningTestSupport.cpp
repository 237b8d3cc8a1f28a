/*
 * Builds one shared test PKI the first time it is needed. It turns a prepared PDF file image into
 * a detached CMS signature by writing the two /ByteRange pieces to a temporary file and running
 * `openssl cms -sign`. It checks signed output with pdfsig, `openssl cms -verify`, qpdf and, when
 * installed, mutool. Each offset handed between these functions is that of the "<" that opens a
 * /Contents hex string: byteRangeAt looks backwards from it and embeddedSignature reads forward
 * from it. Ghostscript pictures are cached per size for testAppearance, and LogFile points the
 * process-wide logger at a temporary file for as long as it lives.
 */
#include "tests/pdf/SigningTestSupport.h"

#include "infra/Logger.h"
#include "tests/pdf/PdfFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace veloris::test::pdf {

namespace {


// dir is declared first, so it is built before the constructor body uses its path and destroyed
// after pki; the certificate files stay on disk for as long as the holder lives.
struct PkiHolder {
    TempDir dir;
    std::unique_ptr<TestPki> pki;
    SigningPki paths;
    PkiHolder() {
        pki = std::make_unique<TestPki>(dir.path());
        // The intermediate issues both end-entity certificates, so a verifier needs root as its
        // trust anchor and the intermediate as an extra certificate, which is what
        // opensslSignature and verifyWithTools pass to openssl.
        const PkiCert root = pki->root("root", "/C=DE/O=Norvik Test/CN=Norvik Test Root CA", KeyType::EcP256);
        const PkiCert inter = pki->issue(root, "inter", "/C=DE/O=Norvik Test/CN=Norvik Test Signing CA",
                                         KeyType::EcP256, kCaExtensions, -60, 1000);
        // Only the certificate paths of the two CAs are kept, while each signer keeps its whole
        // PkiCert so that signer(type) can give both the certificate and the key.
        paths.root = root.cert;
        paths.chain = inter.cert;
        paths.ecSigner = pki->issue(inter, "ec", "/C=DE/CN=Erika Mustermann", KeyType::EcP256, kSignerExtensions);
        paths.rsaSigner = pki->issue(inter, "rsa", "/C=DE/CN=Max Mustermann", KeyType::Rsa2048, kSignerExtensions,
                                     -30, 365, "2000");
    }
};

// Accepts upper and lower case; any other character, including whitespace inside the hex string,
// throws, so embeddedSignature needs one unbroken run of hex digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::runtime_error("not a hex digit");
}

// Length of the DER element that starts the bytes (tag, length octets, value).
std::size_t derLength(const std::vector<std::uint8_t>& der) {
    // Fewer than two bytes hold no tag and length, and the 0 returned makes embeddedSignature cut
    // the signature to nothing.
    if (der.size() < 2) return 0;
    std::size_t length = der[1];
    std::size_t header = 2;
    // Long form: the low seven bits count the length octets that follow, read big-endian; 30 82 05
    // 1A gives count 2, length 0x051A = 1306, header 4, result 1310, while short form 30 45 gives
    // 2 + 69 = 71.
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        length = 0;
        // Reading stops at the end of the buffer, so truncated length octets give a length built
        // from only those that are present.
        for (std::size_t i = 0; i < count && 2 + i < der.size(); ++i) length = (length << 8) | der[2 + i];
        header += count;
    }
    return header + length;
}

}  // namespace

// Function-local static: the first caller creates the PKI and every later test in the program gets
// the same paths, whose directory lasts until program exit.
const SigningPki& signingPki() {
    static PkiHolder holder;
    return holder.paths;
}

// rfind matches only at or before contentsOffset, so the nearest "/ByteRange[" in front of the "<"
// is used, written without a space before "["; "/ByteRange[0 1200 17562 840]" yields {0, 1200,
// 17562, 840}.
std::array<long long, 4> byteRangeAt(const std::string& pdf, long long contentsOffset) {
    const std::size_t key = pdf.rfind("/ByteRange[", static_cast<std::size_t>(contentsOffset));
    if (key == std::string::npos) throw std::runtime_error("no /ByteRange");
    std::array<long long, 4> range{};
    // 11 is the length of "/ByteRange["; each number is parsed from a 20-character window starting
    // where the previous one ended, and stoll skips the leading spaces and throws if no digits
    // follow.
    std::size_t pos = key + 11;
    for (long long& value : range) {
        std::size_t used = 0;
        value = std::stoll(pdf.substr(pos, 20), &used);
        pos += used;
    }
    return range;
}

// With {0, 1200, 17562, 840} this is bytes 0 to 1199 followed by 17562 to 18401, the file without
// its /Contents string.
std::string byteRangeContent(const std::string& pdf, const std::array<long long, 4>& range) {
    return pdf.substr(static_cast<std::size_t>(range[0]), static_cast<std::size_t>(range[1])) +
           pdf.substr(static_cast<std::size_t>(range[2]), static_cast<std::size_t>(range[3]));
}

std::vector<std::uint8_t> opensslSignature(const std::vector<std::uint8_t>& fileImage, long long contentsOffset,
                                           KeyType type, const std::string& digest) {
    const SigningPki& pki = signingPki();
    const std::string pdf = textOf(fileImage);
    TempDir dir;
    // The ranges are signed with the certificate and key that match type, and -certfile adds the
    // intermediate to the CMS.
    writeText(dir / "ranges.bin", byteRangeContent(pdf, byteRangeAt(pdf, contentsOffset)));
    const CommandResult signing =
        run({"openssl", "cms", "-sign", "-binary", "-cades", "-nosmimecap", "-md", digest, "-outform", "DER",
             "-in", (dir / "ranges.bin").string(), "-signer", pki.signer(type).cert.string(), "-inkey",
             pki.signer(type).key.string(), "-certfile", pki.chain.string(), "-out", (dir / "sig.der").string()});
    // A failing openssl run throws with its stderr, so the test errors out here instead of
    // embedding an empty signature.
    if (signing.exitCode != 0) throw std::runtime_error("openssl cms -sign failed: " + signing.err);
    return readBytes(dir / "sig.der");
}

std::vector<std::uint8_t> signAndEmbed(const Norvik::veloris::PreparationResult& prepared, KeyType type) {
    const auto signature = opensslSignature(prepared.fileImage, prepared.contentsOffset, type);
    std::vector<std::uint8_t> output;
    // A nonzero result is recorded as a non-fatal failure, and output is returned with whatever
    // embedSignature left in it.
    EXPECT_EQ(Norvik::veloris::embedSignature(prepared.fileImage, prepared.contentsOffset, signature, output,
                                              prepared.contentsSpan),
              0);
    return output;
}

std::vector<std::uint8_t> embeddedSignature(const std::string& pdf, long long contentsOffset) {
    std::vector<std::uint8_t> der;
    // Decoding starts one past the "<" and takes hex pairs until ">"; the zero padding of the
    // reserved space decodes to zero bytes, so 20,000 hex digits holding a 1,310-byte signature
    // give 10,000 bytes, trimmed to 1,310 by the DER length.
    std::size_t pos = static_cast<std::size_t>(contentsOffset) + 1;
    while (pos + 1 < pdf.size() && pdf[pos] != '>') {
        der.push_back(static_cast<std::uint8_t>(hexValue(pdf[pos]) * 16 + hexValue(pdf[pos + 1])));
        pos += 2;
    }
    // min keeps every decoded byte when the DER header claims more than was decoded.
    der.resize(std::min(der.size(), derLength(der)));
    return der;
}

std::vector<long long> signatureContentsOffsets(const std::string& pdf) {
    std::vector<long long> out;
    std::size_t at = 0;
    while ((at = pdf.find("/ByteRange[", at)) != std::string::npos) {
        const std::size_t contents = pdf.find("/Contents<", at);
        if (contents == std::string::npos) break;
        // 9 is the length of "/Contents", so the stored offset points at the "<"; each /ByteRange
        // is paired with the first "/Contents<" after it, and the next search resumes from that
        // /Contents.
        out.push_back(static_cast<long long>(contents + 9));
        at = contents;
    }
    return out;
}

ToolVerdict verifyWithTools(const std::string& pdf, const std::vector<long long>& contentsOffsets) {
    ToolVerdict verdict;
    TempDir dir;
    const auto file = dir / "signed.pdf";
    writeText(file, pdf);

    // pdfsig checks the digest and the CMS; the test CA is not in its trust
    // store, so only the signature validity line is required.
    const CommandResult pdfsig = run({"pdfsig", file.string()});
    verdict.pdfsig = pdfsig.out + pdfsig.err;
    std::size_t at = 0;
    // Only stdout is counted, and stepping one past each match keeps find from returning the same
    // match again.
    while ((at = pdfsig.out.find("Signature is Valid.", at)) != std::string::npos) {
        ++verdict.validSignatures;
        ++at;
    }

    // With no offsets this stays false; otherwise it starts true and any failing signature clears
    // it, so true means every listed signature verified.
    verdict.opensslVerified = !contentsOffsets.empty();
    for (long long offset : contentsOffsets) {
        // ranges.bin and sig.der are overwritten for each signature; -purpose any lets the signer
        // certificate pass whatever its key usage.
        writeText(dir / "ranges.bin", byteRangeContent(pdf, byteRangeAt(pdf, offset)));
        writeBytes(dir / "sig.der", embeddedSignature(pdf, offset));
        const CommandResult verify =
            run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", (dir / "sig.der").string(),
                 "-content", (dir / "ranges.bin").string(), "-CAfile", signingPki().root.string(), "-certfile",
                 signingPki().chain.string(), "-purpose", "any", "-out", "/dev/null"});
        if (verify.exitCode != 0) {
            verdict.opensslVerified = false;
            verdict.details += "openssl: " + verify.err + "\n";
        }
    }

    const CommandResult check = run({"qpdf", "--check", file.string()});
    // Exit code 0 alone is not enough: any text on stderr also marks the file as not clean.
    verdict.qpdfClean = check.exitCode == 0 && check.err.empty();
    if (!verdict.qpdfClean) verdict.details += "qpdf: " + check.out + check.err + "\n";

    // MuPDF lists the signature fields in form order; the newest field has
    // the highest object number.
    if (haveTool("mutool")) {
        // The block with the highest signature number counts as the newest; when mutool is
        // missing, mutoolUnchanged keeps its false default.
        const CommandResult mutool = run({"mutool", "sign", "-v", file.string()});
        const std::string text = mutool.out + mutool.err;
        const std::regex block(R"(Verifying signature (\d+):)");
        long long highest = -1;
        std::size_t newest = std::string::npos;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
            if (std::stoll((*it)[1]) > highest) {
                highest = std::stoll((*it)[1]);
                // newest is the position just past the heading's colon, so the slice below starts
                // inside that block.
                newest = static_cast<std::size_t>(it->position() + it->length());
            }
        }
        // The newest block ends at the next heading, or at the end of the text when it is the last
        // one.
        const std::size_t next = newest == std::string::npos ? newest : text.find("Verifying signature", newest);
        verdict.mutoolUnchanged =
            newest != std::string::npos &&
            text.substr(newest, next == std::string::npos ? std::string::npos : next - newest)
                    .find("The document is unchanged since signing.") != std::string::npos;
        if (!verdict.mutoolUnchanged) verdict.details += "mutool: " + text + "\n";
    }
    return verdict;
}

std::set<std::string> qpdfFindings(const std::string& pdf) {
    TempDir dir;
    const auto file = dir / "checked.pdf";
    writeText(file, pdf);
    const CommandResult check = run({"qpdf", "--check", file.string()});
    std::set<std::string> findings;
    std::istringstream lines(check.out + check.err);
    std::string line;
    while (std::getline(lines, line)) {
        // Keeps lines that contain WARNING or start with "qpdf:", apart from the summary line
        // about succeeding with warnings.
        if (line.find("WARNING") == std::string::npos && !line.starts_with("qpdf:")) continue;
        if (line.find("operation succeeded with warnings") != std::string::npos) continue;
        // Every occurrence of the temporary path is erased, so findings from runs in different
        // temporary directories compare equal.
        for (std::size_t at; (at = line.find(file.string())) != std::string::npos;) line.erase(at, file.string().size());
        findings.insert(line);
    }
    // Exit codes 0 and 3 add nothing here; any other exit code is added as "exit N".
    if (check.exitCode != 0 && check.exitCode != 3) findings.insert("exit " + std::to_string(check.exitCode));
    return findings;
}

namespace {

std::vector<std::uint8_t> ghostscriptPicture(const std::string& device, int w, int h) {
    TempDir dir;
    const auto file = dir / "seal";
    // -g sets the size in pixels; the PostScript fills the whole page blue and a small yellow box
    // near the origin, so the picture is not one flat colour.
    const CommandResult gs = run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device,
                                  "-g" + std::to_string(w) + "x" + std::to_string(h), "-sOutputFile=" + file.string(),
                                  "-c", "0.1 0.3 0.8 setrgbcolor 0 0 1000 1000 rectfill 1 1 0 setrgbcolor 5 5 20 10 "
                                        "rectfill showpage"});
    // A Ghostscript failure throws with its stderr rather than returning an empty picture.
    if (gs.exitCode != 0) throw std::runtime_error("gs failed: " + gs.err);
    return readBytes(file);
}

}  // namespace

std::vector<std::uint8_t> ghostscriptPng(int w, int h) { return ghostscriptPicture("png16m", w, h); }

std::vector<std::uint8_t> ghostscriptJpeg(int w, int h) { return ghostscriptPicture("jpeg", w, h); }

Norvik::veloris::vlpdf::SigImageObject testAppearance(int page, double x1, double y1, double x2, double y2,
                                                      int absolute, int pixelsWide, int pixelsHigh) {
    // One JPEG per pixel size for the whole program, so Ghostscript runs once per size and every
    // call of that size gets the same shared_ptr.
    static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<std::uint8_t>>> pictures;
    // operator[] inserts a null pointer the first time a size is asked for, which triggers the
    // rendering below.
    auto& jpeg = pictures[{pixelsWide, pixelsHigh}];
    if (!jpeg) jpeg = std::make_shared<const std::vector<std::uint8_t>>(ghostscriptJpeg(pixelsWide, pixelsHigh));
    return Norvik::veloris::vlpdf::SigImageObject::fromPicture(jpeg, pixelsWide, pixelsHigh, x1, y1, x2, y2, absolute,
                                                               page);
}

LogFile::LogFile() {
    // Opens the singleton logger on engine.log inside this object's temporary directory and turns
    // logging on.
    Norvik::Logger::instance().open((dir_ / "engine.log").string(), false);
    Norvik::Logger::instance().enabled = true;
}

// The logger is closed in the destructor body, which runs before dir_ is destroyed and its file
// removed.
LogFile::~LogFile() { Norvik::Logger::close(); }

// Reads the whole log file again on each call, so it shows everything written so far.
std::string LogFile::text() const { return readText(dir_ / "engine.log"); }

}  // namespace veloris::test::pdf
