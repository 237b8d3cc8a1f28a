#pragma once
// The archival conversion rewrites the whole document: every signature and
// certification in it is lost, and links and form fields may be left out.
// So a signed or certified document is never converted, and what a
// conversion left out is counted for the person.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pdf/DocumentInventory.h"
#include "signing/SigningOutcome.h"

namespace Norvik::veloris::signing {

// The inventory of the document file; a file that cannot be read holds
// nothing (its reading fails later with its own message).
DocumentInventory inventoryOfFile(const std::string& path);

// Signed or certified, or a file whose structure cannot be read but whose
// bytes name a signature: a conversion may destroy signatures.
bool conversionWouldRemoveSignatures(const DocumentInventory& inventory);

// For the log: "2 signature(s)", "a certification", "1 signature(s) and a
// certification", or the signature data of a file that cannot be read.
std::string describeSignatures(const DocumentInventory& inventory);

// Looks at the document once before a conversion and at its converted copy
// after it. Both answers are logged.
class ConversionGuard {
public:
    explicit ConversionGuard(std::string source);

    // The refusal when the document must not be converted; none otherwise.
    std::optional<SigningOutcome> refusal() const;

    // Link annotations and form fields the converted copy has fewer of than
    // the document, written into outcome.
    void countLosses(std::span<const std::uint8_t> converted, SigningOutcome& outcome) const;

private:
    std::string source_;
    DocumentInventory original_;
};

}  // namespace Norvik::veloris::signing
