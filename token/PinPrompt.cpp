/*
 * Turns each PIN retry state into the German notice shown before the PIN is asked; Normal gives an
 * empty text, so no notice appears.
 */
#include "token/PinPrompt.h"

namespace Norvik {

std::string pinStateNotice(PinState state) {
    switch (state) {
    case PinState::Normal:
        return {};
    case PinState::CountLow:
        return "Die PIN wurde bereits falsch eingegeben. Es bleiben nur noch wenige Versuche.";
    case PinState::FinalTry:
        return "Letzter Versuch: Eine weitere falsche Eingabe sperrt die PIN der Karte.";
    case PinState::Locked:
        return "Die PIN der Karte ist gesperrt. Eine Signatur ist mit dieser Karte nicht möglich.";
    }
    // Reached only for a value outside the four enumerators; it gives no notice either.
    return {};
}

}  // namespace Norvik
