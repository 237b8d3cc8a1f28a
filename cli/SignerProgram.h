#pragma once
// veloris-sign between its command line and the signing library: the options
// become a signature order, the outcome becomes an exit status and a message.

#include <memory>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/ExitStatus.h"
#include "signing/ApplicationSession.h"
#include "signing/PinEntry.h"
#include "signing/SigningOutcome.h"

namespace Norvik::veloris::cli {

struct ProgramOutcome {
    ExitStatus status = ExitStatus::Signed;
    std::string message;               // for the person; empty on success
    std::string outputPath;            // the signed file, when written
    std::vector<std::string> signers;  // --list: "<common name> (<serialHex>)" per slot
};

// Lists the signers (--list) or signs the documents of the options. Warnings
// and, for several documents, a line per document go to standard error as
// they arise, and each signed file's path to standard output.

ProgramOutcome runSignerProgram(const CliOptions& options, signing::ApplicationSession& session,
                                std::shared_ptr<PinPrompt> prompt);

// The prompt the options ask for: the --pin-file reader, else the terminal.
std::shared_ptr<PinPrompt> pinPromptFor(const CliOptions& options);

// The exit status scripts see for each kind of outcome.
ExitStatus exitStatusOf(signing::OutcomeCategory category);

}  // namespace Norvik::veloris::cli
