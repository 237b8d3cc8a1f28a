/*
 * Appends incremental updates to PDF text held in strings. appendUpdate keeps the old bytes
 * unchanged, adds the new objects, writes a cross-reference section covering only them, and writes
 * a trailer whose /Prev is the old startxref. appendSignedWithRanges builds on it: it fills
 * fixed-width placeholders, writes the update, asks the layout callback for the byte ranges and
 * writes them in, then has the ContentsMaker produce a signature over those bytes and writes it as
 * hex over the zero placeholder. appendSigned supplies the usual two-range layout, and opensslCms
 * supplies a maker that runs openssl cms.
 */
#include "tests/support/PdfUpdates.h"

#include <regex>

#include "tests/support/TestSupport.h"

namespace veloris::test {

namespace {

// Iterates over every match and keeps capture group 1 of the last one, so the newest trailer's
// value wins. If nothing matches, the result is empty.
std::string lastMatch(const std::string& text, const std::regex& pattern) {
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found = (*it)[1];
    return found;
}

// Pads to ten digits. The min guard means a longer number comes back unpadded rather than
// underflowing the count.
std::string tenDigits(std::size_t value) {
    const std::string digits = std::to_string(value);
    return std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits;
}

// Two uppercase hex digits per byte, high nibble first, as a PDF hex string expects.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

// Returns 0 when no /Size is present.
int trailerSize(const std::string& pdf) {
    // The largest: a linearized file's last trailer counts its own section only.
    static const std::regex size(R"(/Size\s+(\d+))");
    int largest = 0;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), size); it != std::sregex_iterator(); ++it)
        largest = std::max(largest, std::stoi((*it)[1]));
    return largest;
}

std::string objectText(const std::string& pdf, int number) {
    // Matches only generation-0 headers at the start of the text or after a line break. Because
    // the last match wins, an object redefined by an update yields its newest body: the text
    // between "obj" and the next "endobj", or empty when either is absent.
    const std::regex start("(?:^|[\\r\\n])" + std::to_string(number) + R"(\s+0\s+obj)");
    std::size_t begin = std::string::npos;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), start); it != std::sregex_iterator(); ++it)
        begin = static_cast<std::size_t>(it->position() + it->length());
    if (begin == std::string::npos) return {};
    const std::size_t end = pdf.find("endobj", begin);
    return end == std::string::npos ? std::string() : pdf.substr(begin, end - begin);
}

