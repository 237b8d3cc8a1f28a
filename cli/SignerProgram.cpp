/*
 * Turns parsed command-line options into runs of the signing library and maps their outcomes to
 * exit statuses and messages. runSignerProgram checks the CA and PIN files and loads the trusted
 * certificates, then takes one path: listing signature fields, extending an already signed
 * document without the card, listing signers, or signing one document or a batch through one
 * SigningRun. For signing it fixes one level and timestamp server for the whole run; signDocument
 * signs at that level, fromOutcome or fromExtension build the ProgramOutcome, and signBatch adds a
 * line per document and a summary.
 */
#include "cli/SignerProgram.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <cstring>
#include <variant>
#include <vector>

#include "cli/PinFilePrompt.h"
#include "infra/LogStream.h"
#include "cli/TerminalPinPrompt.h"
#include "longterm/LevelSigning.h"
#include "longterm/LongTermExtension.h"
#include "signing/OutcomeText.h"
#include "signing/SignatureFieldList.h"
#include "signing/SignedFileName.h"
#include "signing/SigningRun.h"
#include "token/TrustedCertStore.h"

namespace Norvik::veloris::cli {

namespace {

// On failure access leaves errno set, and the callers turn it into text with strerror right after
// the call.
bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// Without trusted CA certificates a signature carries the signer's
// certificate alone, and validators cannot find its issuer.
std::string missingCaFileWarning() {
    const std::string perUser = signing::ApplicationSession::perUserCaFile();
    const std::string text = "warning: no trusted CA certificates could be loaded from " + perUser +
                             "; the signature will carry only the chain found on the card, and validators may "
                             "report an unknown issuer. Put the CA certificates (PEM) into that file or give "
                             "--ca-file.";
    // Logged here and also returned, so the caller can print the same text on standard error.
    logError("velorisPdf: ", text);
    return text;
}

ProgramOutcome fromOutcome(const signing::SigningOutcome& outcome, const PinPrompt* prompt = nullptr) {
    ProgramOutcome program;
    // The outcome kind is first reduced to a category, from which exitStatusOf picks the status.
    program.status = exitStatusOf(signing::categoryOf(outcome.kind));
    program.message = signing::outcomeText(outcome, signing::Language::english);
    // The prompt has already said why there is no PIN; "cancelled" after it
    // would only contradict it.
    if (outcome.cardFailure == cms::SigningFailure::Cancelled && prompt && prompt->toldWhyNoPin())
        program.message.clear();
    program.outputPath = outcome.writtenPath;
    program.signers = outcome.signers;
    return program;
}

// What the person should look at in a signed file (or a seal drawn for
// it), as warnings on standard error.
void printNotes(const signing::SigningOutcome& outcome, const std::string& document) {
    std::vector<std::string> notes;
    if (outcome.sealTextCut) notes.push_back(signing::sealTextCutText(signing::Language::english));
    if (outcome.sealNotShown) notes.push_back(signing::sealNotShownText(outcome.field, signing::Language::english));
    if (std::string loss = signing::conversionLossText(outcome, signing::Language::english); !loss.empty())
        notes.push_back(std::move(loss));
    for (const std::string& note : notes)
        std::fprintf(stderr, "veloris-sign: warning: %s: %s\n", document.c_str(), note.c_str());
}

// Wraps a usage error in a bare SigningOutcome so it gets the library's wording and category; no
// prompt is passed, so the message is never cleared.
ProgramOutcome usageProblem(signing::OutcomeKind kind, const std::string& path, std::string detail = {}) {
    signing::SigningOutcome outcome;
    outcome.kind = kind;
    outcome.path = path;
    outcome.detail = std::move(detail);
    return fromOutcome(outcome);
}

// Where the signed form of one input goes: -o for a single document, else
// the default name, in --output-dir when given.
std::string targetFor(const CliOptions& options, const std::string& input) {
    // With -o every input maps to the same target; in a batch the duplicate check in signBatch
    // then refuses every document after the first.
    if (options.output) return *options.output;
    const std::string name = signing::signedFileName(input);
    if (!options.outputDir) return name;
    // Only the file name of the default name is kept, so any folder signedFileName puts into it is
    // replaced by the output folder.
    return (std::filesystem::path(*options.outputDir) / std::filesystem::path(name).filename()).string();
}

// The timestamp server of the command line, else the setting; none when
// neither names one.
std::optional<signing::TimestampServer> timestampServer(const CliOptions& options,
                                                        const signing::ApplicationSession& session) {
    const SignatureSettings& settings = session.settings().signature;
    const std::string url = options.tsaUrl.value_or(settings.tsaUrl);
    if (url.empty()) return std::nullopt;
    signing::TimestampServer server;
    server.url = url;
    // Policy and user fall back to the settings only when the URL came from them too: with --tsa
    // given and no --tsa-policy the policy is empty, so a stored policy meant for another server
    // is not sent.
    server.policy = options.tsaPolicy.value_or(options.tsaUrl ? std::string() : settings.tsaPolicy);
    server.user = options.tsaUser.value_or(options.tsaUrl ? std::string() : settings.tsaUser);
    // The password file comes only from the command line.
    server.passwordFile = options.tsaPasswordFile;
    server.trustedCaFile = session.trustedCaFile();
    return server;
}

signing::SignatureOrder orderOf(const CliOptions& options, const std::string& input,
                                const std::optional<signing::TimestampServer>& timestamp) {
    signing::SignatureOrder order;
    order.source = input;
    order.target = targetFor(options, input);
    order.reason = options.reason;
    order.location = options.location;
    order.kind = options.advanced ? signing::SignatureKind::advanced : signing::SignatureKind::qualified;
    if (options.seal) order.seal = signing::SealOrder{*options.seal, options.page, options.rect};
    order.convert = options.convert;
    order.dpi = options.dpi;
    order.slot = options.slot;
    order.module = options.module;
    // Without --force an existing signed file is kept and the document is not written over it.
    order.existingTarget = options.force ? ExistingTarget::Replace : ExistingTarget::Keep;
    order.timestamp = timestamp;
    order.field = options.field;
    return order;
}

// The level every document of the run is signed at, and the timestamp
// server it needs.
struct SigningPlan {
    longterm::Level level = longterm::Level::BB;
    std::optional<signing::TimestampServer> timestamp;
};

ExitStatus exitStatusOf(longterm::ExtensionOutcome::Kind kind) {
    using Kind = longterm::ExtensionOutcome::Kind;
    switch (kind) {
    case Kind::Extended: return ExitStatus::Signed;
    case Kind::Usage: return ExitStatus::Usage;
    case Kind::Document: return ExitStatus::DocumentFailed;
    case Kind::Service: return ExitStatus::CardFailed;
    // Output, like any value outside the listed kinds, falls through to OutputFailed after the
    // switch.
    case Kind::Output: break;
    }
    return ExitStatus::OutputFailed;
}

ProgramOutcome fromExtension(const longterm::ExtensionOutcome& extension) {
    ProgramOutcome program;
    program.status = exitStatusOf(extension.kind);
    program.message = extension.message;
    program.outputPath = extension.writtenPath;
    return program;
}

// One document signed at the plan's level (longterm/LevelSigning.h).
ProgramOutcome signDocument(signing::SigningRun& run, const CliOptions& options, const std::string& input,
                            const SigningPlan& plan, const PinPrompt* prompt) {
    const longterm::LevelSigningOutcome outcome =
        longterm::signAtLevel(run, orderOf(options, input, plan.timestamp), plan.level, TrustedCertStore::instance());
    printNotes(outcome.signing, input);
    // A failed signing, or one that produced no extension result, is reported as a signing
    // outcome; otherwise the extension to the plan's level decides the status and the written
    // path.
    if (!outcome.signing.ok() || !outcome.extension) return fromOutcome(outcome.signing, prompt);
    return fromExtension(*outcome.extension);
}

// Several documents in one run with one card session: a line per document
// as it is done, a summary at the end. A document that fails does not stop
// the others; a card failure does (the next documents would only fail the
// same way, and a locked card must not be asked again).
ProgramOutcome signBatch(const CliOptions& options, signing::SigningRun& run, const PinPrompt* prompt,
                         const SigningPlan& plan) {
    ProgramOutcome batch;
    if (options.outputDir) {
        std::error_code error;
        // The error_code form does not throw, and a folder that already exists is no error.
        std::filesystem::create_directories(*options.outputDir, error);
        if (error) {
            batch.status = ExitStatus::OutputFailed;
            batch.message = "cannot create the output folder " + *options.outputDir + ": " + error.message();
            return batch;
        }
    }
    // Set before the first document so all documents of the run share one card session.
    run.keepCardBetweenSignatures();
    const std::size_t total = options.inputs.size();
    std::set<std::string> targets;
    std::size_t signedCount = 0;
    std::size_t done = 0;
    for (const std::string& input : options.inputs) {
        ++done;
        const std::string name = std::filesystem::path(input).filename().string();
        // The prefix of a document's line, e.g. 2/5 report.pdf … for the second of five inputs.
        const std::string head = std::to_string(done) + "/" + std::to_string(total) + " " + name + " … ";
        const std::string target = targetFor(options, input);
        std::error_code unresolved;  // a path that cannot be resolved is compared as given
        // weakly_canonical resolves the existing part of the path, so out/a.pdf and
        // out/../out/a.pdf count as the same target.
        std::string key = std::filesystem::weakly_canonical(target, unresolved).string();
        if (unresolved) key = target;
        // A repeated target is not signed at all, so it cannot replace the signed file of an
        // earlier document; the batch status becomes at least OutputFailed.
        if (!targets.insert(key).second) {
            std::fprintf(stderr, "%srefused: %s is the signed file of an earlier document of this run\n",
                         head.c_str(), target.c_str());
            batch.status = std::max(batch.status, ExitStatus::OutputFailed);
            continue;
        }
        const ProgramOutcome one = signDocument(run, options, input, plan, prompt);
        // The batch keeps the highest ExitStatus value seen among its documents.
        batch.status = std::max(batch.status, one.status);
        if (one.status == ExitStatus::Signed) {
            ++signedCount;
            std::printf("%s\n", one.outputPath.c_str());
            // Flushed per document so a script reading standard output gets each path as soon as
            // its file is written.
            std::fflush(stdout);
            std::fprintf(stderr, "%ssigned\n", head.c_str());
            continue;
        }
        std::fprintf(stderr, "%srefused: %s\n", head.c_str(),
                     one.message.empty() ? "no PIN was given" : one.message.c_str());
        // After a card failure the loop stops; done already counts the failed document, so total -
        // done are the untried ones.
        if (one.status == ExitStatus::CardFailed) {
            std::fprintf(stderr, "veloris-sign: the card failed; the remaining %zu document(s) were not tried\n",
                         total - done);
            break;
        }
    }
    // The summary counts signed documents against all inputs, including those refused or not
    // tried.
    batch.message = "signed " + std::to_string(signedCount) + " of " + std::to_string(total) + " documents";
    return batch;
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
    // Reached only for a category outside the listed ones.
    return ExitStatus::CardFailed;
}

std::shared_ptr<PinPrompt> pinPromptFor(const CliOptions& options) {
    if (options.pinFile) return std::make_shared<PinFilePrompt>(*options.pinFile);
    return std::make_shared<TerminalPinPrompt>();
}

namespace {

// --list-fields: needs neither the card nor the CA file.
ProgramOutcome listFields(const std::string& document) {
    // The result holds either a problem outcome or the list of fields.
    auto listed = signing::listSignatureFields(document);
    if (const signing::SigningOutcome* problem = std::get_if<signing::SigningOutcome>(&listed))
        return fromOutcome(*problem);
    ProgramOutcome outcome;
    for (const signing::SignatureField& field : std::get<std::vector<signing::SignatureField>>(listed))
        outcome.fields.push_back(signing::fieldLine(field));
    // A document without fields is still a success, with a note on standard error and an empty
    // list.
    if (outcome.fields.empty()) std::fprintf(stderr, "veloris-sign: %s has no signature fields\n", document.c_str());
    return outcome;
}

}  // namespace

ProgramOutcome runSignerProgram(const CliOptions& options, signing::ApplicationSession& session,
                                std::shared_ptr<PinPrompt> prompt) {
    using signing::OutcomeKind;
    // Field listing comes before the CA and PIN file checks and reads only the first input.
    if (options.listFields) return listFields(options.inputs.front());
    if (options.caFile && !readable(*options.caFile))
        return usageProblem(OutcomeKind::caFileUnreadable, *options.caFile, std::strerror(errno));
    if (options.pinFile && !readable(*options.pinFile)) {
        ProgramOutcome outcome;
        outcome.status = ExitStatus::Usage;
        outcome.message = "cannot read the PIN file " + *options.pinFile + ": " + std::strerror(errno);
        return outcome;
    }
    // A false result is fatal only when a CA file was given; without one the lack of certificates
    // leads to a warning further down.
    const bool loadedTrustedFile = session.loadTrustedCertificates(options.caFile);
    if (!loadedTrustedFile && options.caFile) return usageProblem(OutcomeKind::caFileIncomplete, *options.caFile);

    if (options.extend) {
        // No card: the document is signed already.
        longterm::ExtensionOrder extension;
        extension.source = options.inputs.front();
        // -o and a level name that levelNamed knows are expected here; both are dereferenced
        // unchecked.
        extension.target = *options.output;
        extension.level = *longterm::levelNamed(*options.extend);
        extension.timestamp = timestampServer(options, session);
        extension.existingTarget = options.force ? ExistingTarget::Replace : ExistingTarget::Keep;
        return fromExtension(longterm::extendDocument(extension, TrustedCertStore::instance()));
    }
    signing::SigningObserver silent;
    // The extension path above returns before this, so it never builds a SigningRun.
    signing::SigningRun run(session.settings(), prompt, silent);
    if (options.list) {
        const signing::SignatureKind kind =
            options.advanced ? signing::SignatureKind::advanced : signing::SignatureKind::qualified;
        return fromOutcome(run.listSigners(kind, options.module));
    }
    // The per-user file may exist and load yet hold no certificate at all.
    const bool trustedCertificates = loadedTrustedFile && signing::ApplicationSession::holdsTrustedCertificates();
    if (!trustedCertificates && !options.caFile)
        std::fprintf(stderr, "veloris-sign: %s\n", missingCaFileWarning().c_str());
    SigningPlan plan;
    plan.timestamp = timestampServer(options, session);
    // Without --level the run signs at BT when a timestamp server is known and at BB otherwise.
    plan.level = options.level ? *longterm::levelNamed(*options.level)
                               : plan.timestamp ? longterm::Level::BT : longterm::Level::BB;
    // A BB signature gets no timestamp, so a configured server is not passed on.
    if (plan.level == longterm::Level::BB) plan.timestamp.reset();
    if (plan.level != longterm::Level::BB && !plan.timestamp) {
        ProgramOutcome outcome;
        outcome.status = ExitStatus::Usage;
        // options.level is set here: a default level is BT only when a timestamp server exists, so
        // a level without one was given explicitly.
        outcome.message = "--level " + *options.level + " needs a timestamp server: give --tsa or set TsaUrl";
        return outcome;
    }
    // An output folder sends even a single document through the batch path, which creates the
    // folder.
    if (options.inputs.size() > 1 || options.outputDir) return signBatch(options, run, prompt.get(), plan);
    return signDocument(run, options, options.inputs.front(), plan, prompt.get());
}

}  // namespace Norvik::veloris::cli
