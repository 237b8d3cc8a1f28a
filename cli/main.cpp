// veloris-sign: the headless front end of the signing path. Parses the
// command line, runs the signing library and maps its outcome to the exit
// status; the signing itself lives in veloris_signing.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/SignerProgram.h"
#include "signing/ApplicationSession.h"

using namespace Norvik::veloris::cli;

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: fontconfig (under the seal's text drawing) keeps its
// configuration and caches for the life of the process by design; leaks of
// anything else still show.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
    const auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "veloris-sign: %s\nTry 'veloris-sign --help'.\n", error->message.c_str());
        return exitCode(ExitStatus::Usage);
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return exitCode(ExitStatus::Signed);
    }
    if (options.version) {
        std::printf("veloris-sign %s\n", VELORIS_VERSION);
        return exitCode(ExitStatus::Signed);
    }

    ProgramOutcome outcome;
    {
        Norvik::veloris::signing::ApplicationSession session(Norvik::veloris::signing::kBannerVersion, Norvik::LogStart::append);
        outcome = runSignerProgram(options, session, pinPromptFor(options));
    }  // the card module, the stores and the log are released here
    for (const std::string& entry : outcome.signers) std::printf("%s\n", entry.c_str());
    for (const std::string& line : outcome.fields) std::printf("%s\n", line.c_str());
    if (!outcome.outputPath.empty()) std::printf("%s\n", outcome.outputPath.c_str());
    if (!outcome.message.empty()) std::fprintf(stderr, "veloris-sign: %s\n", outcome.message.c_str());
    return exitCode(outcome.status);
}
