#include "cli/PinStateText.h"

namespace Norvik::veloris::cli {

// Gives each PinState the words printed after the card's label; Normal gives an empty text.
const char* pinStateWarning(PinState state) {
    switch (state) {
    case PinState::Normal: return "";
    case PinState::CountLow: return "a wrong PIN was entered since the last correct one";
    case PinState::FinalTry: return "this is the final try: a wrong PIN now locks the card";
    case PinState::Locked: return "the PIN of the card is locked";
    }
    // Reached only for values outside the listed states.
    return "";
}

}  // namespace Norvik::veloris::cli
