#pragma once
// Reading the card's signers without letting a module that hangs hang the
// program: the card is read by a job on its own thread through the signing
// library's signer listing (module loaded, slots listed, certificates read,
// module let go), while the calling GUI thread keeps painting. When the job
// does not finish in time it is abandoned and the list is empty.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "infra/Settings.h"

namespace Norvik::veloris::app {

struct SignerList {
    std::vector<std::string> entries;  // "<common name> (<serial>)" per slot
    std::vector<std::string> names;    // the common names, same order
    bool timedOut = false;
};

// settings: whose token module is loaded (copied for the job); module: a
// module file that overrides them. keepAlive is called on the calling
// thread while it waits (the window processes its pending paint events
// there).
SignerList listSigners(const Settings& settings, std::optional<std::string> module, bool qualified,
                       std::chrono::milliseconds limit, const std::function<void()>& keepAlive);

// How long the window waits for the card: VELORIS_CARD_TIMEOUT_MS when set
// to a positive number, else 60 seconds.
std::chrono::milliseconds cardReadLimit();

}  // namespace Norvik::veloris::app
