#pragma once
// Many cards hold the certificate of the CA that issued the signer's. They
// are added to the trusted store behind the trusted CA file, so a signature
// carries its chain even when that file lacks the card's CA; the file's
// certificates are found first.

#include <cstddef>

#include "token/acPKCS11.h"

namespace Norvik {

// Reads the CA certificates of the card in the slot (a session of its own)
// and adds those not yet in the store. Returns how many were added.
std::size_t addCardCaCertificates(acPKCS11& token, int slotIndex);

}  // namespace Norvik
