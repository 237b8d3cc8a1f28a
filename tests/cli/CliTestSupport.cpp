/*
 * Extracts and checks the signatures in a signed PDF, and sets up the demo card and environment
 * that the command-line signer runs against. Signatures are found by scanning the raw file for
 * /ByteRange arrays. Each array gives the two signed byte ranges, and between them lies the hex
 * /Contents string, whose leading DER value is the CMS. verifySignedFile combines three outside
 * checks: pdfsig's count of valid signatures, openssl cms -verify of each signature over its
 * ranges with the given CA file, and qpdf --check. A DemoCard must be built, with error() empty,
 * before runSigner and withCard can use its environment, PIN file and CA file.
 */
#include "tests/cli/CliTestSupport.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <regex>

namespace veloris::test::cli {

namespace fs = std::filesystem;

namespace {

// Offsets and lengths of one /ByteRange array: the first range, then the second, which starts
// after the /Contents hex string.
struct ByteRange {
    long long start1 = 0, length1 = 0, start2 = 0, length2 = 0;
};

std::vector<ByteRange> byteRanges(const std::string& pdf) {
    std::vector<ByteRange> ranges;
    // Matches /ByteRange followed by exactly four unsigned integers in brackets, with any white
    // space between them; ranges come back in file order.
    static const std::regex pattern(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), pattern); it != std::sregex_iterator(); ++it) {
        ByteRange r;
        r.start1 = std::stoll((*it)[1]);
        r.length1 = std::stoll((*it)[2]);
        r.start2 = std::stoll((*it)[3]);
        r.length2 = std::stoll((*it)[4]);
        ranges.push_back(r);
    }
    return ranges;
}

