#include "cli/SignerProgram.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/PinFilePrompt.h"
#include "cli/TerminalPinPrompt.h"
#include "signing/OutcomeText.h"
#include "signing/SignedFileName.h"
#include "signing/SigningRun.h"

namespace Norvik::veloris::cli {

namespace {

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

ProgramOutcome fromOutcome(const signing::SigningOutcome& outcome) {
    ProgramOutcome program;
    program.status = exitStatusOf(signing::categoryOf(outcome.kind));
    program.message = signing::outcomeText(outcome, signing::Language::english);
    program.outputPath = outcome.writtenPath;
    program.signers = outcome.signers;
    return program;
}

ProgramOutcome usageProblem(signing::OutcomeKind kind, const std::string& path, std::string detail = {}) {
    signing::SigningOutcome outcome;
    outcome.kind = kind;
    outcome.path = path;
    outcome.detail = std::move(detail);
    return fromOutcome(outcome);
}

signing::SignatureOrder orderOf(const CliOptions& options) {
    signing::SignatureOrder order;
    order.source = options.input;
    order.target = options.output ? *options.output : signing::signedFileName(options.input);
    order.reason = options.reason;
    order.location = options.location;
    order.kind = options.advanced ? signing::SignatureKind::advanced : signing::SignatureKind::qualified;
    if (options.seal) order.seal = signing::SealOrder{*options.seal, options.page, options.rect};
    order.convert = options.convert;
    order.dpi = options.dpi;
    order.slot = options.slot;
    order.module = options.module;
    order.existingTarget = options.force ? ExistingTarget::Replace : ExistingTarget::Keep;
    return order;
}

}  // namespace

ExitStatus exitStatusOf(signing::OutcomeCategory category) {
    switch (category) {
    case signing::OutcomeCategory::success: return ExitStatus::Signed;
    case signing::OutcomeCategory::usage: return ExitStatus::Usage;
    case signing::OutcomeCategory::document: return ExitStatus::DocumentFailed;
    case signing::OutcomeCategory::output: return ExitStatus::OutputFailed;
    // The command line offers no cancel of its own; one would be the
    // person's, like a cancelled PIN entry.
    case signing::OutcomeCategory::card:
    case signing::OutcomeCategory::cancelled: return ExitStatus::CardFailed;
    }
    return ExitStatus::CardFailed;
}

std::shared_ptr<PinPrompt> pinPromptFor(const CliOptions& options) {
    if (options.pinFile) return std::make_shared<PinFilePrompt>(*options.pinFile);
    return std::make_shared<TerminalPinPrompt>();
}

ProgramOutcome runSignerProgram(const CliOptions& options, signing::ApplicationSession& session,
                                std::shared_ptr<PinPrompt> prompt) {
    using signing::OutcomeKind;
    if (options.caFile && !readable(*options.caFile))
        return usageProblem(OutcomeKind::caFileUnreadable, *options.caFile, std::strerror(errno));
    if (options.pinFile && !readable(*options.pinFile)) {
        ProgramOutcome outcome;
        outcome.status = ExitStatus::Usage;
        outcome.message = "cannot read the PIN file " + *options.pinFile + ": " + std::strerror(errno);
        return outcome;
    }
    if (!session.loadTrustedCertificates(options.caFile) && options.caFile)
        return usageProblem(OutcomeKind::caFileIncomplete, *options.caFile);

    signing::SigningObserver silent;
    signing::SigningRun run(session.settings(), std::move(prompt), silent);
    if (options.list) {
        const signing::SignatureKind kind =
            options.advanced ? signing::SignatureKind::advanced : signing::SignatureKind::qualified;
        return fromOutcome(run.listSigners(kind, options.module));
    }
    return fromOutcome(run.sign(orderOf(options)));
}

}  // namespace Norvik::veloris::cli
