#pragma once
// The card's PIN retry state in plain words for the terminal.

#include "signing/PinEntry.h"

namespace Norvik::veloris::cli {

// Empty for PinState::Normal.
const char* pinStateWarning(PinState state);

}  // namespace Norvik::veloris::cli
