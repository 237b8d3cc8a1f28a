#pragma once
// The command line of veloris-verify, parsed into a plain record.

#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliOptions.h"

namespace Norvik::veloris::cli {

struct VerifyOptions {
    std::vector<std::string> files;     // the documents, in the order given
    bool json = false;                  // the JSON report instead of the readable one
    std::optional<std::string> caFile;  // trusted besides the per-user and the program's CA file
    bool online = false;                // ask OCSP responders, CRLs and CA certificate addresses
    bool requireRevocation = false;     // a missing revocation status makes a signature indeterminate
    std::optional<std::time_t> at;      // the validation time; default now
    bool help = false;
    bool version = false;
};

// argv without the program name.
std::variant<VerifyOptions, UsageError> parseVerifyCommandLine(const std::vector<std::string>& arguments);

// The help text (--help), ending with a line break.
std::string verifyUsageText();

}  // namespace Norvik::veloris::cli
