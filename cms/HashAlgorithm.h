#pragma once
// Hash algorithm codes of the signing library, their identifiers and the
// digest helper. The code is also the index of every table below; codes 7 and
// above 8 name no digest, and the identifier lookups fall back to SHA-1.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Norvik {

enum class HashAlgorithm : int {
    SHA1 = 0,
    RIPEMD160 = 1,
    SHA224 = 2,
    SHA256 = 3,
    SHA512 = 4,
    MD5 = 5,
    MD4 = 6,
    SHA384 = 8,
};

// Digest length in octets; nullopt for a code that names no digest.
std::optional<std::size_t> digestLength(HashAlgorithm code);

// Dotted OID of the digest algorithm (SHA-1's for codes without an entry).
std::string digestAlgorithmOid(HashAlgorithm code);
// ecdsa-with-<hash> (ecdsa-with-SHA1 for codes without an entry).
std::string ecdsaSignatureAlgorithmOid(HashAlgorithm code);
// rsaEncryption for every code: PKCS #1 v1.5 signatures are named that way.
std::string rsaSignatureAlgorithmOid(HashAlgorithm code);

// The DER DigestInfo prefix (RFC 8017 9.2 note 1) put in front of a digest
// for an RSA PKCS #1 v1.5 signature; empty for codes that have none.
std::vector<std::uint8_t> digestInfoPrefix(HashAlgorithm code);

// The digest of data, with the DigestInfo prefix in front when asked for and
// the code has one. nullopt when the code names no digest or OpenSSL fails.
std::optional<std::vector<std::uint8_t>> computeDigest(std::span<const std::uint8_t> data, HashAlgorithm code,
                                                       bool wrapInDigestInfo);

}  // namespace Norvik
