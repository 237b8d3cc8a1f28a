/*
 * Reads the source document's inventory once, at construction. refusal decides from that inventory
 * alone whether converting would destroy signatures, and countLosses compares it with the
 * inventory of the converted bytes. A file that cannot be read yields an inventory marked with the
 * parse-error status.
 */
#include "signing/ConversionGuard.h"

#include <algorithm>

#include "infra/FileBytes.h"
#include "infra/LogStream.h"

namespace Norvik::veloris::signing {

DocumentInventory inventoryOfFile(const std::string& path) {
    FileBytes file = readFileBytes(path);
    if (!file.ok()) {
        DocumentInventory nothing;
        nothing.status = PDFPARSE_ERROR;
        return nothing;
    }
    return takeInventory(std::move(file.bytes));
}

bool conversionWouldRemoveSignatures(const DocumentInventory& inventory) {
    // For an unreadable structure, the raw bytes naming signature keys are the only evidence left.
    if (inventory.readable()) return inventory.signedOrCertified();
    return inventory.signatureKeysSeen;
}

std::string describeSignatures(const DocumentInventory& inventory) {
    if (!inventory.readable()) return "signature data (its structure cannot be read)";
    // Two signatures plus certification give "2 signature(s) and a certification"; none plus
    // certification gives "a certification"; neither gives "".
    std::string text = inventory.signatures > 0 ? std::to_string(inventory.signatures) + " signature(s)" : "";
    if (inventory.certified) text += text.empty() ? "a certification" : " and a certification";
    return text;
}

// source_ is declared before original_, so it already holds the moved path when the inventory is
// read.
ConversionGuard::ConversionGuard(std::string source) : source_(std::move(source)), original_(inventoryOfFile(source_)) {}

std::optional<SigningOutcome> ConversionGuard::refusal() const {
    if (!conversionWouldRemoveSignatures(original_)) return std::nullopt;
    logError("velorisPdf: ", source_, " carries ", describeSignatures(original_),
             "; the archival conversion would remove them. Not converted, not signed.");
    SigningOutcome outcome;
    outcome.kind = OutcomeKind::conversionRefused;
    outcome.path = source_;
    return outcome;
}

void ConversionGuard::countLosses(std::span<const std::uint8_t> converted, SigningOutcome& outcome) const {
    // Losses are counted only when both inventories are readable; otherwise outcome stays
    // untouched.
    if (!original_.readable()) return;
    const DocumentInventory copy = takeInventory(std::vector<std::uint8_t>(converted.begin(), converted.end()));
    if (!copy.readable()) return;
    // A copy with more links than the original counts as zero lost, not negative: 5 against 3
    // gives 0.
    outcome.droppedLinks = std::max(0, original_.linkAnnotations - copy.linkAnnotations);
    outcome.droppedFormFields = std::max(0, original_.widgetAnnotations - copy.widgetAnnotations);
    if (outcome.droppedLinks > 0 || outcome.droppedFormFields > 0)
        logError("velorisPdf: The archival conversion left out ", outcome.droppedLinks, " of ",
                 original_.linkAnnotations, " link annotation(s) and ", outcome.droppedFormFields, " of ",
                 original_.widgetAnnotations, " form field(s) of ", source_);
}

}  // namespace Norvik::veloris::signing
