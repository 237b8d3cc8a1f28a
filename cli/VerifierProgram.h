#pragma once
// veloris-verify between its command line and the verification library:
// the CA files are trusted, each document verified, the reports printed,
// the verdicts turned into the exit status.

#include <functional>
#include <string>
#include <vector>

#include "cli/VerifyOptions.h"
#include "verify/SignatureReport.h"

namespace Norvik::veloris::cli {

// Exit statuses of veloris-verify; scripts depend on them.
enum class VerifyStatus : int {
    AllValid = 0,      // every signature valid, no change after signing that it does not allow
    Usage = 1,         // the command line is wrong (or its CA file cannot be read)
    Unreadable = 2,    // a file cannot be read as a PDF
    NotConfirmed = 3,  // a signature indeterminate, a disallowed change after signing, or no signature
    Invalid = 4,       // a signature invalid
};

// The status one file's report stands for.
VerifyStatus statusOf(const verify::FileReport& file);

struct VerifyOutcome {
    VerifyStatus status = VerifyStatus::AllValid;  // the highest of the files
    std::string message;                           // for the person, on standard error; empty when none
};

// Verifies the options' files, trusting caFiles (the per-user and the
// program's CA file) and the options' --ca-file. print receives the report:
// the readable one file by file as each is done, the JSON once at the end.
VerifyOutcome runVerifier(const VerifyOptions& options, const std::vector<std::string>& caFiles,
                          const std::function<void(const std::string&)>& print);

}  // namespace Norvik::veloris::cli
