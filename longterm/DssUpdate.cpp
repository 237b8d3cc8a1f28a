/*
 * Writes one incremental update. It adds each validation item as a new stream object, then a new
 * /DSS that lists those streams together with the references and /VRI of any earlier /DSS. Last
 * comes the catalog, changed to point at the new /DSS. The catalog's text is rewritten through
 * byte-offset edits that are collected first and applied from the back. Below PDF 2.0 the same
 * edits add /ESIC, either inline in /Extensions or in a separately stored /Extensions object,
 * which is then written as a changed object. The update buffer is sized once, from the item sizes,
 * before anything is added.
 */
#include "longterm/DssUpdate.h"

#include <algorithm>
#include <limits>

#include "pdf/PdfStatus.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/syntax/PdfLexer.h"
#include "pdf/update/pdfUpdate.h"

namespace Norvik::veloris::longterm {

namespace {

// The developer extension a /DSS in a document below PDF 2.0 asks for.
constexpr std::string_view kEsicExtension = "/ESIC<</BaseVersion/1.7/ExtensionLevel 1>>";
// This fixed room of 1 MiB is added to the buffer size, next to the items' share and the catalog
// text.
constexpr std::size_t kRoomBesideItems = 1 << 20;

// Replaces erase bytes at offset at with insert, within one object's text.
struct Edit {
    std::size_t at = 0;
    std::size_t erase = 0;
    std::string insert;
};

std::string applied(std::string text, std::vector<Edit> edits) {
    // Applying edits from the highest offset down keeps the offsets of the edits still to come
    // valid. Two edits at the same offset, such as /DSS and /Extensions both inserted at open + 2,
    // both land there, in whatever order the sort leaves them.
    std::ranges::sort(edits, [](const Edit& a, const Edit& b) { return a.at > b.at; });
    for (const Edit& edit : edits) text.replace(edit.at, edit.erase, edit.insert);
    return text;
}

// "1.7" from "%PDF-1.7" or the catalog's /Version, whichever is higher.
bool belowVersionTwo(const rawPdf& pdf, const std::shared_ptr<const IndirectObject>& catalog) {
    const std::optional<std::string> header = pdf.bytesAt(static_cast<std::uint64_t>(pdf.headerOffset), 8);
    // For example, the eight bytes "%PDF-1.4" give "1.4"; an unreadable header, or one that does
    // not start that way, counts as "1.7".
    std::string version = header && header->starts_with("%PDF-") ? header->substr(5) : "1.7";
    if (const ResolvedValue named = pdf.lookup(catalog, catalog->value, "Version"); named) {
        if (const std::optional<std::string_view> name = named->name(); name && std::string(*name) > version)
            version = std::string(*name);
    }
    // The comparison is a string comparison: "1.7" gives true and "2.0" gives false.
    return version < "2.0";
}

// The references an array of the old /DSS holds, as written.
std::string oldReferences(const rawPdf& pdf, const ResolvedValue& store, std::string_view key) {
    std::string out;
    if (!store) return out;
    const ResolvedValue array = pdf.lookup(store.holder, *store, key);
    if (!array || !array->is(PdfValue::Type::Array)) return out;
    // Items that are not references are dropped. Each kept reference is written as "n g R " with a
    // trailing space.
    for (const PdfValue& item : array->items())
        if (const std::optional<lex::Reference> reference = item.reference())
            out += intText(reference->number) + " " + intText(reference->generation) + " R ";
    return out;
}

// Holds der verbatim, with /Length set to its byte count; for example, 1200 bytes give "/Length
// 1200".
std::string streamObject(int number, const verify::Bytes& der) {
    std::string text = intText(number) + " 0 obj\n<</Length " + intText(static_cast<long long>(der.size())) +
                       ">>stream\r\n";
    text.append(reinterpret_cast<const char*>(der.data()), der.size());
    return text + "\r\nendstream\r\nendobj\r\n";
}

// The edit that adds /ESIC to the dictionary at open of text; none when it
// is there already.
std::optional<Edit> esicEdit(std::string_view text, std::size_t open, std::size_t end) {
    const lex::Lookup esic = lex::lookup(text, open, end, "ESIC");
    // There is also no edit when the dictionary cannot be read. The extension is inserted directly
    // after the opening "<<".
    if (!esic.wellFormed || esic.value) return std::nullopt;
    return Edit{open + 2, 0, std::string(kEsicExtension)};
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> dssUpdate(const rawPdf& pdf, const verify::ValidationData& added) {
    const std::shared_ptr<const IndirectObject> catalog = pdf.object(pdf.rootNum);
    if (!catalog || !catalog->value.is(PdfValue::Type::Dictionary)) return std::string("the document has no catalog");
    const std::string& catalogText = catalog->text;
    const std::size_t open = lex::dictionaryAt(catalogText, 0, catalogText.size());
    if (open == lex::npos) return std::string("the document's catalog cannot be read");

    std::size_t itemBytes = 0;
    std::size_t itemCount = 0;
    for (const auto* list : {&added.certificates, &added.ocspResponses, &added.crls}) {
        itemCount += list->size();
        // Each item counts its DER size plus 128 bytes. For example, two certificates of 1000
        // bytes each count 2256.
        for (const verify::Bytes& der : *list) itemBytes += der.size() + 128;
    }
    // This is the overflow-free form of checking that the items, the fixed room and the catalog
    // text together stay within INT32_MAX. Larger data is refused before any object is written.
    if (itemBytes > std::numeric_limits<std::int32_t>::max() - kRoomBesideItems - catalogText.size())
        return std::string("the validation data is too large for one update");
    pdfUpdate update(pdf, static_cast<std::uint32_t>(itemBytes + kRoomBesideItems + catalogText.size()));
    // itemCount + 1 counts the item streams plus the one /DSS object.
    update.addedLimit = itemCount + 1;

    // Items first, then the /DSS that lists them with what was there.
    const ResolvedValue oldStore = pdf.lookup(catalog, catalog->value, "DSS");
    // An old /DSS that is not a dictionary is treated as absent, so none of its references are
    // kept.
    const ResolvedValue store = oldStore && oldStore->is(PdfValue::Type::Dictionary) ? oldStore : ResolvedValue{};
    std::string dss = "<</Type/DSS";
    const std::pair<const char*, const std::vector<verify::Bytes>*> lists[] = {
        {"Certs", &added.certificates}, {"OCSPs", &added.ocspResponses}, {"CRLs", &added.crls}};
    for (const auto& [key, list] : lists) {
        std::string references = oldReferences(pdf, store, key);
        for (const verify::Bytes& der : *list) {
            // Each stream takes the update's next object number, and the list refers to it with
            // generation 0.
            const int number = update.nextNumber;
            if (update.addNew(streamObject(number, der), number) != PDF_OK)
                return std::string("the validation data does not fit into the update");
            references += intText(number) + " 0 R ";
        }
        // This drops the trailing space. A key with neither old nor new references is not written
        // at all; for example, there is no /CRLs when there are none.
        if (!references.empty()) references.pop_back();
        if (!references.empty()) dss.append("/").append(key).append("[").append(references).append("]");
    }
    if (store) {
        const ResolvedValue vri = pdf.lookup(store.holder, *store, "VRI");
        // The old /VRI is copied as its text, not rebuilt.
        if (vri && vri->is(PdfValue::Type::Dictionary)) dss += "/VRI " + std::string(vri.text());
    }
    dss += ">>";
    const int dssNumber = update.nextNumber;
    // The /DSS is added after every item stream, so its number follows theirs.
    if (update.addNew(intText(dssNumber) + " 0 obj\n" + dss + "\r\nendobj\r\n", dssNumber) != PDF_OK)
        return std::string("the validation data does not fit into the update");

    std::vector<Edit> edits;
    const lex::Lookup oldDss = lex::lookup(catalogText, open, catalogText.size(), "DSS");
    if (!oldDss.wellFormed) return std::string("the document's catalog cannot be read");
    // An existing /DSS value in the catalog, direct or a reference, is replaced by a reference to
    // the new object. Otherwise the key is inserted directly after the catalog's "<<".
    if (oldDss.value)
        edits.push_back({oldDss.value->begin, oldDss.value->end - oldDss.value->begin, intText(dssNumber) + " 0 R"});
    else
        edits.push_back({open + 2, 0, "/DSS " + intText(dssNumber) + " 0 R"});
    if (belowVersionTwo(pdf, catalog)) {
        const lex::Lookup extensions = lex::lookup(catalogText, open, catalogText.size(), "Extensions");
        if (!extensions.wellFormed) return std::string("the document's catalog cannot be read");
        if (!extensions.value) {
            // With no /Extensions present, a new inline dictionary holding only /ESIC is inserted.
            edits.push_back({open + 2, 0, "/Extensions<<" + std::string(kEsicExtension) + ">>"});
        } else if (extensions.value->kind == lex::Kind::Dictionary) {
            if (std::optional<Edit> edit = esicEdit(catalogText, extensions.value->begin, extensions.value->end))
                edits.push_back(std::move(*edit));
        } else if (const std::optional<lex::Reference> reference = lex::referenceOf(catalogText, *extensions.value)) {
            // An /Extensions object of its own gets a new version.
            const std::shared_ptr<const IndirectObject> object = pdf.object(reference->number);
            // An indirect /Extensions that already has /ESIC, or whose text cannot be read, is
            // left unchanged.
            if (object && object->value.is(PdfValue::Type::Dictionary)) {
                const std::size_t at = lex::dictionaryAt(object->text, 0, object->text.size());
                if (std::optional<Edit> edit = at == lex::npos ? std::nullopt : esicEdit(object->text, at, object->text.size())) {
                    const int generation = pdf.generationOf(reference->number).value_or(reference->generation);
                    const std::string text = intText(reference->number) + " " + intText(generation) + " obj\n" +
                                             applied(object->text, {*edit});
                    if (update.addChanged(text, reference->number, generation) != PDF_OK)
                        return std::string("the document's /Extensions cannot be updated");
                }
            }
        }
    }
    const int generation = pdf.generationOf(pdf.rootNum).value_or(pdf.rootGen);
    const std::string newCatalog =
        intText(pdf.rootNum) + " " + intText(generation) + " obj\n" + applied(catalogText, std::move(edits));
    // The catalog is written after all new objects, and the cross-reference section after it.
    if (update.addChanged(newCatalog, pdf.rootNum, generation) != PDF_OK || update.writeXref() != PDF_OK)
        return std::string("the update of the catalog cannot be written");
    // The buffer was sized with spare room, so only the first finalLength bytes belong to the
    // update.
    const std::string_view bytes = update.bytes().substr(0, static_cast<std::size_t>(update.finalLength));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace Norvik::veloris::longterm
