#pragma once
// The bytes a signature covers, handed to the checks as a stream: the PDF
// side feeds its byte ranges piece by piece (positioned reads of the file,
// so a large document is never held whole), and the checks digest them with
// whatever algorithm the signature names.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>

namespace Norvik::veloris::verify {

using Bytes = std::vector<std::uint8_t>;

// Receives the signed bytes piece by piece, in order.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// Feeds every signed byte to the sink, in order, and returns true; false
// when they could not all be read (the signature is then indeterminate,
// SIGNED_DATA_NOT_FOUND). May be called more than once.
using SignedBytes = std::function<bool(const ByteSink&)>;

// Bytes in memory as SignedBytes; the span must outlive every call.
SignedBytes bytesInMemory(std::span<const std::uint8_t> bytes);

// The digest of everything the source feeds; none when the source fails or
// the digest cannot be computed.
std::optional<Bytes> digestOf(const SignedBytes& source, const EVP_MD* algorithm);

// The same with the number of octets fed: a signature over nothing proves
// nothing, whatever its digest.
struct CountedDigest {
    Bytes digest;
    std::uint64_t length = 0;
};
std::optional<CountedDigest> countedDigestOf(const SignedBytes& source, const EVP_MD* algorithm);

}  // namespace Norvik::veloris::verify
