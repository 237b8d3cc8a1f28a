/*
 * Reads a signature field's seed value dictionary (/SV) and weighs it against what this program
 * can write. readSeedValues keeps only entries of the expected types, with references followed.
 * chooseSignature starts from the default filter and subfilter and checks the requirements in a
 * fixed order. It returns at the first one that cannot be met, with the requirement and the values
 * to report. Most checks bind only when SeedValues::isRequired says so; the timestamp, certificate
 * and certification checks act on the entry alone.
 */
#include "pdf/document/SeedValues.h"

#include "pdf/syntax/PdfTextString.h"

#include <algorithm>
#include <array>

namespace Norvik::veloris {

namespace {

using Object = std::shared_ptr<const IndirectObject>;

// The seed value dictionary versions whose entries this reader knows
// (1: PDF 1.5, 2: PDF 1.7).
constexpr long long knownVersion = 2;

// /Cert /Ff bits that constrain the certificate: Subject, Issuer, OID,
// SubjectDN, KeyUsage (Table 235).
constexpr long long certificateConstraintFlags = 1 | 2 | 4 | 8 | 32;

// The signature formats this program can write: its CMS is a CAdES
// signature, which is also a valid PKCS #7 detached signature.
constexpr std::array<const char*, 2> ourSubFilters = {kDefaultSubFilter, "adbe.pkcs7.detached"};

std::vector<std::string> namesOf(const ResolvedValue& array, const rawPdf& raw) {
    std::vector<std::string> names;
    if (!array || !array->is(PdfValue::Type::Array)) return names;
    for (const PdfValue& item : array->items()) {
        ResolvedValue value = raw.resolve(array.holder, &item);
        // Items that are not names are dropped silently.
        if (value && value->is(PdfValue::Type::Name)) names.emplace_back(*value->name());
    }
    return names;
}

std::vector<std::string> textsOf(const ResolvedValue& array, const rawPdf& raw) {
    std::vector<std::string> texts;
    if (!array || !array->is(PdfValue::Type::Array)) return texts;
    for (const PdfValue& item : array->items()) {
        ResolvedValue value = raw.resolve(array.holder, &item);
        // Items that are not strings are dropped silently.
        if (value && value->is(PdfValue::Type::String)) texts.push_back(utf8FromPdfText(*value->string()));
    }
    return texts;
}

std::string joined(const std::vector<std::string>& items, bool quoted) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        // {a, b} gives "a, b" unquoted and "\"a\", \"b\"" quoted.
        text += quoted ? "\"" + item + "\"" : item;
    }
    return text;
}

