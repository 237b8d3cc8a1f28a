/*
 * Turns a SignedBytes stream into a digest: countedDigestOf feeds each piece to an OpenSSL digest
 * context and counts the octets, digestOf keeps only the digest, and bytesInMemory wraps a span as
 * a source.
 */
#include "verify/SignedBytes.h"

#include "infra/OpenSslHandles.h"

namespace Norvik::veloris::verify {

SignedBytes bytesInMemory(std::span<const std::uint8_t> bytes) {
    // Captures only the span, so every call feeds the same memory again and always reports
    // success.
    return [bytes](const ByteSink& sink) {
        sink(bytes);
        return true;
    };
}

std::optional<Bytes> digestOf(const SignedBytes& source, const EVP_MD* algorithm) {
    std::optional<CountedDigest> counted = countedDigestOf(source, algorithm);
    if (!counted) return std::nullopt;
    return std::move(counted->digest);
}

std::optional<CountedDigest> countedDigestOf(const SignedBytes& source, const EVP_MD* algorithm) {
    openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!source || algorithm == nullptr || !context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        return std::nullopt;
    bool updated = true;
    CountedDigest out;
    const bool read = source([&](std::span<const std::uint8_t> piece) {
        // Empty pieces skip the update; a failed update is only remembered, so the source still
        // runs to its end and every length is counted.
        if (!piece.empty() && EVP_DigestUpdate(context.get(), piece.data(), piece.size()) != 1) updated = false;
        out.length += piece.size();
    });
    out.digest.resize(static_cast<std::size_t>(EVP_MAX_MD_SIZE));
    unsigned int length = 0;
    if (!read || !updated || EVP_DigestFinal_ex(context.get(), out.digest.data(), &length) != 1) return std::nullopt;
    out.digest.resize(length);
    return out;
}

}  // namespace Norvik::veloris::verify