// Value of one hex digit in either case, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The DER of the hex string between the ranges, without the zero padding:
// its length is read from the outer SEQUENCE header.
std::vector<std::uint8_t> signatureDer(const std::string& pdf, const ByteRange& r) {
    // start1 + length1 is the offset of the '<' that opens the hex string, so decoding starts one
    // byte later; start2 - 1 is the closing '>'. With ranges 0 1000 17386, digits are read from
    // offset 1001 up to 17384.
    const std::size_t begin = static_cast<std::size_t>(r.start1 + r.length1) + 1;
    const std::size_t end = static_cast<std::size_t>(r.start2) - 1;
    std::vector<std::uint8_t> bytes;
    // Digits are read in pairs; an odd digit left before the '>' is dropped.
    for (std::size_t i = begin; i + 1 < end; i += 2) {
        const int hi = hexValue(pdf[i]), lo = hexValue(pdf[i + 1]);
        // A single non-hex character makes the whole result empty.
        if (hi < 0 || lo < 0) return {};
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    // 0x30 is the DER tag of a SEQUENCE, which a CMS ContentInfo starts with; any other first byte
    // gives an empty result.
    if (bytes.empty() || bytes[0] != 0x30) return {};
    return leadingDer(std::move(bytes));
}

// The last bytes of a revision: its %%EOF marker and line end.
bool endsRevision(const std::string& tail) {
    // Accepts the marker with no line end, with LF or with CR LF. The caller passes the last 8
    // bytes, enough for the longest form, which has 7.
    return tail.ends_with("%%EOF") || tail.ends_with("%%EOF\n") || tail.ends_with("%%EOF\r\n");
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    // The search restarts one byte after each hit, so overlapping occurrences are counted too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

std::vector<std::uint8_t> leadingDer(std::vector<std::uint8_t> bytes) {
    // Reads a DER header: a tag byte, then either one length byte or, when bit 0x80 is set, a
    // count of the length bytes that follow. For 30 82 01 F4 the count is 2, the length 0x01F4 =
    // 500 and the header 4 bytes, so 504 bytes are kept and the padding after them is dropped.
    if (bytes.size() < 2) return {};
    std::size_t length = bytes[1], header = 2;
    if (bytes[1] & 0x80) {
        const std::size_t count = bytes[1] & 0x7f;
        // Refuses the indefinite form (count 0), lengths longer than four bytes, and a header that
        // is cut short.
        if (count == 0 || count > 4 || bytes.size() < 2 + count) return {};
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length * 256 + bytes[2 + i];
        header = 2 + count;
    }
    // A value longer than the bytes at hand gives an empty result rather than a short one.
    if (header + length > bytes.size()) return {};
    bytes.resize(header + length);
    return bytes;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    // EVP_Digest reports the digest length, 32 for SHA-256; each byte then becomes two lower-case
    // hex digits.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

fs::path verifierProgram() { return binaryDir() / "bin" / "veloris-verify"; }

std::string compact(const std::string& text) {
    // Removes only blanks and LF; tabs and CR stay.
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

DemoCard::DemoCard() {
    const fs::path script = sourceDir() / "scripts" / "make-demo-card.sh";
    // The script writes the card into the card folder of the temporary directory, which is where
    // environment() and caFile() point.
    const CommandResult made = run({script.string(), (dir_ / "card").string()});
    if (made.exitCode != 0) {
        // On failure the script's output is kept in error_, and the constructor returns before the
        // appdata folder and the PIN file exist.
        error_ = "make-demo-card.sh: " + made.out + made.err;
        return;
    }
    fs::create_directories(dir_ / "appdata");
    writeText(pinFile(), kDemoPin + "\n");
}

fs::path DemoCard::logFile() const {
    // Lies under the APPDATA folder that environment() sets, so each card's runs write their own
    // log.
    return dir_ / "appdata" / "Norvik GmbH" / "Veloris PDF" / "Log" / "velorisPdf.log";
}

std::vector<std::string> DemoCard::environment() const {
    // SOFTHSM2_CONF points SoftHSM at this card's configuration; APPDATA and XDG_CONFIG_HOME keep
    // settings and the log inside the temporary directory.
    return {"SOFTHSM2_CONF=" + (dir_ / "card/softhsm2.conf").string(),
            "VELORIS_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so",
            "APPDATA=" + (dir_ / "appdata").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "VELORIS_LOG_STDERR=0"};
}

fs::path signerProgram() { return binaryDir() / "bin" / "veloris-sign"; }

CommandResult runSigner(const DemoCard& card, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{signerProgram().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, {}, card.environment());
}

std::vector<std::string> withCard(const DemoCard& card, std::vector<std::string> arguments) {
    // Inserted at the front, so the caller's document names stay the last arguments.
    arguments.insert(arguments.begin(),
                     {"--pin-file", card.pinFile().string(), "--ca-file", card.caFile().string()});
    return arguments;
}

std::vector<EmbeddedSignature> embeddedSignatures(const fs::path& pdf) {
    const std::string bytes = readText(pdf);
    std::vector<EmbeddedSignature> signatures;
    for (const ByteRange& r : byteRanges(bytes)) {
        EmbeddedSignature signature;
        signature.der = signatureDer(bytes, r);
        // The gap between the ranges, minus the '<' and '>', holds two hex digits per octet. With
        // ranges 0 1000 17386 this gives (17386 - 1000 - 2) / 2 = 8192 octets.
        signature.placeholderOctets = static_cast<std::size_t>(r.start2 - (r.start1 + r.length1) - 2) / 2;
        signatures.push_back(std::move(signature));
    }
    return signatures;
}

std::string signatureInFieldProblems(const fs::path& pdf, const std::string& field) {
    std::string problems;
    const CommandResult pdfsig = run({"pdfsig", pdf.string()});
    // Requires the field's name line to be followed directly by a signer common name line in
    // pdfsig's output, which shows a signature in that field.
    if (pdfsig.out.find("Signature Field Name: " + field + "\n  - Signer Certificate Common Name") == std::string::npos)
        problems += "pdfsig shows no signature in the field \"" + field + "\":\n" + pdfsig.out + pdfsig.err;
    const CommandResult mutool = run({"mutool", "sign", "-v", pdf.string()});
    // mutool's message may come on either stream, so both are searched.
    if ((mutool.out + mutool.err).find("The document is unchanged since signing.") == std::string::npos)
        problems += "mutool sign -v:\n" + mutool.out + mutool.err;
    return problems;
}

Verdict verifySignedFile(const fs::path& pdf, const fs::path& caFile) {
    Verdict verdict;
    const std::string bytes = readText(pdf);
    const std::vector<ByteRange> ranges = byteRanges(bytes);
    verdict.signatures = static_cast<int>(ranges.size());

    const CommandResult pdfsig = run({"pdfsig", pdf.string()});
    // When the count of "Signature is Valid." lines differs from the number of /ByteRange arrays,
    // pdfsig's output is kept for the report.
    verdict.pdfsigValid = countOf(pdfsig.out, "Signature is Valid.");
    if (verdict.pdfsigValid != verdict.signatures) verdict.details += "pdfsig:\n" + pdfsig.out + pdfsig.err;

    TempDir work;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ByteRange& r = ranges[i];
        const long long end = r.start2 + r.length2;
        // The signed revision ends with its %%EOF line at the end of the second range.
        const bool whole = r.start1 == 0 && end <= static_cast<long long>(bytes.size()) && end >= 8 &&
                           endsRevision(bytes.substr(static_cast<std::size_t>(end) - 8, 8)) &&
                           bytes[static_cast<std::size_t>(r.length1)] == '<' &&
                           bytes[static_cast<std::size_t>(r.start2) - 1] == '>';
        if (!whole) {
            verdict.coversAllButContents = false;
            verdict.details += "ByteRange " + std::to_string(i) + " does not span its revision\n";
            // A pair that fails this check is never given to openssl, so opensslVerified stays
            // below signatures.
            continue;
        }
        // The signed content is the two ranges joined; openssl receives it as detached content
        // next to the DER.
        const std::string content = bytes.substr(0, static_cast<std::size_t>(r.length1)) +
                                    bytes.substr(static_cast<std::size_t>(r.start2), static_cast<std::size_t>(r.length2));
        const fs::path contentFile = work / ("content" + std::to_string(i));
        const fs::path cmsFile = work / ("cms" + std::to_string(i) + ".der");
        writeText(contentFile, content);
        writeBytes(cmsFile, signatureDer(bytes, r));
        const CommandResult verified =
            run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", cmsFile.string(), "-content",
                 contentFile.string(), "-CAfile", caFile.string(), "-out", "/dev/null"});
        // Success needs both a zero exit code and openssl's "Verification successful" on stderr.
        if (verified.exitCode == 0 && verified.err.find("Verification successful") != std::string::npos)
            ++verdict.opensslVerified;
        else
            verdict.details += "openssl cms -verify " + std::to_string(i) + ": " + verified.err;
    }

    const CommandResult qpdf = run({"qpdf", "--check", pdf.string()});
    // Clean means exit code 0, nothing on stderr and no WARNING on stdout.
    verdict.qpdfClean = qpdf.exitCode == 0 && qpdf.err.empty() && qpdf.out.find("WARNING") == std::string::npos;
    if (!verdict.qpdfClean) verdict.details += "qpdf --check: " + qpdf.out + qpdf.err;
    return verdict;
}

}  // namespace veloris::test::cli
