/*
 * Counts what a loaded PDF holds: signature fields with a value, a DocMDP certification, and link
 * and widget annotations. It finds them by walking the catalog's /Perms, the AcroForm field tree
 * and the page tree with the engine's object reader. takeInventory first searches the raw bytes
 * for signature keys, then loads the file and, only on PDF_OK, lets an InventoryReader fill in the
 * counts. The reader resolves references into Values that own the text they were lexed from. It
 * stops at a depth of 64, caps array items at 200000 across all walks, and follows each referenced
 * object once per tree through its seen sets.
 */
#include "pdf/DocumentInventory.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/PdfLexer.h"
#include "pdf/pdfTools.h"

namespace Norvik::veloris {

namespace {

// Crafted files may nest page or field trees without end, or loop them.
constexpr int kDeepestTree = 64;
// A single counter covers all three walks together; once it passes this limit, every further array
// yields no items at all.
constexpr std::size_t kMostNodes = 200000;

// A value's text together with the holder it was lexed from.
struct Value {
    // Owns the text, so the token's offsets stay valid after the pdfObject they were read from is
    // gone; entry copies the holder into each Value it returns.
    std::string holder;
    lex::Token token;
    std::string_view text() const { return token.text(holder); }
};

class InventoryReader {
public:
    explicit InventoryReader(const rawPdf& raw) : raw_(raw) {}

    // A catalog that is missing or is no dictionary leaves every count at zero. Certification only
    // needs /Perms to resolve and to hold a /DocMDP key; the key's value is not read.
    void read(DocumentInventory& inventory) {
        const std::optional<Value> catalog = object(raw_.rootNum);
        if (!catalog || catalog->token.kind != lex::Kind::Dictionary) return;
        if (const std::optional<Value> perms = entry(*catalog, "Perms"); perms && resolved(*perms))
            inventory.certified = entry(*resolved(*perms), "DocMDP").has_value();
        // /AcroForm and /Fields may be references and are resolved here, whereas /Pages is passed
        // on as it stands because walkPages resolves each node itself.
        if (const std::optional<Value> form = resolvedEntry(*catalog, "AcroForm"))
            if (const std::optional<Value> fields = resolvedEntry(*form, "Fields"))
                walkFields(*fields, false, 0, inventory);
        if (const std::optional<Value> pages = entry(*catalog, "Pages")) walkPages(*pages, 0, inventory);
    }

private:
    // The value of object number, none when it cannot be read.
    std::optional<Value> object(long long number) const {
        // Numbers outside 1..INT32_MAX give none, so the cast to int cannot overflow on a crafted
        // number.
        if (number <= 0 || number > INT32_MAX) return std::nullopt;
        std::unique_ptr<pdfObject> found = raw_.readObject(static_cast<int>(number));
        if (!found) return std::nullopt;
        Value value{std::string(found->text()), {}};
        // The first value lexed from the object's text is taken as the object's value.
        const std::optional<lex::Token> token = lex::nextValue(value.holder, 0, value.holder.size());
        if (!token) return std::nullopt;
        value.token = *token;
        return value;
    }

    // A reference followed to its object; other values as they are.
    std::optional<Value> resolved(const Value& value) const {
        // A reference that does not parse, or whose object cannot be read, gives none.
        if (value.token.kind != lex::Kind::Reference) return value;
        const std::optional<lex::Reference> reference = lex::referenceOf(value.holder, value.token);
        return reference ? object(reference->number) : std::nullopt;
    }

    static std::optional<Value> entry(const Value& dictionary, std::string_view key) {
        if (dictionary.token.kind != lex::Kind::Dictionary) return std::nullopt;
        const std::optional<lex::Token> token =
            lex::dictValue(dictionary.holder, dictionary.token.begin, dictionary.token.end, key);
        if (!token) return std::nullopt;
        return Value{dictionary.holder, *token};
    }

    std::optional<Value> resolvedEntry(const Value& dictionary, std::string_view key) const {
        const std::optional<Value> value = entry(dictionary, key);
        return value ? resolved(*value) : std::nullopt;
    }

    static bool isName(const std::optional<Value>& value, std::string_view name) {
        return value && value->token.kind == lex::Kind::Name && lex::nameText(value->text()) == name;
    }

