/*
 * Connects veloris-verify's options to the Verifier. It builds the settings, loads the trusted CA
 * files, verifies each file in order and folds each file's status into one outcome.
 */
#include "cli/VerifierProgram.h"

#include <algorithm>

#include "cli/VerificationText.h"
#include "verify/ReportJson.h"
#include "verify/Verifier.h"

namespace Norvik::veloris::cli {

// An invalid signature decides the status at once. An indeterminate signature or a disallowed
// later change lowers AllValid to NotConfirmed, and so does a file without signatures.
VerifyStatus statusOf(const verify::FileReport& file) {
    using verify::Indication;
    if (!file.readable) return VerifyStatus::Unreadable;
    if (file.signatures.empty()) return VerifyStatus::NotConfirmed;
    VerifyStatus status = VerifyStatus::AllValid;
    for (const verify::SignatureReport& report : file.signatures) {
        if (report.indication == Indication::Invalid) return VerifyStatus::Invalid;
        const bool disallowed = std::ranges::any_of(report.changesAfter, [](const auto& change) { return !change.allowed; });
        if (report.indication == Indication::Indeterminate || disallowed) status = VerifyStatus::NotConfirmed;
    }
    return status;
}

VerifyOutcome runVerifier(const VerifyOptions& options, const std::vector<std::string>& caFiles,
                          const std::function<void(const std::string&)>& print) {
    verify::ValidationSettings settings;
    settings.at = options.at;
    settings.online = options.online;
    settings.requireRevocation = options.requireRevocation;
    verify::Verifier verifier(settings);
    VerifyOutcome outcome;
    // A CA file from caFiles that cannot be read only leaves a message, with the last one winning,
    // and verification goes on. A bad --ca-file stops with Usage before any document is read.
    for (const std::string& file : caFiles)
        if (!verifier.trust(file)) outcome.message = "the CA file " + file + " holds a certificate that cannot be read";
    if (options.caFile && !verifier.trust(*options.caFile))
        return {VerifyStatus::Usage, "the CA file " + *options.caFile + " cannot be read"};

    std::vector<verify::FileReport> reports;
    for (const std::string& file : options.files) {
        verify::FileReport report = verifier.verify(file);
        // std::max over the enum keeps the worst file, because the statuses rise in severity from
        // 0 to 4.
        outcome.status = std::max(outcome.status, statusOf(report));
        if (options.json)
            reports.push_back(std::move(report));
        else
            print(readableReport(report));
    }
    if (options.json) print(verify::reportJson(reports));
    return outcome;
}

}  // namespace Norvik::veloris::cli
