#pragma once
// How long the program waits for a card (a PKCS#11 module) that does not
// answer: VELORIS_CARD_TIMEOUT_MS when set to a positive number of
// milliseconds, else 60 seconds. The window gives up on a card read after
// it; a card operation gives up after waiting that long for another
// thread's call into the module (one that hangs) to return.

#include <chrono>

namespace Norvik {

std::chrono::milliseconds cardWaitLimit();

}  // namespace Norvik