std::string appendUpdate(const std::string& pdf, const std::map<int, std::string>& objects, std::optional<int> size) {
    static const std::regex startxref(R"(startxref\s+(\d+))");
    static const std::regex root(R"(/Root\s+(\d+\s+\d+\s+R))");
    std::string out = pdf;
    // The newline guarantees that the first new object header begins its own line.
    if (!out.ends_with("\n")) out += "\n";
    std::map<int, std::size_t> offsets;
    for (const auto& [number, body] : objects) {
        // The std::map iterates by ascending number, so objects are written in number order, each
        // offset taken at its "N 0 obj" line.
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    int newSize = size.value_or(trailerSize(pdf));
    // /Size must exceed every object number: with an old /Size of 6 and a new object 7, the value
    // becomes 8.
    for (const auto& [number, body] : objects) newSize = std::max(newSize, number + 1);
    const std::size_t section = out.size();
    out += "xref\n";
    // Each object gets its own one-entry subsection, so the new numbers need not be contiguous.
    for (const auto& [number, offset] : offsets)
        out += std::to_string(number) + " 1\n" + tenDigits(offset) + " 00000 n \n";
    // /Root is copied from the last /Root reference in the old text, and /Prev from the last
    // startxref. Either stays empty if the old text has none.
    out += "trailer\n<</Size " + std::to_string(newSize) + "/Root " + lastMatch(pdf, root) + "/Prev " +
           lastMatch(pdf, startxref) + ">>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";
    return out;
}

std::string appendSignedWithRanges(const std::string& pdf, const std::map<int, std::string>& objects,
                                   const ContentsMaker& make, const RangeLayout& layout, std::size_t placeholderBytes) {
    // The holder is as wide as four numbers written the signer's way, so the real ranges can
    // overwrite it without moving any byte.
    const std::string rangeHolder = "[0 0000000000 0000000000 0000000000]";
    const std::string zeros = "<" + std::string(placeholderBytes * 2, '0') + ">";
    std::map<int, std::string> filled = objects;
    for (auto& [number, body] : filled) {
        // The lengths 11 and 10 are those of the markers "%BYTERANGE%" and "%CONTENTS%". Only the
        // first marker in each body is replaced.
        if (const std::size_t at = body.find("%BYTERANGE%"); at != std::string::npos) body.replace(at, 11, rangeHolder);
        if (const std::size_t at = body.find("%CONTENTS%"); at != std::string::npos) body.replace(at, 10, zeros);
    }
    std::string out = appendUpdate(pdf, filled);
    // Searching starts at the end of the old bytes, so identical text in the original file is
    // never taken for a placeholder.
    const std::size_t contents = out.find(zeros, pdf.size());
    const std::size_t ranges = out.find(rangeHolder, pdf.size());
    if (contents == std::string::npos || ranges == std::string::npos) return {};
    const std::size_t after = contents + zeros.size();
    // The layout receives the offset of '<', the offset just past '>', and the final file length,
    // and returns start/length pairs.
    const std::vector<long long> numbers = layout(contents, after, out.size());
    // As this program's signer writes them (the first number plain, the
    // others in ten digits), else as short as they go.
    const auto format = [&](bool padded) {
        std::string text = "[" + std::to_string(numbers.front());
        for (std::size_t i = 1; i < numbers.size(); ++i) {
            text += ' ';
            text += padded ? tenDigits(static_cast<std::size_t>(numbers[i])) : std::to_string(numbers[i]);
        }
        text += ']';
        return text;
    };
    // Example: {0, 1234, 5678, 100} gives "[0 0000001234 0000005678 0000000100]", exactly the
    // holder's 36 characters. A longer first number or more pairs overflow it, so the shortest
    // form is tried next.
    std::string written = format(true);
    if (written.size() > rangeHolder.size()) written = format(false);
    if (numbers.empty() || numbers.size() % 2 != 0 || written.size() > rangeHolder.size()) return {};
    // Spaces pad the text to the holder's width, so no offset computed above shifts.
    written.resize(rangeHolder.size(), ' ');
    out.replace(ranges, rangeHolder.size(), written);
    std::string signedBytes;
    // The covered bytes are every (start, length) pair joined in order, and the maker signs
    // exactly these.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        signedBytes += out.substr(static_cast<std::size_t>(numbers[i]), static_cast<std::size_t>(numbers[i + 1]));
    const std::string value = hex(make(signedBytes));
    // The hex is written from just after '<', and any unused zeros stay as trailing padding inside
    // the hex string.
    if (value.empty() || value.size() > placeholderBytes * 2) return {};
    out.replace(contents + 1, value.size(), value);
    return out;
}

std::string appendSigned(const std::string& pdf, const std::map<int, std::string>& objects,
                         const ContentsMaker& make, std::size_t placeholderBytes) {
    return appendSignedWithRanges(
        pdf, objects, make,
        [](std::size_t begin, std::size_t end, std::size_t size) {
            // Covers everything before '<' and everything after '>', leaving out only the hex
            // signature value.
            return std::vector<long long>{0, static_cast<long long>(begin), static_cast<long long>(end),
                                          static_cast<long long>(size - end)};
        },
        placeholderBytes);
}

ContentsMaker opensslCms(const OpensslSigner& signer, const std::filesystem::path& work) {
    // The lambda copies the signer and the work folder. Each call rewrites ranges.bin and
    // signature.der there, so concurrent makers must not share a folder.
    return [signer, work](const std::string& signedBytes) -> std::vector<std::uint8_t> {
        writeText(work / "ranges.bin", signedBytes);
        // -binary keeps the bytes from being treated as text, and -outform DER gives the raw CMS
        // structure that hex() encodes.
        std::vector<std::string> argv{"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-nosmimecap",
                                      "-in", (work / "ranges.bin").string(), "-signer", signer.certificate.string(),
                                      "-inkey", signer.key.string(), "-md", signer.digest,
                                      "-out", (work / "signature.der").string()};
        if (signer.cades) argv.push_back("-cades");
        if (signer.chain) argv.insert(argv.end(), {"-certfile", signer.chain->string()});
        // A failed openssl run returns no bytes, which appendSignedWithRanges turns into an empty
        // result.
        if (run(argv).exitCode != 0) return {};
        return readBytes(work / "signature.der");
    };
}

}  // namespace veloris::test
