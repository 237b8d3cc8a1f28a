// Certified documents (ISO 32000-1, 12.8.2.2): the catalog's /Perms names a
// /DocMDP signature whose /Reference holds the transform parameters with the
// access permissions /P. A document certified with P 1 allows no change at
// all, so any further signature breaks its certification.

#include "infra/LogStream.h"
#include "pdf/PdfLexer.h"
#include "pdf/pdfTools.h"

namespace Norvik::veloris {

std::optional<std::string> pdfTools::dictionaryOf(std::string_view owner, std::size_t open,
                                                  std::string_view key) const {
    auto value = lex::dictValue(owner, open, owner.size(), key);
    if (!value) return std::nullopt;
    if (value->kind == lex::Kind::Dictionary) return std::string(value->text(owner));
    auto ref = lex::referenceOf(owner, *value);
    if (!ref) return std::nullopt;
    auto object = readObject(ref->number);
    if (!object) return std::nullopt;
    const std::string_view text = object->text();
    const std::size_t at = lex::dictionaryAt(text, 0, text.size());
    if (at == lex::npos) return std::nullopt;
    auto dict = lex::nextValue(text, at, text.size());
    if (!dict) return std::nullopt;
    return std::string(dict->text(text));
}

int pdfTools::docMdpPermissions() {
    if (!fp_pdf || !fp_pdf->raw) return 0;
    auto catalog = readObject(fp_pdf->raw->rootNum);
    if (!catalog) return 0;
    const std::string_view catalogText = catalog->text();
    auto perms = dictionaryOf(catalogText, lex::dictionaryAt(catalogText, 0, catalogText.size()), "Perms");
    if (!perms) return 0;
    auto signature = dictionaryOf(*perms, 0, "DocMDP");
    if (!signature) return 0;
    auto reference = lex::dictValue(*signature, 0, signature->size(), "Reference");
    if (!reference) return 0;
    // The array of signature reference dictionaries, inline or its own object.
    std::string holder = *signature;
    std::unique_ptr<pdfObject> arrayObject;
    if (auto ref = lex::referenceOf(holder, *reference)) {
        arrayObject = readObject(ref->number);
        if (!arrayObject) return 0;
        holder = std::string(arrayObject->text());
        reference = lex::nextValue(holder, 0, holder.size());
    }
    if (!reference || reference->kind != lex::Kind::Array) return 0;

    // The signature reference dictionary with /TransformMethod /DocMDP; its
    // /TransformParams default to P 2 (12.8.2.2, Table 254).
    const std::string_view refs = holder;
    std::size_t p = reference->begin + 1;
    while (auto item = lex::nextValue(refs, p, reference->end - 1)) {
        p = item->end;
        std::optional<std::string> entry;
        if (item->kind == lex::Kind::Dictionary) {
            entry = std::string(item->text(refs));
        } else if (item->kind == lex::Kind::Reference) {
            const std::string holder = "<</R " + std::string(item->text(refs)) + ">>";
            entry = dictionaryOf(holder, 0, "R");
        }
        if (!entry) continue;
        auto method = lex::dictValue(*entry, 0, entry->size(), "TransformMethod");
        if (!method || method->kind != lex::Kind::Name || lex::nameText(method->text(*entry)) != "DocMDP") continue;
        auto params = dictionaryOf(*entry, 0, "TransformParams");
        if (!params) return 2;
        auto permissions = lex::dictValue(*params, 0, params->size(), "P");
        auto value = permissions ? lex::integerOf(*params, *permissions) : std::nullopt;
        return value && *value >= 1 && *value <= 3 ? static_cast<int>(*value) : 2;
    }
    return 0;
}

}  // namespace Norvik::veloris
