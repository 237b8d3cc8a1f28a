// Listing the signature fields of a document and checking one before a
// signature goes into it. Each call has its own engine object.

#include "pdf/SignatureFields.h"

#include "infra/LogStream.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/document/SeedValues.h"
#include "pdf/pdfTools.h"

#include <algorithm>

namespace Norvik::veloris {

namespace {

// Copies the parsed field's placement and state into the public description; isSigned comes from
// hasValue and locked from hasLock.
SignatureFieldInfo infoOf(const FormField& field) {
    SignatureFieldInfo info;
    info.name = field.name;
    info.page = field.page;
    info.rect = field.rect;
    info.rotation = field.rotation;
    info.pageBox = field.pageBox;
    info.isSigned = field.hasValue;
    info.locked = field.hasLock;
    info.seedValues = field.hasSeedValues;
    return info;
}

// Gives the wording for the log line that refuse writes; the final return covers a value outside
// the enumerators.
const char* problemText(FieldProblem problem) {
    switch (problem) {
    case FieldProblem::none: return "none";
    case FieldProblem::document: return "the document cannot take a signature";
    case FieldProblem::unknown: return "there is no field of that name";
    case FieldProblem::notSignature: return "it is no signature field";
    case FieldProblem::alreadySigned: return "it is signed already";
    case FieldProblem::locked: return "an earlier signature locked it";
    case FieldProblem::seedValue: return "it requires what the signature cannot give";
    }
    return "";
}

}  // namespace

// Checks run from the document down to the field: loaded and readable, not certified with P 1,
// form readable, name found, a signature field, unsigned, not locked by an earlier signature, and
// seed values met. The first failure sets problem and status and returns. refuse returns a copy of
// target as it stands, so every refusal after the name was found carries check.field.
FieldTarget pdfTools::findSignatureField(const std::string& name, const FieldSignatureTerms& terms) {
    FieldTarget target;
    FieldCheck& check = target.check;
    const auto refuse = [&](FieldProblem problem, int status) {
        check.problem = problem;
        check.status = status;
        logError("PdfTools: no signature into the field \"", name, "\": ", problemText(problem), " (", status, ")");
        return target;
    };
    if (!fp_pdf || !fp_pdf->raw) return refuse(FieldProblem::document, PDFMEMORY_ERROR);
    if (fp_pdf->status != PDF_OK) return refuse(FieldProblem::document, fp_pdf->status);
    if (docMdpPermissions() == 1) return refuse(FieldProblem::document, PDFCERTIFIED_ERROR);

    const rawPdf& raw = *fp_pdf->raw;
    const FormFieldReader reader(raw);
    const FormFields form = reader.fieldsOnly();
    if (form.status != PDF_OK) return refuse(FieldProblem::document, form.status);
    // An empty name is never searched for and is refused as unknown, so it cannot match an unnamed
    // field.
    const auto found =
        name.empty() ? form.fields.end()
                     : std::find_if(form.fields.begin(), form.fields.end(),
                                    [&name](const FormField& field) { return field.name == name; });
    if (found == form.fields.end()) return refuse(FieldProblem::unknown, PDFFIELD_ERROR);
    target.field = *found;
    // locate runs on the copy in target before infoOf reads it, so check.field reports the located
    // field.
    reader.locate(target.field);
    check.field = infoOf(target.field);
    if (!found->isSignatureField()) return refuse(FieldProblem::notSignature, PDFFIELD_ERROR);
    if (found->hasValue) return refuse(FieldProblem::alreadySigned, PDFFIELD_ERROR);
    if (reader.lockedByEarlierSignature(form.fields, name)) return refuse(FieldProblem::locked, PDFFIELD_ERROR);

    // The field's seed values and the caller's terms pick the filter and subfilter, which are
    // recorded even when a requirement stays unmet.
    const SignatureChoice choice = chooseSignature(readSeedValues(raw, objectOf(found->field)), terms);
    check.filter = choice.filter;
    check.subFilter = choice.subFilter;
    if (choice.unmet != SeedRequirement::none) {
        check.seed = choice.unmet;
        check.seedValues = choice.values;
        return refuse(FieldProblem::seedValue, PDFFIELD_ERROR);
    }
    return target;
}

FieldListing listSignatureFields(std::shared_ptr<const DocumentSource> source) {
    FieldListing listing;
    pdfTools engine;
    listing.status = engine.load(std::move(source), "");
    // A failed load returns an empty listing with that status; after that the status is the form
    // reader's, and the fields it read are listed either way.
    if (listing.status != PDF_OK) return listing;
    const FormFields form = FormFieldReader(*engine.document()->raw).read();
    listing.status = form.status;
    // A field without a name cannot be asked for by name: signing "into"
    // it would add a new field instead, so it is not offered.
    for (const FormField& field : form.fields) {
        if (field.isSignatureField() && !field.name.empty()) listing.fields.push_back(infoOf(field));
    }
    return listing;
}

FieldCheck checkSignatureField(std::shared_ptr<const DocumentSource> source, const std::string& name,
                               const FieldSignatureTerms& terms) {
    pdfTools engine;
    // The load status is not checked here: findSignatureField reports a failed load itself, as a
    // document problem.
    engine.load(std::move(source), "");
    return engine.findSignatureField(name, terms).check;
}

}  // namespace Norvik::veloris
