// Certified documents (ISO 32000-1, 12.8.2.2): the catalog's /Perms names a
// /DocMDP signature whose /Reference holds the transform parameters with the
// access permissions /P. A document certified with P 1 allows no change at
// all, so any further signature breaks its certification.

#include "pdf/pdfTools.h"

namespace Norvik::veloris {

int pdfTools::docMdpPermissions() {
    if (!fp_pdf || !fp_pdf->raw) return 0;
    const rawPdf& raw = *fp_pdf->raw;
    auto catalog = objectOf(raw.rootNum);
    if (!catalog) return 0;
    ResolvedValue perms = raw.lookup(catalog, catalog->value, "Perms");
    if (!perms) return 0;
    ResolvedValue signature = raw.lookup(perms.holder, *perms, "DocMDP");
    if (!signature) return 0;
    ResolvedValue references = raw.lookup(signature.holder, *signature, "Reference");
    if (!references || !references->is(PdfValue::Type::Array)) return 0;

    // The signature reference dictionary with /TransformMethod /DocMDP; its
    // /TransformParams default to P 2 (12.8.2.2, Table 254).
    for (const PdfValue& item : references->items()) {
        ResolvedValue entry = raw.resolve(references.holder, &item);
        if (!entry || !entry->is(PdfValue::Type::Dictionary)) continue;
        ResolvedValue method = raw.lookup(entry.holder, *entry, "TransformMethod");
        if (!method || method->name() != "DocMDP") continue;
        ResolvedValue params = raw.lookup(entry.holder, *entry, "TransformParams");
        if (!params || !params->is(PdfValue::Type::Dictionary)) return 2;
        auto value = raw.integerOf(params.holder, params->get("P"));
        return value && *value >= 1 && *value <= 3 ? static_cast<int>(*value) : 2;
    }
    return 0;
}

}  // namespace Norvik::veloris
