/*
 * Parses veloris-verify's arguments from left to right into VerifyOptions and returns a UsageError
 * at the first problem. Also holds the help text.
 */
#include "cli/VerifyOptions.h"

#include "verify/Time.h"

namespace Norvik::veloris::cli {

std::variant<VerifyOptions, UsageError> parseVerifyCommandLine(const std::vector<std::string>& arguments) {
    VerifyOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument, a lone "-", anything not starting with '-', and everything after "--"
        // all count as documents.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Splits "--name=value" at the first '=', so "--ca-file=a=b.pem" names the file "a=b.pem".
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> attached;
        if (equals != std::string::npos) attached = argument.substr(equals + 1);
        // Each flag sets its bool, and repeating a flag changes nothing. A flag with an attached
        // value, such as "--json=1", is an error.
        bool* flag = name == "--json"                 ? &options.json
                     : name == "--online"             ? &options.online
                     : name == "--require-revocation" ? &options.requireRevocation
                     : name == "--help" || name == "-h" ? &options.help
                     : name == "--version"            ? &options.version
                                                      : nullptr;
        if (flag != nullptr) {
            if (attached) return UsageError{name + " takes no value"};
            *flag = true;
            continue;
        }
        if (name != "--ca-file" && name != "--at") return UsageError{"unknown option " + name};
        // The value is either attached or the next argument, which is taken even when it starts
        // with '-': "--ca-file --json" trusts a file named "--json". If the option is given twice,
        // the later value wins.
        if (!attached && i + 1 >= arguments.size()) return UsageError{name + " needs a value"};
        const std::string value = attached ? *attached : arguments[++i];
        if (name == "--ca-file") {
            if (value.empty()) return UsageError{"--ca-file wants the path of a PEM file"};
            options.caFile = value;
        } else {
            // When isoInstant cannot read the time it gives no value, and that is reported as a
            // usage error.
            options.at = verify::isoInstant(value);
            if (!options.at) return UsageError{"--at wants a time in ISO 8601, such as 2026-12-16T21:09:00Z"};
        }
    }
    // This check comes after the loop so that --help or --version works without any documents;
    // every other run needs at least one file.
    if (!options.help && !options.version && options.files.empty()) return UsageError{"no document given"};
    return options;
}

// The exit statuses described here are the values of VerifyStatus as statusOf assigns them, so the
// text must change along with them.
std::string verifyUsageText() {
    return "Usage: veloris-verify [options] FILE.pdf...\n"
           "Verifies every signature and document timestamp of PDF documents, in every revision:\n"
           "integrity, signer, chain to a trusted CA, revocation, timestamps, changes made after\n"
           "signing, and the PAdES level. Nothing is written to the documents.\n"
           "\n"
           "      --json          one JSON array with an object per file (schema in veloris-verify(1))\n"
           "      --ca-file PATH  trust the CA certificates of this PEM file as well\n"
           "                      (always: the per-user CAs.pem and the program's CA file)\n"
           "      --online        ask OCSP responders and CRL addresses when the document holds\n"
           "                      no revocation data (and fetch missing CA certificates)\n"
           "      --require-revocation  a certificate without a revocation status makes its\n"
           "                      signature indeterminate (TRY_LATER)\n"
           "      --at TIME       validate at this time (ISO 8601, e.g. 2026-12-16T21:09:00Z; UTC\n"
           "                      without an offset) instead of now\n"
           "  -h, --help          show this text\n"
           "      --version       show the version\n"
           "\n"
           "Exit status (with several files the highest): 0 every signature valid and no change\n"
           "after signing that it does not allow, 1 usage error, 2 a file that cannot be read as\n"
           "a PDF, 3 nothing could be confirmed (a signature indeterminate, a disallowed change\n"
           "after signing, or no signature at all), 4 a signature invalid. More in veloris-verify(1).\n";
}

}  // namespace Norvik::veloris::cli
