/*
 * Maps hash codes to OpenSSL digest names, digest lengths, algorithm OIDs and DigestInfo prefixes.
 * computeDigest looks the code up in kDigests through findDigest, runs the OpenSSL EVP digest and,
 * when asked, prepends digestInfoPrefix. Failures of lookup or of OpenSSL turn into nullopt rather
 * than errors. The OID functions are plain switches separate from the table.
 */
#include "cms/HashAlgorithm.h"

#include <openssl/err.h>

#include "infra/OpenSslHandles.h"

namespace Norvik {

namespace {

struct HashEntry {
    HashAlgorithm code;
    const char* opensslName;
    std::size_t length;
};

// One row per code that names a digest; code 7 has no row, so every lookup of it fails.
constexpr HashEntry kDigests[] = {
    {HashAlgorithm::SHA1, "SHA1", 20},         {HashAlgorithm::RIPEMD160, "RIPEMD160", 20},
    {HashAlgorithm::SHA224, "SHA224", 28},     {HashAlgorithm::SHA256, "SHA256", 32},
    {HashAlgorithm::SHA512, "SHA512", 64},     {HashAlgorithm::MD5, "MD5", 16},
    {HashAlgorithm::MD4, "MD4", 16},           {HashAlgorithm::SHA384, "SHA384", 48},
};

// Linear search over the rows; nullptr for a code without a row, which digestLength and
// computeDigest turn into nullopt.
const HashEntry* findDigest(HashAlgorithm code) {
    for (const HashEntry& entry : kDigests) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::size_t> digestLength(HashAlgorithm code) {
    const HashEntry* entry = findDigest(code);
    return entry ? std::optional<std::size_t>(entry->length) : std::nullopt;
}

// Codes without a case here, including SHA-224, MD5 and MD4, also get SHA-1's OID.
std::string digestAlgorithmOid(HashAlgorithm code) {
    switch (code) {
        case HashAlgorithm::RIPEMD160: return "1.3.36.3.2.1";
        case HashAlgorithm::SHA256: return "2.16.840.1.101.3.4.2.1";
        case HashAlgorithm::SHA384: return "2.16.840.1.101.3.4.2.2";
        case HashAlgorithm::SHA512: return "2.16.840.1.101.3.4.2.3";
        default: return "1.3.14.3.2.26";  // SHA-1, also the fallback
    }
}

std::string ecdsaSignatureAlgorithmOid(HashAlgorithm code) {
    switch (code) {
        case HashAlgorithm::RIPEMD160: return "0.4.0.127.0.7.1.1.4.1.6";
        case HashAlgorithm::SHA256: return "1.2.840.10045.4.3.2";
        case HashAlgorithm::SHA384: return "1.2.840.10045.4.3.3";
        case HashAlgorithm::SHA512: return "1.2.840.10045.4.3.4";
        default: return "1.2.840.10045.4.1";  // ecdsa-with-SHA1, also the fallback
    }
}

std::string rsaSignatureAlgorithmOid(HashAlgorithm) { return "1.2.840.113549.1.1.1"; }

// Codes without a prefix, among them SHA-224, MD5 and MD4, return empty, so computeDigest then
// yields the bare digest even when wrapping is asked for.
std::vector<std::uint8_t> digestInfoPrefix(HashAlgorithm code) {
    switch (code) {
        case HashAlgorithm::SHA1:
            return {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
        case HashAlgorithm::RIPEMD160:
            return {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14};
        case HashAlgorithm::SHA256:
            return {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                    0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        case HashAlgorithm::SHA384:
            return {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                    0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
        case HashAlgorithm::SHA512:
            return {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                    0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
        default:
            return {};
    }
}

std::optional<std::vector<std::uint8_t>> computeDigest(std::span<const std::uint8_t> data, HashAlgorithm code,
                                                       bool wrapInDigestInfo) {
    const HashEntry* entry = findDigest(code);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // The algorithm is fetched by name from the default library context on each call; a failed
    // fetch leaves md null and joins the other failures below.
    openssl::EvpMdPtr md(EVP_MD_fetch(nullptr, entry->opensslName, nullptr));
    openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    // Sized for the largest OpenSSL digest, then cut down to the produced length.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!md || !context || EVP_DigestInit_ex(context.get(), md.get(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != entry->length) {
        // The OpenSSL error queue is emptied so this failure does not surface in a later,
        // unrelated error check.
        ERR_clear_error();  // e.g. MD4 lives only in the legacy provider
        return std::nullopt;
    }
    digest.resize(length);
    if (!wrapInDigestInfo) {
        return digest;
    }
    // For SHA-256 this is the 19-octet prefix followed by the 32-octet digest, 51 octets in all.
    std::vector<std::uint8_t> wrapped = digestInfoPrefix(code);
    wrapped.insert(wrapped.end(), digest.begin(), digest.end());
    return wrapped;
}

}  // namespace Norvik
