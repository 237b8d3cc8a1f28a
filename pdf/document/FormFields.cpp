/*
 * Reads a document's interactive form and places its fields on pages, all through rawPdf.
 * FieldWalk descends from the catalog's /AcroForm /Fields through /Kids. It joins the /T parts
 * into full names, inherits /FT and the presence of /V, and emits one FormField per terminal field
 * with its first widget. Page placement is a separate pass. pageObjects lists the leaf pages in
 * order, and each page's /Annots is matched against the widget object numbers. locate first tries
 * the widget's /P, counted by pageIndexOf. Every walk keeps a visited set and a depth or size cap,
 * so loops in a file end a walk instead of repeating it. lockedByEarlierSignature checks signed
 * signature fields' /Lock entries and FieldMDP references.
 */
#include "pdf/document/FormFields.h"

#include "infra/LogStream.h"
#include "pdf/syntax/PdfTextString.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>

namespace Norvik::veloris {

namespace {

using Object = std::shared_ptr<const IndirectObject>;

// This caps the levels of both the downward page walk and the /Parent climbs; deeper branches are
// skipped.
constexpr std::size_t maxPageTreeDepth = 1024;

// The object an array element or entry names, when that object is a
// dictionary (references followed); nullptr for anything else.
Object dictionaryObject(const rawPdf& raw, const Object& holder, const PdfValue* value) {
    // Only references qualify: a dictionary written directly in an array gives nullptr, because
    // callers need an object number as its identity.
    if (value == nullptr || !value->is(PdfValue::Type::Reference)) return nullptr;
    ResolvedValue target = raw.resolve(holder, value);
    // The resolved dictionary must be the object's whole value, not one nested inside it, since
    // only then does holder->number name it.
    if (!target || !target->is(PdfValue::Type::Dictionary) || target.value != &target.holder->value) return nullptr;
    return target.holder;
}

ResolvedValue entry(const rawPdf& raw, const Object& object, std::string_view key) {
    return raw.lookup(object, object->value, key);
}

std::string textOf(const ResolvedValue& value) {
    if (!value || !value->is(PdfValue::Type::String)) return {};
    return utf8FromPdfText(*value->string());
}

std::string nameOf(const ResolvedValue& value) {
    if (!value || !value->is(PdfValue::Type::Name)) return {};
    return std::string(*value->name());
}

std::optional<double> numberOf(const rawPdf& raw, const Object& holder, const PdfValue& item) {
    ResolvedValue value = raw.resolve(holder, &item);
    if (!value || !value->isNumber()) return std::nullopt;
    auto number = value->number();
    // Non-finite numbers are refused, so rectangle arithmetic never sees NaN or infinity.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

// A rectangle array as left, bottom, right, top; none when it is missing or
// unreadable.
std::optional<std::array<double, 4>> boxOf(const rawPdf& raw, const ResolvedValue& rect) {
    std::array<double, 4> corners{};
    if (!rect || !rect->is(PdfValue::Type::Array) || rect->items().size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        auto value = numberOf(raw, rect.holder, rect->items()[i]);
        if (!value) return std::nullopt;
        corners[i] = *value;
    }
    // Corners given in any order are normalised: [100 700 50 600] becomes [50 600 100 700].
    return std::array<double, 4>{std::min(corners[0], corners[2]), std::min(corners[1], corners[3]),
                                 std::max(corners[0], corners[2]), std::max(corners[1], corners[3])};
}

// /Rect as left, bottom, right, top; all zero when it is missing or unreadable.
std::array<double, 4> rectOf(const rawPdf& raw, const Object& widget) {
    return boxOf(raw, entry(raw, widget, "Rect")).value_or(std::array<double, 4>{});
}

// An entry of a page or the nearest of its ancestors that has it.
ResolvedValue inherited(const rawPdf& raw, int page, std::string_view key) {
    std::set<int> visited;
    Object node = raw.object(page);
    // The climb stops at a repeated object or after maxPageTreeDepth nodes, so a /Parent loop
    // yields nothing.
    while (node && visited.insert(node->number).second && visited.size() <= maxPageTreeDepth) {
        // Presence is tested on the raw dictionary, so a page's own entry hides its ancestors'
        // even when it cannot be resolved.
        if (node->value.get(key) != nullptr) return entry(raw, node, key);
        node = dictionaryObject(raw, node, node->value.get("Parent"));
    }
    return {};
}

bool isWidget(const rawPdf& raw, const Object& node) {
    // A dictionary with a /Rect counts as a widget even without /Subtype /Widget.
    return nameOf(entry(raw, node, "Subtype")) == "Widget" || node->value.get("Rect") != nullptr;
}

// A field name covers itself and everything below it ("Kunde" covers
// "Kunde.Unterschrift").
bool covers(std::string_view listed, std::string_view name) {
    // The dot check keeps "Kunde" from covering "Kunden".
    return name == listed || (name.size() > listed.size() && name.starts_with(listed) && name[listed.size()] == '.');
}

// Whether a lock of /Action and /Fields (a FieldMDP transform's parameters
// or a /Lock dictionary) covers the name. An unknown action locks all.
bool lockCovers(const rawPdf& raw, const Object& holder, const PdfValue& lock, std::string_view name) {
    const std::string action = nameOf(raw.lookup(holder, lock, "Action"));
    bool listed = false;
    ResolvedValue fields = raw.lookup(holder, lock, "Fields");
    if (fields && fields->is(PdfValue::Type::Array)) {
        for (const PdfValue& item : fields->items()) {
            // Every entry of /Fields is checked; one covering entry is enough to make the name
            // listed.
            if (covers(textOf(raw.resolve(fields.holder, &item)), name)) listed = true;
        }
    }
    if (action == "Include") return listed;
    if (action == "Exclude") return !listed;
    // For example, with Exclude and /Fields [(A)], the name "B" is locked and "A.x" is not. Any
    // other action, or none, locks every name.
    return true;
}

class FieldWalk {
public:
    FieldWalk(const rawPdf& raw, std::vector<FormField>& out) : raw_(raw), out_(out) {}

    void visit(const Object& node, const std::string& parentName, const std::string& parentType, bool parentValue,
               std::size_t depth) {
        // The walk returns on a null node, on a node too deep, or on one already seen (a field
        // reachable twice, or a /Kids loop). It also returns once maxNodes is passed. visited_
        // spans all top-level fields, so a shared field is emitted only once.
        if (!node || depth > FormFieldReader::maxDepth || !visited_.insert(node->number).second ||
            visited_.size() > FormFieldReader::maxNodes)
            return;
        std::string name = parentName;
        if (ResolvedValue title = entry(raw_, node, "T"); title && title->is(PdfValue::Type::String)) {
            const std::string part = textOf(title);
            // A parent named "A" and a /T of "B" give "A.B". With an empty parent the name is just
            // "B", and a level without /T keeps the parent's name.
            name = name.empty() ? part : name + "." + part;
        }
        std::string type = nameOf(entry(raw_, node, "FT"));
        if (type.empty()) type = parentType;
        // A /V key on this node decides by itself (true only when it resolves). Only without the
        // key is the parent's answer kept.
        const bool value = node->value.get("V") != nullptr ? static_cast<bool>(entry(raw_, node, "V")) : parentValue;

        // Kids with a /T are fields of their own; the others are this
        // field's widget annotations.
        std::vector<Object> childFields;
        std::vector<Object> widgets;
        if (isWidget(raw_, node)) widgets.push_back(node);
        if (ResolvedValue kids = entry(raw_, node, "Kids"); kids && kids->is(PdfValue::Type::Array)) {
            for (const PdfValue& item : kids->items()) {
                Object kid = dictionaryObject(raw_, kids.holder, &item);
                // A kid naming the node itself is skipped here; longer loops are caught by
                // visited_.
                if (!kid || kid->number == node->number) continue;
                // A kid with a /T is a child field even if it has a /Rect. A kid with neither a /T
                // nor widget traits also becomes a child field, and keeps this node's name.
                if (kid->value.get("T") == nullptr && isWidget(raw_, kid)) {
                    widgets.push_back(kid);
                } else {
                    childFields.push_back(kid);
                }
            }
        }
        // A node is emitted when it has no child fields or has widgets of its own; a node with
        // both emits itself and then its children.
        if (childFields.empty() || !widgets.empty()) {
            FormField field;
            field.name = name;
            field.type = type;
            field.field = node->number;
            field.hasValue = value;
            field.hasLock = static_cast<bool>(entry(raw_, node, "Lock"));
            field.hasSeedValues = static_cast<bool>(entry(raw_, node, "SV"));
            if (!widgets.empty()) {
                // Only the first widget is kept, so any further widgets of the field get no page.
                field.widget = widgets.front()->number;
                field.rect = rectOf(raw_, widgets.front());
            }
            out_.push_back(std::move(field));
        }
        // Recursion is bounded by maxDepth, which the check at the top enforces.
        for (const Object& child : childFields) visit(child, name, type, value, depth + 1);
    }

private:
    const rawPdf& raw_;
    std::vector<FormField>& out_;
    std::set<int> visited_;
};

}  // namespace

std::vector<int> pageObjects(const rawPdf& raw, std::size_t limit) {
    std::vector<int> pages;
    Object catalog = raw.object(raw.rootNum);
    if (!catalog) return pages;
    Object root = dictionaryObject(raw, catalog, catalog->value.get("Pages"));
    if (!root) return pages;
    // The root starts out visited, so a kid pointing back at it is skipped.
    std::set<int> visited{root->number};
    // The nodes on the way down, each with the index of its next kid.
    std::vector<std::pair<Object, std::size_t>> path{{root, 0}};
    while (!path.empty() && pages.size() < limit) {
        auto& [node, next] = path.back();
        ResolvedValue kids = entry(raw, node, "Kids");
        // A node whose kids are used up, or that has no readable /Kids array, is popped.
        if (!kids || !kids->is(PdfValue::Type::Array) || next >= kids->items().size()) {
            path.pop_back();
            continue;
        }
        // next is advanced here, before emplace_back may move the vector's elements, so a skipped
        // kid is never retried.
        Object kid = dictionaryObject(raw, kids.holder, &kids->items()[next++]);
        if (!kid || !visited.insert(kid->number).second) continue;
        // Any kid without /Kids is taken as a page, whatever its /Type.
        if (kid->value.get("Kids") == nullptr) {
            pages.push_back(kid->number);
        } else if (path.size() < maxPageTreeDepth) {
            path.emplace_back(kid, 0);
        }
    }
    return pages;
}

std::optional<int> pageIndexOf(const rawPdf& raw, int page) {
    // Up the tree: the pages of the kids before this node at every level.
    long long before = 0;
    std::set<int> visited{page};
    Object node = raw.object(page);
    while (node) {
        Object parent = dictionaryObject(raw, node, node->value.get("Parent"));
        if (!parent) break;
        // A loop or a climb deeper than the cap gives none, so the page walk decides instead.
        if (!visited.insert(parent->number).second || visited.size() > maxPageTreeDepth) return std::nullopt;
        ResolvedValue kids = entry(raw, parent, "Kids");
        if (!kids || !kids->is(PdfValue::Type::Array)) return std::nullopt;
        bool found = false;
        for (const PdfValue& item : kids->items()) {
            Object kid = dictionaryObject(raw, kids.holder, &item);
            if (!kid) return std::nullopt;  // a tree we cannot count: the walk decides
            if (kid->number == node->number) {
                found = true;
                break;
            }
            if (kid->value.get("Kids") == nullptr) {
                ++before;
            } else {
                auto count = raw.integerOf(kid, kid->value.get("Count"));
                // An intermediate node's pages are taken from its /Count; a missing or negative
                // count makes the tree uncountable.
                if (!count || *count < 0) return std::nullopt;
                before += *count;
            }
        }
        // A parent that does not list the node gives none.
        if (!found) return std::nullopt;
        node = parent;
    }
    // The top must be the catalog's page tree.
    Object catalog = raw.object(raw.rootNum);
    Object root = catalog ? dictionaryObject(raw, catalog, catalog->value.get("Pages")) : nullptr;
    // The limit check keeps the +1 from overflowing int.
    if (!node || !root || node->number != root->number || before >= std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(before) + 1;
}

int inheritedRotation(const rawPdf& raw, int page) {
    ResolvedValue rotate = inherited(raw, page, "Rotate");
    auto degrees = rotate && rotate->is(PdfValue::Type::Integer) ? rotate->integer() : std::nullopt;
    // Only integers that are multiples of 90 count; anything else gives 0.
    if (!degrees || *degrees % 90 != 0) return 0;
    // The value is brought into 0..359: -90 gives 270 and 450 gives 90.
    return static_cast<int>(((*degrees % 360) + 360) % 360);
}

std::array<double, 4> visibleBox(const rawPdf& raw, int page) {
    const auto media = boxOf(raw, inherited(raw, page, "MediaBox"));
    if (!media) return {};
    const auto crop = boxOf(raw, inherited(raw, page, "CropBox"));
    if (!crop) return *media;
    const std::array<double, 4> both{std::max((*crop)[0], (*media)[0]), std::max((*crop)[1], (*media)[1]),
                                     std::min((*crop)[2], (*media)[2]), std::min((*crop)[3], (*media)[3])};
    // The crop box is intersected with the media box: crop [0 0 700 900] within media [0 0 612
    // 792] gives [0 0 612 792]. An empty intersection falls back to the media box.
    return both[0] < both[2] && both[1] < both[3] ? both : *media;
}

FormFields FormFieldReader::fieldsOnly() const {
    FormFields result;
    Object catalog = raw_.object(raw_.rootNum);
    if (!catalog) {
        // A missing /AcroForm or /Fields still leaves status 0, just with no fields.
        result.status = -3;
        return result;
    }
    ResolvedValue form = entry(raw_, catalog, "AcroForm");
    if (!form || !form->is(PdfValue::Type::Dictionary)) return result;
    ResolvedValue fields = raw_.lookup(form.holder, *form, "Fields");
    if (!fields || !fields->is(PdfValue::Type::Array)) return result;
    FieldWalk walk(raw_, result.fields);
    // Each top-level entry starts with an empty name and type, no value, at depth 0. A
    // non-reference entry gives nullptr, which visit ignores.
    for (const PdfValue& item : fields->items()) walk.visit(dictionaryObject(raw_, fields.holder, &item), "", "", false, 0);
    return result;
}

void FormFieldReader::placeOnPage(FormField& field, int page, int pageObject) const {
    field.page = page;
    field.pageObject = pageObject;
    field.rotation = inheritedRotation(raw_, pageObject);
    field.pageBox = visibleBox(raw_, pageObject);
}

void FormFieldReader::placeAllOnPages(std::vector<FormField>& fields) const {
    // The page of each widget: the page whose /Annots lists it.
    std::unordered_map<int, FormField*> byWidget;
    for (FormField& field : fields) {
        // emplace keeps the first field for a widget, so a second field naming the same widget is
        // never placed.
        if (field.widget != 0) byWidget.emplace(field.widget, &field);
    }
    if (byWidget.empty()) return;
    std::size_t found = 0;
    const std::vector<int> pages = pageObjects(raw_);
    // The scan stops once every widget has a page.
    for (std::size_t index = 0; index < pages.size() && found < byWidget.size(); ++index) {
        for (int annotation : annotationsOf(pages[index])) {
            auto it = byWidget.find(annotation);
            // The first page in order that lists a widget wins; later listings are ignored.
            if (it == byWidget.end() || it->second->page != 0) continue;
            // index + 1 gives the 1-based page number.
            placeOnPage(*it->second, static_cast<int>(index) + 1, pages[index]);
            ++found;
        }
    }
}

FormFields FormFieldReader::read() const {
    FormFields result = fieldsOnly();
    placeAllOnPages(result.fields);
    return result;
}

void FormFieldReader::locate(FormField& field) const {
    if (field.widget == 0) return;
    // The page the widget names, when that page lists it and its place in
    // the page tree can be counted; else the walk through every page.
    Object widget = raw_.object(field.widget);
    Object page = widget ? dictionaryObject(raw_, widget, widget->value.get("P")) : nullptr;
    // /P must name a leaf, and that page must list the widget, before the tree count is trusted.
    if (page && page->value.get("Kids") == nullptr) {
        const std::vector<int> listed = annotationsOf(page->number);
        if (std::find(listed.begin(), listed.end(), field.widget) != listed.end()) {
            if (const std::optional<int> index = pageIndexOf(raw_, page->number)) {
                placeOnPage(field, *index, page->number);
                return;
            }
        }
    }
    // The fallback walks every page through placeAllOnPages on a one-element copy, then copies the
    // result back.
    std::vector<FormField> one{field};
    placeAllOnPages(one);
    field = one.front();
}

std::vector<int> FormFieldReader::annotationsOf(int page) const {
    std::vector<int> numbers;
    Object object = raw_.object(page);
    if (!object) return numbers;
    ResolvedValue annots = entry(raw_, object, "Annots");
    if (!annots || !annots->is(PdfValue::Type::Array)) return numbers;
    for (const PdfValue& item : annots->items()) {
        if (Object annotation = dictionaryObject(raw_, annots.holder, &item)) numbers.push_back(annotation->number);
    }
    return numbers;
}

bool FormFieldReader::lockedByEarlierSignature(const std::vector<FormField>& fields, std::string_view name) const {
    for (const FormField& field : fields) {
        // Only signed signature fields can lock; hasValue may be inherited from an ancestor.
        if (!field.isSignatureField() || !field.hasValue) continue;
        Object object = raw_.object(field.field);
        if (!object) continue;
        // The field's /Lock is checked first, then the signature dictionary's /Reference entries.
        if (ResolvedValue lock = entry(raw_, object, "Lock");
            lock && lock->is(PdfValue::Type::Dictionary) && lockCovers(raw_, lock.holder, *lock, name))
            return true;
        ResolvedValue signature = entry(raw_, object, "V");
        if (!signature || !signature->is(PdfValue::Type::Dictionary)) continue;
        ResolvedValue references = raw_.lookup(signature.holder, *signature, "Reference");
        if (!references || !references->is(PdfValue::Type::Array)) continue;
        for (const PdfValue& item : references->items()) {
            ResolvedValue reference = raw_.resolve(references.holder, &item);
            if (!reference || !reference->is(PdfValue::Type::Dictionary)) continue;
            // Only FieldMDP transforms lock fields; other transform methods are skipped.
            if (nameOf(raw_.lookup(reference.holder, *reference, "TransformMethod")) != "FieldMDP") continue;
            ResolvedValue params = raw_.lookup(reference.holder, *reference, "TransformParams");
            if (params && params->is(PdfValue::Type::Dictionary) && lockCovers(raw_, params.holder, *params, name))
                return true;
        }
    }
    return false;
}

}  // namespace Norvik::veloris
