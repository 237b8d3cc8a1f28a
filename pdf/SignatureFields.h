#pragma once
// The signature fields a document already has, as the rest of the program
// sees them: listed (name, page, rectangle, signed or empty), and checked
// before a signature goes into one of them. Prepared contracts and forms
// carry empty fields where their signatures belong, sometimes with a lock
// (/Lock: which fields the signature fixes) or seed values (/SV: what the
// signature should be like). Signing itself goes through prepareUpdate
// (SigningFacade.h) with SigningRequest::field set.

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Norvik::veloris {

class DocumentSource;

struct SignatureFieldInfo {
    std::string name;              // full name, UTF-8 ("Vertrag.Unterschrift Auftraggeber")
    int page = 0;                  // 1-based page of its widget; 0 when no page shows it
    std::array<double, 4> rect{};  // the widget's rectangle in points: left, bottom, right, top
    int rotation = 0;              // of that page: 0, 90, 180 or 270
    std::array<double, 4> pageBox{};  // the part of that page viewers show, in points: left, bottom, right, top
    bool isSigned = false;
    bool locked = false;      // signing it locks fields (/Lock)
    bool seedValues = false;  // it asks for properties of the signature (/SV)
};

// A widget rectangle without area (an invisible field) shows no seal.
inline bool hasArea(const std::array<double, 4>& rect) {
    return rect[2] - rect[0] > 0.01 && rect[3] - rect[1] > 0.01;
}

struct FieldListing {
    int status = 0;  // the engine status: negative when the document cannot be read
    std::vector<SignatureFieldInfo> fields;  // in the order of the form
};

// Every signature field of the document, signed or empty.
FieldListing listSignatureFields(std::shared_ptr<const DocumentSource> source);

// What a prepared field demands that a signature cannot give, named for
// the person (OutcomeText words them).
enum class SeedRequirement {
    none,
    subFilter,         // a signature format (/SubFilter) other than ours
    digestMethod,      // a digest other than SHA-256
    reasons,           // one of the listed reasons
    noReason,          // no reason at all (/Reasons [(.)])
    timestamp,         // a timestamp, and none was asked for
    certificate,       // properties of the signer's certificate (/Cert)
    legalAttestation,  // a legal attestation
    revocationInfo,    // revocation data inside the signature (/AddRevInfo)
    version,           // a seed value dictionary newer than we read (/V)
    certification,     // a certification signature (/MDP)
};

enum class FieldProblem {
    none,
    document,      // the document cannot be read or is certified against changes (status says which)
    unknown,       // no field of that name
    notSignature,  // the field is a text field, check box, ...
    alreadySigned,
    locked,        // an earlier signature locked it
    seedValue,     // a required seed value cannot be met (seed, seedValues)
};

// What the signature will be made with; the seed values are checked
// against it.
struct FieldSignatureTerms {
    bool qualified = true;
    std::string reason;
    bool timestamped = false;
};

struct FieldCheck {
    FieldProblem problem = FieldProblem::none;
    int status = 0;  // problem document: the engine status
    SeedRequirement seed = SeedRequirement::none;
    std::string seedValues;  // what the field asks for, as written there ("adbe.x509.rsa_sha1")
    SignatureFieldInfo field;  // the field, when it was found
    // The signature dictionary's /Filter and /SubFilter chosen for the
    // field: ours unless its seed values ask for another we can give.
    std::string filter;
    std::string subFilter;

    bool ok() const { return problem == FieldProblem::none; }
};

// Whether a signature with these terms may go into the field of that full
// name, and how it is written there.
FieldCheck checkSignatureField(std::shared_ptr<const DocumentSource> source, const std::string& name,
                               const FieldSignatureTerms& terms);

}  // namespace Norvik::veloris