bool contains(const std::vector<std::string>& items, std::string_view item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

std::string defaultFilter(bool qualified) { return qualified ? "veloris.ECDSA" : "Adobe.PPKMS"; }

SeedValues readSeedValues(const rawPdf& raw, const Object& field) {
    SeedValues seed;
    if (!field) return seed;
    ResolvedValue sv = raw.lookup(field, field->value, "SV");
    if (!sv || !sv->is(PdfValue::Type::Dictionary)) return seed;
    const auto entry = [&](std::string_view key) { return raw.lookup(sv.holder, *sv, key); };
    const auto integer = [&](const ResolvedValue& value) -> std::optional<long long> {
        return value && value->is(PdfValue::Type::Integer) ? value->integer() : std::nullopt;
    };

    // Masking to 31 bits keeps the cast to int in range and non-negative.
    seed.flags = static_cast<int>(integer(entry("Ff")).value_or(0) & 0x7FFFFFFF);
    if (ResolvedValue filter = entry("Filter"); filter && filter->is(PdfValue::Type::Name))
        seed.filter = std::string(*filter->name());
    seed.subFilters = namesOf(entry("SubFilter"), raw);
    seed.digestMethods = namesOf(entry("DigestMethod"), raw);
    seed.reasons = textsOf(entry("Reasons"), raw);
    seed.version = integer(entry("V"));
    seed.legalAttestations = textsOf(entry("LegalAttestation"), raw);
    if (ResolvedValue add = entry("AddRevInfo"); add && add->is(PdfValue::Type::Boolean))
        seed.addRevInfo = add->boolean().value_or(false);
    if (ResolvedValue cert = entry("Cert"); cert && cert->is(PdfValue::Type::Dictionary)) {
        ResolvedValue flags = raw.lookup(cert.holder, *cert, "Ff");
        // Only the listed bits count: an /Ff of 16 alone sets no constraint.
        seed.certificateConstraints = (integer(flags).value_or(0) & certificateConstraintFlags) != 0;
    }
    if (ResolvedValue stamp = entry("TimeStamp"); stamp && stamp->is(PdfValue::Type::Dictionary)) {
        // Bit 1 of the timestamp dictionary's /Ff makes a timestamp required.
        seed.timestampRequired = (integer(raw.lookup(stamp.holder, *stamp, "Ff")).value_or(0) & 1) != 0;
        ResolvedValue url = raw.lookup(stamp.holder, *stamp, "URL");
        if (url && url->is(PdfValue::Type::String)) seed.timestampUrl = utf8FromPdfText(*url->string());
    }
    if (ResolvedValue mdp = entry("MDP"); mdp && mdp->is(PdfValue::Type::Dictionary))
        seed.certificationLevel = integer(raw.lookup(mdp.holder, *mdp, "P"));
    return seed;
}

SignatureChoice chooseSignature(const SeedValues& seed, const FieldSignatureTerms& terms) {
    SignatureChoice choice;
    choice.filter = defaultFilter(terms.qualified);
    choice.subFilter = kDefaultSubFilter;
    // Records the requirement and its values, and returns the choice with its defaults already
    // set.
    const auto unmet = [&choice](SeedRequirement requirement, std::string values) {
        choice.unmet = requirement;
        choice.values = std::move(values);
        return choice;
    };

    // A version above 2 fails only when marked as required; otherwise unknown entries are simply
    // not read.
    if (seed.version && *seed.version > knownVersion && seed.isRequired(SeedValues::versionRequired))
        return unmet(SeedRequirement::version, std::to_string(*seed.version));
    // The handler name is only a name: written as the author requires it.
    if (!seed.filter.empty() && seed.isRequired(SeedValues::filterRequired)) choice.filter = seed.filter;
    if (!seed.subFilters.empty()) {
        // The first format of the author's list that we can write.
        auto usable = std::find_if(seed.subFilters.begin(), seed.subFilters.end(), [](const std::string& name) {
            return std::find(ourSubFilters.begin(), ourSubFilters.end(), name) != ourSubFilters.end();
        });
        if (usable != seed.subFilters.end()) {
            choice.subFilter = *usable;
        } else if (seed.isRequired(SeedValues::subFilterRequired)) {
            return unmet(SeedRequirement::subFilter, joined(seed.subFilters, false));
        }
    }
    // When required, the list must include SHA256.
    if (!seed.digestMethods.empty() && !contains(seed.digestMethods, "SHA256") &&
        seed.isRequired(SeedValues::digestMethodRequired))
        return unmet(SeedRequirement::digestMethod, joined(seed.digestMethods, false));
    if (!seed.reasons.empty() && seed.isRequired(SeedValues::reasonsRequired)) {
        // A single "." forbids any reason (12.7.4.5, Reasons).
        if (seed.reasons.size() == 1 && seed.reasons.front() == ".") {
            // A "." list is unmet only if the signer gives a reason.
            if (!terms.reason.empty()) return unmet(SeedRequirement::noReason, {});
        } else if (!contains(seed.reasons, terms.reason)) {
            return unmet(SeedRequirement::reasons, joined(seed.reasons, true));
        }
    }
    // The URL is reported so the caller can name the requested timestamp service.
    if (seed.timestampRequired && !terms.timestamped) return unmet(SeedRequirement::timestamp, seed.timestampUrl);
    // Any certificate constraint is refused, whatever certificate would be used.
    if (seed.certificateConstraints) return unmet(SeedRequirement::certificate, {});
    if (!seed.legalAttestations.empty() && seed.isRequired(SeedValues::legalAttestationRequired))
        return unmet(SeedRequirement::legalAttestation, joined(seed.legalAttestations, true));
    if (seed.addRevInfo && seed.isRequired(SeedValues::addRevInfoRequired))
        return unmet(SeedRequirement::revocationInfo, {});
    // Any certification level from 1 to 3 in the seed is refused.
    if (seed.certificationLevel && *seed.certificationLevel >= 1 && *seed.certificationLevel <= 3)
        return unmet(SeedRequirement::certification, std::to_string(*seed.certificationLevel));
    return choice;
}

}  // namespace Norvik::veloris
