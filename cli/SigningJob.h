#pragma once
// One run of the command-line signer without any user interface: the same
// steps, log lines, facade, signer and seal code as the desktop program's
// signing, with the outcome as a status and a message instead of dialogs.
//
// Order of use: an ApplicationSession for the process, then one SigningJob
// per command line; run() lists the signers (--list) or signs one document.
// The card module is loaded inside run() and let go before it returns.

#include <memory>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/ExitStatus.h"
#include "token/PinPrompt.h"

namespace Norvik::veloris::cli {

class ApplicationSession;

struct JobOutcome {
    ExitStatus status = ExitStatus::Signed;
    std::string message;               // for the person; empty on success
    std::string outputPath;            // the signed file, when written
    std::vector<std::string> signers;  // --list: "<common name> (<serialHex>)" per slot
};

class SigningJob {
public:
    // prompt: who is asked when the card wants a PIN.
    SigningJob(CliOptions options, ApplicationSession& session, std::shared_ptr<PinPrompt> prompt);

    JobOutcome run();

private:
    JobOutcome listSigners();
    JobOutcome signDocument();

    CliOptions options_;
    ApplicationSession& session_;
    std::shared_ptr<PinPrompt> prompt_;
};

// The prompt the options ask for: the --pin-file reader, else the terminal.
std::shared_ptr<PinPrompt> pinPromptFor(const CliOptions& options);

}  // namespace Norvik::veloris::cli
