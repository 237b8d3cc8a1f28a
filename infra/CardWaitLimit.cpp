/*
 * Reads the card wait limit from the environment and accepts only a whole positive decimal such as
 * "5000"; otherwise it uses 60 seconds.
 */
#include "infra/CardWaitLimit.h"

#include <cstdlib>

namespace Norvik {

std::chrono::milliseconds cardWaitLimit() {
    if (const char* text = std::getenv("VELORIS_CARD_TIMEOUT_MS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0) return std::chrono::milliseconds(value);
    }
    return std::chrono::seconds(60);
}

}  // namespace Norvik
