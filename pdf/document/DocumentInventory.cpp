#include "pdf/document/DocumentInventory.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "pdf/pdfTools.h"

namespace Norvik::veloris {

namespace {

// Crafted files may nest page or field trees without end, or loop them.
constexpr int kDeepestTree = 64;
constexpr std::size_t kMostNodes = 200000;

bool isName(const ResolvedValue& value, std::string_view name) {
    return value && value->is(PdfValue::Type::Name) && value->name() == name;
}

bool isDictionary(const ResolvedValue& value) { return value && value->is(PdfValue::Type::Dictionary); }

class InventoryReader {
public:
    explicit InventoryReader(const rawPdf& raw) : raw_(raw) {}

    void read(DocumentInventory& inventory) {
        const ResolvedValue catalog = root();
        if (!isDictionary(catalog)) return;
        if (const ResolvedValue perms = entry(catalog, "Perms"); isDictionary(perms))
            inventory.certified = perms->get("DocMDP") != nullptr;
        if (const ResolvedValue form = entry(catalog, "AcroForm"); isDictionary(form))
            walkFields(entry(form, "Fields"), false, 0, inventory);
        walkPages(entry(catalog, "Pages"), 0, inventory);
    }

private:
    ResolvedValue root() const {
        std::shared_ptr<const IndirectObject> catalog = raw_.object(raw_.rootNum);
        if (!catalog) return {};
        const PdfValue* value = &catalog->value;
        return {std::move(catalog), value};
    }

    // The dictionary's entry at key with references followed.
    ResolvedValue entry(const ResolvedValue& dictionary, std::string_view key) const {
        return raw_.lookup(dictionary.holder, *dictionary, key);
    }

    // Calls visit with each element of an array value, references followed;
    // each reference once per walk (a tree that loops back ends there).
    template <typename Visit>
    void forEachUnvisited(const ResolvedValue& array, std::set<int>& seen, Visit visit) {
        if (!array || !array->is(PdfValue::Type::Array)) return;
        for (const PdfValue& item : array->items()) {
            if (++nodes_ > kMostNodes) return;
            if (const std::optional<lex::Reference> reference = item.reference();
                reference && !seen.insert(reference->number).second)
                continue;
            if (const ResolvedValue value = raw_.resolve(array.holder, &item); isDictionary(value)) visit(value);
        }
    }

    // ISO 32000-1, 12.7.3.1: /FT is inheritable; a signature field holds
    // its signature dictionary in /V once signed (12.7.4.5).
    void walkFields(const ResolvedValue& fields, bool inheritedSignature, int depth, DocumentInventory& inventory) {
        if (depth > kDeepestTree) return;
        forEachUnvisited(fields, fieldsSeen_, [&](const ResolvedValue& field) {
            const ResolvedValue type = entry(field, "FT");
            const bool signatureField = type ? isName(type, "Sig") : inheritedSignature;
            // A signature is there once /V holds anything but null; the
            // signature dictionary itself need not be read.
            const PdfValue* value = field->get("V");
            if (signatureField && value != nullptr && !value->is(PdfValue::Type::Null)) ++inventory.signatures;
            walkFields(entry(field, "Kids"), signatureField, depth + 1, inventory);
        });
    }

    // A page tree node with /Kids, or a page with its /Annots (7.7.3).
    void walkPages(const ResolvedValue& node, int depth, DocumentInventory& inventory) {
        if (depth > kDeepestTree || !isDictionary(node)) return;
        if (const ResolvedValue kids = entry(node, "Kids")) {
            forEachUnvisited(kids, pagesSeen_,
                             [&](const ResolvedValue& kid) { walkPages(kid, depth + 1, inventory); });
            return;
        }
        forEachUnvisited(entry(node, "Annots"), annotationsSeen_, [&](const ResolvedValue& annotation) {
            const ResolvedValue subtype = entry(annotation, "Subtype");
            if (isName(subtype, "Link")) ++inventory.linkAnnotations;
            if (isName(subtype, "Widget")) ++inventory.widgetAnnotations;
        });
    }

    const rawPdf& raw_;
    std::set<int> fieldsSeen_;
    std::set<int> pagesSeen_;
    std::set<int> annotationsSeen_;
    std::size_t nodes_ = 0;
};

// Whether a signature key occurs in the file's bytes, read block by block
// (the blocks overlap by a key's length, so no occurrence is cut in two).
bool namesSignatureKeys(const DocumentSource& source) {
    constexpr std::size_t kBlock = 1 << 20;
    constexpr std::string_view kKeys[] = {"/ByteRange", "/DocMDP"};
    constexpr std::size_t kOverlap = std::string_view("/ByteRange").size() - 1;
    std::string window;
    for (std::uint64_t offset = 0; offset < source.size(); offset += kBlock) {
        const std::optional<std::string> block = source.read(offset, kBlock);
        if (!block || block->empty()) return false;
        window.erase(0, window.size() - std::min(window.size(), kOverlap));
        window += *block;
        for (std::string_view key : kKeys)
            if (window.find(key) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

DocumentInventory takeInventory(const DocumentSource& source) {
    DocumentInventory inventory;
    pdfTools engine;
    // The engine shares its source; this one is the caller's and outlives it.
    inventory.status = engine.load(std::shared_ptr<const DocumentSource>(std::shared_ptr<const DocumentSource>(), &source),
                                   "inventory");
    if (inventory.status != PDF_OK || !engine.document() || !engine.document()->raw) {
        inventory.signatureKeysSeen = namesSignatureKeys(source);
        return inventory;
    }
    InventoryReader(*engine.document()->raw).read(inventory);
    return inventory;
}

DocumentInventory takeInventory(std::vector<std::uint8_t> bytes) {
    const MemorySource source(std::move(bytes));
    return takeInventory(source);
}

}  // namespace Norvik::veloris