    // The elements of an array value, each once per walk when it is a
    // reference (a tree that loops back ends there).
    std::vector<Value> unvisitedItems(const Value& array, std::set<int>& seen) {
        std::vector<Value> items;
        if (array.token.kind != lex::Kind::Array) return items;
        // Lexes between the brackets: begin + 1 skips "[" and end - 1 stops before "]".
        std::size_t p = array.token.begin + 1;
        while (std::optional<lex::Token> item = lex::nextValue(array.holder, p, array.token.end - 1)) {
            p = item->end;
            if (++nodes_ > kMostNodes) break;
            if (item->kind == lex::Kind::Reference) {
                const std::optional<lex::Reference> reference = lex::referenceOf(array.holder, *item);
                // A reference already in this tree's seen set is skipped, so a /Kids that points
                // back to an ancestor ends there, and a node shared by two parents counts once;
                // direct values are not tracked.
                if (!reference || !seen.insert(reference->number).second) continue;
            }
            // Items that resolve to nothing are dropped.
            if (std::optional<Value> value = resolved(Value{array.holder, *item})) items.push_back(std::move(*value));
        }
        return items;
    }

    // ISO 32000-1, 12.7.3.1: /FT is inheritable; a signature field holds
    // its signature dictionary in /V once signed (12.7.4.5).
    void walkFields(const Value& fields, bool inheritedSignature, int depth, DocumentInventory& inventory) {
        if (depth > kDeepestTree) return;
        for (const Value& field : unvisitedItems(fields, fieldsSeen_)) {
            const std::optional<Value> type = entry(field, "FT");
            // A field without /FT inherits from its parent, so a kid holding only /V below a /FT
            // /Sig parent is counted. /V is not resolved: a reference counts, and only a literal
            // null does not.
            const bool signatureField = type ? isName(type, "Sig") : inheritedSignature;
            const std::optional<Value> value = entry(field, "V");
            if (signatureField && value && value->text() != "null") ++inventory.signatures;
            if (const std::optional<Value> kids = resolvedEntry(field, "Kids"))
                walkFields(*kids, signatureField, depth + 1, inventory);
        }
    }

    // A page tree node with /Kids, or a page with its /Annots (7.7.3).
    void walkPages(const Value& node, int depth, DocumentInventory& inventory) {
        if (depth > kDeepestTree) return;
        const std::optional<Value> dictionary = resolved(node);
        if (!dictionary) return;
        // A node with /Kids is handled as an inner node and its own /Annots are not read, so only
        // leaves count annotations.
        if (const std::optional<Value> kids = resolvedEntry(*dictionary, "Kids")) {
            for (const Value& kid : unvisitedItems(*kids, pagesSeen_)) walkPages(kid, depth + 1, inventory);
            return;
        }
        const std::optional<Value> annotations = resolvedEntry(*dictionary, "Annots");
        if (!annotations) return;
        // annotationsSeen_ spans every page, so an annotation listed on two pages counts once.
        for (const Value& annotation : unvisitedItems(*annotations, annotationsSeen_)) {
            const std::optional<Value> subtype = entry(annotation, "Subtype");
            if (isName(subtype, "Link")) ++inventory.linkAnnotations;
            if (isName(subtype, "Widget")) ++inventory.widgetAnnotations;
        }
    }

    const rawPdf& raw_;
    std::set<int> fieldsSeen_;
    std::set<int> pagesSeen_;
    std::set<int> annotationsSeen_;
    std::size_t nodes_ = 0;
};

// A plain search of the raw bytes, so keys inside compressed streams go unseen.
bool holds(const std::vector<std::uint8_t>& bytes, std::string_view key) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(key) != std::string_view::npos;
}

}  // namespace

DocumentInventory takeInventory(std::vector<std::uint8_t> bytes) {
    DocumentInventory inventory;
    // Searched before load, because the bytes are moved into the engine on the next lines.
    inventory.signatureKeysSeen = holds(bytes, "/ByteRange") || holds(bytes, "/DocMDP");
    pdfTools engine;
    inventory.status = engine.load(std::move(bytes), "inventory");
    // When loading fails, the counts stay zero and only status and signatureKeysSeen carry
    // anything.
    if (inventory.status != PDF_OK || !engine.document() || !engine.document()->raw) return inventory;
    InventoryReader(*engine.document()->raw).read(inventory);
    return inventory;
}

}  // namespace Norvik::veloris
