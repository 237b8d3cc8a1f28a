/*
 * Reads a document file's signature fields and formats them for display or refusal.
 * listSignatureFields opens the file itself and hands the source to the engine's field listing: an
 * open failure becomes documentUnreadable with strerror's words, an engine failure becomes
 * preparationFailed with the engine status. emptyFields filters that list, and fieldLine writes
 * one field as a tab-separated line. fieldRefusal maps a field check's problem onto an outcome
 * kind.
 */
#include "signing/SignatureFieldList.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "pdf/PdfStatus.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/syntax/NumberText.h"

namespace Norvik::veloris::signing {

namespace {

// Points with at most two decimals, without trailing zeros ("56", "80.5").
std::string pointText(double value) {
    // Rounded to hundredths before formatting, so 80.456 becomes 80.46.
    std::string out = fixedText(std::round(value * 100) / 100);  // C locale, whatever the process uses
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    // A tiny negative value such as -0.004 rounds to minus zero and would otherwise print "-0".
    return out == "-0" ? "0" : out;
}

SigningOutcome outcomeOf(OutcomeKind kind, const std::string& path, std::string detail = {}, int code = 0) {
    SigningOutcome outcome;
    outcome.kind = kind;
    outcome.path = path;
    outcome.detail = std::move(detail);
    outcome.code = code;
    return outcome;
}

}  // namespace

std::variant<std::vector<SignatureField>, SigningOutcome> listSignatureFields(const std::string& path) {
    int error = 0;
    std::unique_ptr<FileSource> source = FileSource::open(path, &error);
    if (!source) return outcomeOf(OutcomeKind::documentUnreadable, path, std::strerror(error));
    FieldListing listing = Norvik::veloris::listSignatureFields(std::move(source));
    // No detail text here: the engine status in code is all the message has.
    if (listing.status != PDF_OK) return outcomeOf(OutcomeKind::preparationFailed, path, {}, listing.status);
    return std::move(listing.fields);
}

std::vector<SignatureField> emptyFields(const std::vector<SignatureField>& fields) {
    std::vector<SignatureField> empty;
    for (const SignatureField& field : fields) {
        if (!field.isSigned) empty.push_back(field);
    }
    return empty;
}

std::string fieldLine(const SignatureField& field) {
    std::string line = field.name;
    line += '\t';
    // A page of zero or less means no page shows the field.
    line += field.page > 0 ? std::to_string(field.page) : "-";
    for (std::size_t i = 0; i < field.rect.size(); ++i) {
        // A tab before the first coordinate and blanks between the others, e.g. "56 80.5 200 120".
        line += i == 0 ? '\t' : ' ';
        line += pointText(field.rect[i]);
    }
    line += '\t';
    line += field.isSigned ? "signed" : "empty";
    return line;
}

std::optional<SigningOutcome> fieldRefusal(const FieldCheck& check, const std::string& name, const std::string& path) {
    OutcomeKind kind = OutcomeKind::signedDocument;
    switch (check.problem) {
    case FieldProblem::none: return std::nullopt;
    case FieldProblem::document: return outcomeOf(OutcomeKind::preparationFailed, path, {}, check.status);
    case FieldProblem::unknown: kind = OutcomeKind::fieldUnknown; break;
    case FieldProblem::notSignature: kind = OutcomeKind::fieldNotSignature; break;
    case FieldProblem::alreadySigned: kind = OutcomeKind::fieldSigned; break;
    case FieldProblem::locked: kind = OutcomeKind::fieldLocked; break;
    case FieldProblem::seedValue: kind = OutcomeKind::fieldSeedValue; break;
    }
    // Every field refusal carries the check's seed values as detail, along with the field name and
    // seed.
    SigningOutcome outcome = outcomeOf(kind, path, check.seedValues, check.status);
    outcome.field = name;
    outcome.seed = check.seed;
    return outcome;
}

}  // namespace Norvik::veloris::signing
