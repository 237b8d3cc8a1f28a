#pragma once
// The seed values of a signature field (ISO 32000-1, 12.7.4.5, Table 234):
// what the form's author asks of the signature that goes into it. Entries
// flagged in /Ff are requirements; the others are wishes a signer may
// follow. The signature this program makes is fixed in most respects (a
// CMS with SHA-256 from the card), so a wish it cannot follow is passed
// over and a requirement it cannot meet refuses the signing.

#include "pdf/SignatureFields.h"
#include "pdf/document/rawPdf.h"

#include <optional>
#include <string>
#include <vector>

namespace Norvik::veloris {

struct SeedValues {
    // /Ff bits (Table 234): which entries are requirements.
    static constexpr int filterRequired = 1;
    static constexpr int subFilterRequired = 2;
    static constexpr int versionRequired = 4;
    static constexpr int reasonsRequired = 8;
    static constexpr int legalAttestationRequired = 16;
    static constexpr int addRevInfoRequired = 32;
    static constexpr int digestMethodRequired = 64;

    int flags = 0;
    std::string filter;                          // /Filter
    std::vector<std::string> subFilters;         // /SubFilter, in the author's order of preference
    std::vector<std::string> digestMethods;      // /DigestMethod
    std::vector<std::string> reasons;            // /Reasons, UTF-8
    std::optional<long long> version;            // /V
    std::vector<std::string> legalAttestations;  // /LegalAttestation
    bool addRevInfo = false;                     // /AddRevInfo
    bool certificateConstraints = false;         // /Cert with required entries (its own /Ff)
    bool timestampRequired = false;              // /TimeStamp with /Ff 1
    std::string timestampUrl;                    // its /URL
    std::optional<long long> certificationLevel;  // /MDP /P

    bool isRequired(int flag) const { return (flags & flag) != 0; }
};

// The /SV of a field object; empty seed values when it has none.
SeedValues readSeedValues(const rawPdf& raw, const std::shared_ptr<const IndirectObject>& field);

// The signature dictionary's /Filter and /SubFilter for a field with these
// seed values, or the first requirement a signature of these terms cannot
// meet (unmet, with the values the field asks for).
struct SignatureChoice {
    std::string filter;
    std::string subFilter;
    SeedRequirement unmet = SeedRequirement::none;
    std::string values;
};
SignatureChoice chooseSignature(const SeedValues& seed, const FieldSignatureTerms& terms);

// Our own /Filter and /SubFilter, as a signature without a field has them.
std::string defaultFilter(bool qualified);
inline constexpr const char* kDefaultSubFilter = "ETSI.CAdES.detached";

}  // namespace Norvik::veloris
