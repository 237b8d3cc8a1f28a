/*
 * Converts between bytes and base64 text. Two decoders share one 256-entry lookup table built at
 * compile time. The encoder lets OpenSSL's base64 BIO filter produce one unbroken line, then cuts
 * it into 76-character lines joined by CRLF. decodeBase64 is lenient and skips CR, LF and "="
 * anywhere; decodeBase64Strict requires complete four-character groups with padding only at the
 * end.
 */
#include "infra/Base64.h"

#include "infra/OpenSslHandles.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <memory>

namespace Norvik {

namespace {

// Table values are 0 to 63 for alphabet characters; kInvalid marks anything else and kSkipped the
// characters the lenient decoder ignores.
constexpr int kInvalid = -1;
constexpr int kSkipped = -2;

constexpr std::array<int, 256> makeDecodeTable() {
    std::array<int, 256> table{};
    for (int& v : table) v = kInvalid;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    table['\r'] = kSkipped;
    table['\n'] = kSkipped;
    // "=" is skipped rather than read as padding, so the lenient decoder works out the tail from
    // how many real characters are left.
    table['='] = kSkipped;
    return table;
}

constexpr std::array<int, 256> kDecode = makeDecodeTable();

// The base64 filter without line breaks; the 76-character lines are ours.
std::string encodeWithFilter(std::span<const std::uint8_t> bytes) {
    openssl::BioPtr b64(BIO_new(BIO_f_base64()));
    BIO* mem = BIO_new(BIO_s_mem());
    // When only one of the two BIOs was created, the other is freed: b64 by its handle and mem
    // here.
    if (!b64 || !mem) {
        BIO_free(mem);
        return {};
    }
    // With this flag the filter writes no newlines at all, leaving the line breaks to
    // encodeBase64.
    BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
    BIO_push(b64.get(), mem);  // b64 now owns mem

    size_t done = 0;
    while (done < bytes.size()) {
        // BIO_write takes an int length, so large inputs are written in pieces of at most INT_MAX
        // / 2 bytes.
        const size_t chunk = std::min<size_t>(bytes.size() - done, INT_MAX / 2);
        const int n = BIO_write(b64.get(), bytes.data() + done, static_cast<int>(chunk));
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    // The flush emits the final partial group with its "=" padding; without it the tail would be
    // missing.
    if (BIO_flush(b64.get()) != 1) return {};

    char* data = nullptr;
    const long size = BIO_get_mem_data(mem, &data);
    if (size <= 0 || data == nullptr) return {};
    return std::string(data, static_cast<size_t>(size));
}

}  // namespace

std::vector<std::uint8_t> decodeBase64(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const int v = kDecode[static_cast<unsigned char>(c)];
        if (v == kSkipped) continue;
        if (v == kInvalid) return {};
        // Each character adds 6 bits, and four characters make 24 bits, which are 3 bytes.
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // Two leftover characters carry 12 bits, whose top 8 give one byte; three carry 18 bits for
    // two bytes. "TWE=" gives "Ma". A single leftover character yields nothing.
    if (count == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decodeBase64Strict(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ') compact += c;
    // The check runs after whitespace is removed: "TWE" is refused and "TWE=" is accepted.
    if (compact.empty() || compact.size() % 4 != 0) return std::nullopt;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(compact.size() / 4 * 3);
    for (size_t group = 0; group < compact.size(); group += 4) {
        const bool last = group + 4 == compact.size();
        int padding = 0;
        std::uint32_t bits = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = compact[group + i];
            int v = 0;
            if (c == '=') {
                // Padding only in the third and fourth place of the last group,
                // and once it starts, to the end.
                if (!last || i < 2) return std::nullopt;
                ++padding;
            } else {
                // A real character after padding, as in "TW=E", is refused.
                if (padding > 0) return std::nullopt;
                v = kDecode[static_cast<unsigned char>(c)];
                if (v < 0) return std::nullopt;
            }
            // A pad adds zero bits, so the data bits stay where a full group would put them.
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
        }
        bytes.push_back(static_cast<std::uint8_t>(bits >> 16));
        // One "=" leaves two bytes and two leave one: "TWE=" gives 2 bytes and "TQ==" gives 1.
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(bits));
    }
    return bytes;
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    const std::string flat = encodeWithFilter(bytes);
    if (flat.empty()) return {};

    constexpr size_t kLine = 76;
    std::string text;
    text.reserve(flat.size() + flat.size() / kLine * 2);
    for (size_t pos = 0; pos < flat.size(); pos += kLine) {
        if (pos > 0) text += "\r\n";
        // append clamps the last piece: 100 characters become 76, CRLF, then 24.
        text.append(flat, pos, kLine);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

std::string encodeBase64(std::string_view bytes) {
    // Reads the characters as bytes in place, without a copy.
    return encodeBase64(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace Norvik
