#pragma once
// A seal file loaded as both front ends load it: told apart by its extension
// (ignoring case): "png", "jpg" and "jpeg" are pictures, "xml" a seal
// template; anything else is refused before the file is read.

#include <string>
#include <variant>

#include "seal/SealDescriptor.h"
#include "signing/SigningOutcome.h"

namespace Norvik::veloris::signing {

// The loaded seal, or the outcome that tells why it cannot be used.
std::variant<SealDescriptor, SigningOutcome> loadSealFile(const std::string& path);

}  // namespace Norvik::veloris::signing
