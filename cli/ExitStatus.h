#pragma once
// Exit statuses of veloris-sign; scripts depend on them.

namespace Norvik::veloris::cli {

enum class ExitStatus : int {
    Signed = 0,          // the signed file was written (or --list/--help/--version done)
    Usage = 1,           // the command line is wrong
    DocumentFailed = 2,  // the document (or its seal) could not be prepared for signing
    CardFailed = 3,      // no module, no card, no certificate or key, wrong or cancelled PIN
    OutputFailed = 4,    // the output file could not be written (or exists without --force)
};

inline int exitCode(ExitStatus status) { return static_cast<int>(status); }

}  // namespace Norvik::veloris::cli
