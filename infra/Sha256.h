#pragma once
// SHA-256 in one call, for the places that digest a small buffer at once
// (data a card signs, test and benchmark checks). Digests over a document's
// byte ranges are streamed by the engine itself.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace Norvik {

using Sha256Digest = std::array<std::uint8_t, 32>;

// None only when the crypto library fails.
std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> data);

}  // namespace Norvik
