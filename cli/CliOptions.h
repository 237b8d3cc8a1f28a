#pragma once
// The command line of veloris-sign, parsed into a plain record. Parsing only
// checks the syntax and the ranges of values; files are looked at by the job.

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "signing/SignatureOrder.h"

namespace Norvik::veloris::cli {

// Seal rectangle in percent of the page from its lower-left corner:
// left, bottom, right, top (as the seal descriptor holds it).
using signing::PercentRect;

struct CliOptions {
    std::vector<std::string> inputs;    // the documents, in the order given
    std::optional<std::string> output;  // default: signedFileName(input); with several inputs: a folder
    std::optional<std::string> outputDir;  // folder for the signed files (created when missing)
    bool force = false;                 // replace an existing output file
    bool advanced = false;              // RSA key "SK.CH.EKEY" instead of "SK.CH.SIG"
    std::string reason;
    std::string location;
    std::optional<std::string> seal;  // PNG, JPEG or XML seal: visible signature
    int page = 1;                     // 1-based, -1 the last page
    std::optional<PercentRect> rect;  // without it the seal goes where the window would put it
    bool convert = false;             // archival conversion (PDF/A) before signing
    std::optional<int> dpi;           // resolution of the conversion; default the setting
    std::optional<std::string> module;
    int slot = 0;                       // index in the signer list
    std::optional<std::string> caFile;  // default: the per-user CAs.pem
    std::optional<std::string> pinFile;
    std::optional<std::string> tsaUrl;        // RFC 3161 timestamp server; default: the setting (none)
    std::optional<std::string> tsaPolicy;     // policy OID asked of it
    std::optional<std::string> tsaUser;       // basic authentication at the server
    std::optional<std::string> tsaPasswordFile;  // its password; never given on the command line
    std::optional<std::string> field;  // the document's empty signature field to sign into
    bool listFields = false;           // list the signature fields of the one document given
    // PAdES level of the signatures: "B-B", "B-T", "B-LT" or "B-LTA";
    // default B-T with a timestamp server, else B-B.
    std::optional<std::string> level;
    // Extend the signed INPUT to this level ("B-T", "B-LT", "B-LTA") into
    // -o, without the card.
    std::optional<std::string> extend;
    bool list = false;
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string message;
};

// argv without the program name.
std::variant<CliOptions, UsageError> parseCommandLine(const std::vector<std::string>& arguments);

// The help text (--help), ending with a line break.
std::string usageText();

}  // namespace Norvik::veloris::cli
