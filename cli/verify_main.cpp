// veloris-verify: the command-line verifier. Parses the command line,
// runs the verification library and maps the verdicts to the exit status;
// the verification itself lives in veloris_verify.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli/VerifierProgram.h"
#include "cli/VerifyOptions.h"
#include "signing/ApplicationSession.h"

using namespace Norvik::veloris::cli;

int main(int argc, char** argv) {
    const auto parsed = parseVerifyCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "veloris-verify: %s\nTry 'veloris-verify --help'.\n", error->message.c_str());
        return static_cast<int>(VerifyStatus::Usage);
    }
    const VerifyOptions& options = std::get<VerifyOptions>(parsed);
    if (options.help) {
        std::fputs(verifyUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("veloris-verify %s\n", VELORIS_VERSION);
        return 0;
    }
    VerifyOutcome outcome;
    {
        // The settings, folders and log the signer uses; the engine's
        // findings about damaged documents go to that log.
        Norvik::veloris::signing::ApplicationSession session(Norvik::veloris::signing::kBannerVersion,
                                                             Norvik::LogStart::append);
        Norvik::veloris::signing::ApplicationSession::initCrypto();
        outcome = runVerifier(options, Norvik::veloris::signing::ApplicationSession::verificationCaFiles(),
                              [](const std::string& text) {
                                  std::fputs(text.c_str(), stdout);
                                  std::fflush(stdout);
                              });
    }
    if (!outcome.message.empty()) std::fprintf(stderr, "veloris-verify: %s\n", outcome.message.c_str());
    return static_cast<int>(outcome.status);
}
