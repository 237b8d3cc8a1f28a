#pragma once
// Reading the card's signers without letting a module that hangs hang the
// program: the card is read by a job on its own thread through the signing
// library's signer listing (module loaded, slots listed, certificates read,
// module let go), while the GUI thread goes on serving the toolkit's events
// (BackgroundWait.h). The job hands its list back through the event queue.
// When it does not finish in time, or the window stops the wait because it
// is closing, the job is abandoned and the list is empty; whatever the job
// does when it returns later goes nowhere (its log lines after shutdown are
// dropped too).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "infra/Settings.h"

namespace Norvik::veloris::app {

class BackgroundWait;

struct SignerList {
    std::vector<std::string> entries;  // "<common name> (<serial>)" per slot
    std::vector<std::string> names;    // the common names, same order
    bool timedOut = false;
    std::string problem;  // why the card could not be read (window's language, the loader's reason included)
};

// One card read; GUI thread.
class SignerListing {
public:
    // settings: whose token module is loaded (copied for the job); module: a
    // module file that overrides them.
    SignerList run(const Settings& settings, std::optional<std::string> module, bool qualified,
                   std::chrono::milliseconds limit);
    // From a handler while run() waits: gives up on the card now.
    void stop();

private:
    BackgroundWait* wait_ = nullptr;
};

SignerList listSigners(const Settings& settings, std::optional<std::string> module, bool qualified,
                       std::chrono::milliseconds limit);

// How many card reads have not ended yet, abandoned ones included.
int cardReadsRunning();

// How long the window waits for the card (infra/CardWaitLimit.h).
std::chrono::milliseconds cardReadLimit();

}  // namespace Norvik::veloris::app
