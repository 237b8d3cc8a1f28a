#pragma once
// The digest a PDF signature covers: the whole file except the /Contents
// string, i.e. the two byte ranges [0, contentsOffset) and
// [contentsOffset + 15362, end) (ISO 32000-1, 12.8.1).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Norvik::veloris {

// Engine codes of the digest algorithm in a SigningRequest.
inline constexpr int engineSha256 = 2;
inline constexpr int engineSha512 = 4;

// Digest of the two ranges, read in place; none for an algorithm code other
// than 2 or 4, an offset whose ranges do not lie in the file, or a failing
// digest computation.
std::optional<std::vector<std::uint8_t>> byteRangeDigest(std::span<const std::uint8_t> file,
                                                         std::int64_t contentsOffset, int engineCode);

}  // namespace Norvik::veloris
