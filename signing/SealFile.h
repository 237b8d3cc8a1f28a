#pragma once
// A seal file loaded as both front ends load it: told apart by its extension
// (ignoring case): "png", "jpg" and "jpeg" are pictures, "xml" a seal
// template; anything else is refused before the file is read.

#include <string>
#include <variant>

#include "seal/SealDescriptor.h"
#include "seal/SealRenderer.h"
#include "signing/SigningOutcome.h"

namespace Norvik::veloris::signing {

// The loaded seal, or the outcome that tells why it cannot be used.
std::variant<SealDescriptor, SigningOutcome> loadSealFile(const std::string& path);

// Whether every label of the seal fits its box when drawn with these texts,
// at a smaller size if need be (SealPicture::DrawText); logged when not. A
// seal that cannot be drawn at all counts as fitting here: its drawing
// fails later with its own message.
bool sealTextFits(const SealDescriptor& seal, const SealSignatureData& data);
// The same for a seal already drawn.
bool sealTextFits(const SealPicture& picture);

}  // namespace Norvik::veloris::signing
