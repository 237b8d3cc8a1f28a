#pragma once
// Draws the seal picture of a descriptor with the data of the coming
// signature: background, pasted pictures, and labels with their placeholders
// and markers filled in.

#include <string>

#include "seal/SealClock.h"
#include "seal/SealDescriptor.h"
#include "seal/SealPicture.h"

namespace Norvik::veloris {

// The signature texts a seal can show, UTF-8.
struct SealSignatureData {
    std::string signer;
    std::string reason;
    std::string location;
};

// The text a label shows: a placeholder label ("<<signer>>", "<<reason>>",
// "<<location>>", "<<timestamp>>") is replaced as a whole; a dynamic label
// has the first "%timestamp", "%signer", "%location" and "%reason" replaced
// (in that order; later occurrences stay); a static label stays as written.
std::string labelText(const SealLabel& label, const SealSignatureData& data, const SealClock& clock);

// Throws std::runtime_error when the background cannot be decoded (an empty
// background included); callers treat that as "seal not loadable".
SealPicture renderSeal(const SealSignatureData& data, const SealDescriptor& seal,
                       const SealClock& clock = systemLocalTime);

}  // namespace Norvik::veloris
