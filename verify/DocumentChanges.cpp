/*
 * Compares two parsed revisions of one PDF through their cross-reference tables and sorts each
 * difference into a DocumentChange kind: signature, document timestamp, DSS, form fill,
 * annotation, pages, or other. UpdateComparer::run first collects the objects whose entries and
 * contents differ and those that were removed. It then classifies each one by what it is: the
 * catalog, the form and its field list, pages and their /Annots, fields and widgets, annotations,
 * or a member of the DSS or the structure tree. Changed objects that no classifier recognises are
 * charged to the appearance of a changed widget or annotation, to a page's content, or reported by
 * number. Flags set along the way are resolved into changes once all other kinds are known, and
 * the list is then merged to one entry per kind and field.
 */
#include "verify/DocumentChanges.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "pdf/document/FormFields.h"
#include "verify/PageContentBounds.h"

namespace Norvik::veloris::verify {

namespace {

using Object = std::shared_ptr<const IndirectObject>;

// Walks of parent chains and appearance trees stop here: real documents
// stay far below, crafted ones must not make them endless.
constexpr int kDeepestWalk = 32;
// Caps how many objects a single reachable walk collects.
constexpr std::size_t kMostWalked = 100000;
// Stream data is compared in reads of 1 MiB, so a large stream is never held whole in memory.
constexpr std::size_t kComparePiece = 1024 * 1024;

// Links back up to parents and pages, and actions: a walk down a tree does
// not follow them.
const std::set<std::string_view> kUpward{"Parent", "P", "Dest", "A"};
// The structure tree links to the content it tags (pages, annotations,
// streams); those are not structure.
const std::set<std::string_view> kStructureLinks{"Parent", "P", "Dest", "A", "Pg", "Obj", "Stm", "StmOwn"};

// Entries of kind 'n' (in the file) and 'c' (inside an object stream) are the ones in use.
bool inUse(const xrefEntry& entry) { return entry.kind == 'n' || entry.kind == 'c'; }

// A number past a table's end gives a default entry, so both tables can be walked up to the length
// of the longer one.
xrefEntry entryOf(const rawPdf& pdf, int number) {
    const std::vector<xrefEntry>& table = pdf.table();
    return static_cast<std::size_t>(number) < table.size() ? table[static_cast<std::size_t>(number)] : xrefEntry{};
}

// The same kind, offset and generation means the object was not rewritten, so run skips it without
// parsing it.
bool sameEntry(const xrefEntry& a, const xrefEntry& b) {
    return a.kind == b.kind && a.offset == b.offset && a.generation == b.generation;
}

bool isNull(const PdfValue* value) { return value == nullptr || value->is(PdfValue::Type::Null); }

// Values compared as a reader sees them: numbers by value, references by
// the object they name (not followed), a null entry like a missing one.
bool sameValue(const PdfValue& a, const PdfValue& b, int depth = 0) {
    // Past maxNesting two values count as different, so crafted nesting produces a reported change
    // instead of endless recursion.
    if (depth > PdfValue::maxNesting) return false;
    // Two integers compare as integers; an integer and a real compare by number, so 1 and 1.0
    // count as the same.
    if (a.is(PdfValue::Type::Integer) && b.is(PdfValue::Type::Integer)) return a.integer() == b.integer();
    if (a.isNumber() && b.isNumber()) return a.number() == b.number();
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case PdfValue::Type::Null: return true;
        case PdfValue::Type::Boolean: return a.boolean() == b.boolean();
        case PdfValue::Type::Name:
        case PdfValue::Type::Keyword: return a.name() == b.name();
        case PdfValue::Type::String: return a.string() == b.string();
        case PdfValue::Type::Reference:
            return a.reference()->number == b.reference()->number &&
                   a.reference()->generation == b.reference()->generation;
        case PdfValue::Type::Array:
            return a.items().size() == b.items().size() &&
                   std::ranges::equal(a.items(), b.items(),
                                      [depth](const PdfValue& x, const PdfValue& y) { return sameValue(x, y, depth + 1); });
        case PdfValue::Type::Dictionary: {
            // Each key of a must match in b, with a null value and a missing key treated alike;
            // the all_of that follows rejects any non-null key of b that a lacks.
            for (const std::string& key : a.keys()) {
                const PdfValue* other = b.get(key);
                if (isNull(a.get(key)) != isNull(other)) return false;
                if (!isNull(other) && !sameValue(*a.get(key), *other, depth + 1)) return false;
            }
            return std::ranges::all_of(b.keys(), [&](const std::string& key) { return !isNull(b.get(key)) ? a.get(key) != nullptr : true; });
        }
        default: return false;
    }
}

// The keys whose values differ between two dictionaries (either may be absent).
std::vector<std::string> differingKeys(const PdfValue* before, const PdfValue* after) {
    // A missing side is compared as a null value.
    static const PdfValue empty = PdfValue::null();
    const PdfValue& a = before != nullptr ? *before : empty;
    const PdfValue& b = after != nullptr ? *after : empty;
    // The union of both sides' keys; std::set keeps the result in key order and lists each key
    // once.
    std::set<std::string> keys(a.keys().begin(), a.keys().end());
    keys.insert(b.keys().begin(), b.keys().end());
    std::vector<std::string> out;
    for (const std::string& key : keys) {
        const PdfValue* x = a.get(key);
        const PdfValue* y = b.get(key);
        // A key that is null or absent on both sides is no difference.
        if (isNull(x) && isNull(y)) continue;
        if (isNull(x) != isNull(y) || !sameValue(*x, *y)) out.push_back(key);
    }
    return out;
}

// The value is looked up through holder, so a reference is followed; anything that is not a name
// gives an empty string.
std::string nameAt(const rawPdf& pdf, const Object& holder, const PdfValue& dictionary, std::string_view key) {
    if (!dictionary.is(PdfValue::Type::Dictionary)) return {};
    const ResolvedValue value = pdf.lookup(holder, dictionary, key);
    return value && value->is(PdfValue::Type::Name) ? std::string(*value->name()) : std::string();
}

// Cross-reference streams and object streams are rewritten by incremental updates, so run leaves
// them out of the comparison.
bool isContainer(const rawPdf& pdf, const Object& object) {
    if (!object->stream) return false;
    const std::string type = nameAt(pdf, object, object->value, "Type");
    return type == "XRef" || type == "ObjStm";
}

// A dictionary is recognised by its /Type, or, when the type is neither of these, by having
// /ByteRange, /Contents and /Filter together.
bool isSignatureDictionary(const rawPdf& pdf, const Object& holder, const PdfValue& value) {
    if (!value.is(PdfValue::Type::Dictionary)) return false;
    const std::string type = nameAt(pdf, holder, value, "Type");
    if (type == "Sig" || type == "DocTimeStamp") return true;
    return value.get("ByteRange") != nullptr && value.get("Contents") != nullptr && value.get("Filter") != nullptr;
}

bool isWidget(const rawPdf& pdf, const Object& holder, const PdfValue& value) {
    return nameAt(pdf, holder, value, "Subtype") == "Widget";
}

// Counts as a field when it has /FT, or a /T without /Rect, or a /T together with /Subtype.
bool isField(const PdfValue& value) {
    return value.is(PdfValue::Type::Dictionary) &&
           (value.get("FT") != nullptr || (value.get("T") != nullptr && value.get("Rect") == nullptr) ||
            (value.get("T") != nullptr && value.get("Subtype") != nullptr));
}

// Needs a /Rect and a non-empty /Subtype, and must not be a Widget; widgets are handled as fields.
bool isAnnotation(const rawPdf& pdf, const Object& holder, const PdfValue& value) {
    return value.is(PdfValue::Type::Dictionary) && value.get("Rect") != nullptr &&
           !nameAt(pdf, holder, value, "Subtype").empty() && !isWidget(pdf, holder, value);
}

// The field a field or widget dictionary belongs to: its full name (the /T
// of every level joined by "."), whether it is a signature field (/FT is
// inherited, 12.7.3.1) and what its signature value is.
struct FieldIdentity {
    std::string name;
    bool signature = false;
    bool documentTimestamp = false;
};

// Climbs /Parent up to kDeepestWalk levels and puts each /T in front, so a widget with /T "b"
// under a parent with /T "a" gives "a.b". The first /FT found going up decides whether it is a
// signature field, and the /V on that same level decides whether it is a document timestamp.
FieldIdentity identify(const rawPdf& pdf, Object holder, const PdfValue* value) {
    FieldIdentity out;
    bool typeFound = false;
    for (int depth = 0; depth < kDeepestWalk && value != nullptr && value->is(PdfValue::Type::Dictionary); ++depth) {
        if (const ResolvedValue title = pdf.lookup(holder, *value, "T"); title && title->is(PdfValue::Type::String)) {
            const std::string part(*title->string());
            out.name = out.name.empty() ? part : part + "." + out.name;
        }
        if (!typeFound && value->get("FT") != nullptr) {
            typeFound = true;
            out.signature = nameAt(pdf, holder, *value, "FT") == "Sig";
            if (const ResolvedValue signed_ = pdf.lookup(holder, *value, "V"); signed_ && signed_->is(PdfValue::Type::Dictionary))
                out.documentTimestamp = nameAt(pdf, signed_.holder, *signed_, "Type") == "DocTimeStamp";
        }
        const ResolvedValue parent = pdf.lookup(holder, *value, "Parent");
        // The climb ends at a missing parent or one that is not a dictionary.
        if (!parent || !parent->is(PdfValue::Type::Dictionary)) break;
        holder = parent.holder;
        value = parent.value;
    }
    return out;
}

ChangeKind signingKind(const FieldIdentity& field) {
    return field.documentTimestamp ? ChangeKind::DocumentTimestamp : ChangeKind::Signature;
}

// The object numbers an array names directly.
std::vector<int> referencesIn(const PdfValue* array) {
    std::vector<int> out;
    if (array == nullptr || !array->is(PdfValue::Type::Array)) return out;
    for (const PdfValue& item : array->items())
        if (const std::optional<lex::Reference> reference = item.reference()) out.push_back(reference->number);
    return out;
}

// One comparison of two revisions. changes_ collects raw entries while run classifies objects; the
// bool fields hold changes whose kind is decided only at the end of run; run moves changes_ into
// its result.
class UpdateComparer {
public:
    UpdateComparer(const rawPdf& before, const rawPdf& after) : before_(before), after_(after) {}

    std::vector<DocumentChange> run();

private:
    // The kind and field name that a changed appearance stream is charged to.
    struct Claim {
        ChangeKind kind = ChangeKind::Other;
        std::string field;
    };

    void add(ChangeKind kind, std::string field, std::string description, std::string warning = {}) {
        changes_.push_back({kind, std::move(field), std::move(description), std::move(warning)});
    }
    bool sameObject(const Object& a, const Object& b) const;
    bool sameStreamData(const IndirectObject& a, const IndirectObject& b) const;
    std::set<int> reachable(const rawPdf& pdf, const Object& holder, const PdfValue* value,
                            const std::set<std::string_view>& skipped = kUpward) const;
    std::set<int> storeObjects(const rawPdf& pdf) const;
    std::set<int> structureObjects(const rawPdf& pdf) const;

    void compareCatalogs();
    void compareForms(const ResolvedValue& before, const ResolvedValue& after);
    void compareFieldLists(const PdfValue* before, const PdfValue* after);
    void compareAnnotationLists(const ResolvedValue& before, const ResolvedValue& after, int page);
    void comparePages(const Object& before, const Object& after);
    void comparePageLists();
    void compareFields(int number, const Object& before, const Object& after);
    bool classify(int number, const Object& before, const Object& after);
    void classifyRemoved(int number, const Object& before);
    void addedAnnotation(int number, int page);
    std::string coverWarning(const Object& annotation, int page, const std::string& verb) const;

    const rawPdf& before_;
    const rawPdf& after_;
    std::vector<DocumentChange> changes_;
    std::set<int> storeObjects_;
    std::set<int> structureObjects_;
    // Filled lazily by coverWarning, so each page's drawn boxes are computed only once per
    // comparison.
    mutable std::map<int, std::vector<Box>> drawnBefore_;  // what each page drew before the update
    // Widgets, fields and annotations whose /AP trees claim changed streams, each with the claim
    // to use.
    std::vector<std::pair<int, Claim>> appearanceRoots_;
    bool structure_ = false;       // the structure tree changed
    bool pageTree_ = false;        // a node of the page tree (or the catalog's /Pages) changed
    bool formResources_ = false;   // /DR, /DA or /NeedAppearances of the form changed
    bool sigFlags_ = false;        // /SigFlags of the form changed
    bool extensions_ = false;      // the catalog's /Extensions changed
    // Object 0 is never compared, because run's loop starts at 1, so the value 0 matches no
    // object.
    int formObject_ = 0;           // the form dictionary's object in `after`, 0 when direct
    int fieldListObject_ = 0;      // its /Fields array's object, 0 when direct
};

// A stream without a known /Length on either side, lengths that differ, or a failed read all count
// as different. Each side is read from its own stream's data offset, so the raw encoded bytes are
// compared.
bool UpdateComparer::sameStreamData(const IndirectObject& a, const IndirectObject& b) const {
    if (!a.stream || !b.stream || !a.stream->length || !b.stream->length) return false;
    const std::uint64_t length = *a.stream->length;
    if (length != *b.stream->length) return false;
    // A stream of 2.5 MiB, for example, is read as 1 MiB, 1 MiB and 0.5 MiB.
    for (std::uint64_t done = 0; done < length; done += kComparePiece) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kComparePiece, length - done));
        const std::optional<std::string> x = before_.source().read(a.stream->dataOffset + done, want);
        const std::optional<std::string> y = after_.source().read(b.stream->dataOffset + done, want);
        if (!x || !y || *x != *y) return false;
    }
    return true;
}

// Compares the dictionary first, then whether both are streams, and only then the stream bytes.
bool UpdateComparer::sameObject(const Object& a, const Object& b) const {
    if (!sameValue(a->value, b->value)) return false;
    if (a->stream.has_value() != b->stream.has_value()) return false;
    return !a->stream || sameStreamData(*a, *b);
}

// Every object reachable from a value, without following the links back
// up to parents and pages.
std::set<int> UpdateComparer::reachable(const rawPdf& pdf, const Object& holder, const PdfValue* value,
                                        const std::set<std::string_view>& skipped) const {
    // An iterative depth-first walk with an explicit stack. seen holds object numbers, so each
    // object is expanded once, cycles end, and the walk stops after kMostWalked objects. The start
    // value is counted only when it is itself a reference.
    std::set<int> seen;
    std::vector<std::pair<const PdfValue*, int>> pending{{value, 0}};
    // Pending entries point into objects' values; keeping the shared pointers here keeps those
    // values alive until the walk ends.
    std::vector<Object> keep{holder};  // the holders of the values pending
    while (!pending.empty() && seen.size() < kMostWalked) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (current == nullptr || depth > PdfValue::maxNesting) continue;
        if (const std::optional<lex::Reference> reference = current->reference()) {
            // A reference that was already seen is not expanded again.
            if (!seen.insert(reference->number).second) continue;
            Object object = pdf.object(reference->number);
            if (!object) continue;
            pending.emplace_back(&object->value, depth + 1);
            keep.push_back(std::move(object));
        } else if (current->is(PdfValue::Type::Array)) {
            for (const PdfValue& item : current->items()) pending.emplace_back(&item, depth + 1);
        } else if (current->is(PdfValue::Type::Dictionary)) {
            for (const std::string& key : current->keys())
                if (!skipped.contains(key)) pending.emplace_back(current->get(key), depth + 1);
        }
    }
    return seen;
}

// The /DSS and everything it holds.
std::set<int> UpdateComparer::storeObjects(const rawPdf& pdf) const {
    // When /DSS is a reference its own object is included; when it is written directly, only the
    // objects it references are.
    const Object catalog = pdf.object(pdf.rootNum);
    if (!catalog || !catalog->value.is(PdfValue::Type::Dictionary)) return {};
    const PdfValue* store = catalog->value.get("DSS");
    if (store == nullptr) return {};
    std::set<int> objects = reachable(pdf, catalog, store);
    return objects;
}

// The structure tree (ISO 32000-1, 14.7) and everything it holds.
std::set<int> UpdateComparer::structureObjects(const rawPdf& pdf) const {
    const Object catalog = pdf.object(pdf.rootNum);
    if (!catalog || !catalog->value.is(PdfValue::Type::Dictionary)) return {};
    const PdfValue* root = catalog->value.get("StructTreeRoot");
    if (root == nullptr) return {};
    // kStructureLinks also stops at /Pg, /Obj, /Stm and /StmOwn, so the pages, annotations and
    // streams that tags point to are not counted as structure.
    return reachable(pdf, catalog, root, kStructureLinks);
}

// Only keys that differ are looked at: /AcroForm goes to compareForms, /DSS is a Dss change,
// /Extensions, the structure keys and /Pages set flags that run resolves at its end, and every
// other key is an Other change of its own.
void UpdateComparer::compareCatalogs() {
    const Object before = before_.object(before_.rootNum);
    const Object after = after_.object(after_.rootNum);
    // A new catalog that cannot be read is reported once, and nothing else of it is compared.
    if (!after || !after->value.is(PdfValue::Type::Dictionary)) {
        add(ChangeKind::Other, {}, "the catalog cannot be read");
        return;
    }
    // A missing old catalog makes every non-null key of the new one differ.
    const PdfValue* old = before ? &before->value : nullptr;
    for (const std::string& key : differingKeys(old, &after->value)) {
        if (key == "AcroForm") {
            compareForms(before ? before_.lookup(before, before->value, key) : ResolvedValue{},
                         after_.lookup(after, after->value, key));
        } else if (key == "DSS") {
            add(ChangeKind::Dss, {}, "validation data (/DSS) added");
        } else if (key == "Extensions") {
            extensions_ = true;
        } else if (key == "StructTreeRoot" || key == "MarkInfo") {
            structure_ = true;
        } else if (key == "Pages") {
            pageTree_ = true;
        } else {
            add(ChangeKind::Other, {}, "the catalog's /" + key + " changed");
        }
    }
}

// The interactive form (12.7.2): fields added to it, its signature flags,
// its default resources.
void UpdateComparer::compareForms(const ResolvedValue& before, const ResolvedValue& after) {
    // A form that is absent or not a dictionary on one side counts as missing, so adding a form
    // reports each of its keys.
    const PdfValue* old = before && before->is(PdfValue::Type::Dictionary) ? before.value : nullptr;
    const PdfValue* now = after && after->is(PdfValue::Type::Dictionary) ? after.value : nullptr;
    for (const std::string& key : differingKeys(old, now)) {
        if (key == "Fields") {
            const ResolvedValue oldFields = old ? before_.lookup(before.holder, *old, key) : ResolvedValue{};
            const ResolvedValue newFields = now ? after_.lookup(after.holder, *now, key) : ResolvedValue{};
            compareFieldLists(oldFields.value, newFields.value);
        } else if (key == "SigFlags") {
            sigFlags_ = true;
        } else if (key == "DR" || key == "DA" || key == "NeedAppearances") {
            formResources_ = true;
        } else {
            add(ChangeKind::Other, {}, "the form's /" + key + " changed");
        }
    }
}

// Matches top-level entries by object number only; fields written directly into the array are not
// seen. Added fields are named from the new revision, removed ones from the old.
void UpdateComparer::compareFieldLists(const PdfValue* before, const PdfValue* after) {
    const std::vector<int> old = referencesIn(before);
    const std::vector<int> now = referencesIn(after);
    for (int number : now) {
        if (std::ranges::find(old, number) != old.end()) continue;
        const Object field = after_.object(number);
        if (!field || !field->value.is(PdfValue::Type::Dictionary)) {
            add(ChangeKind::Other, {}, "a form field that cannot be read was added");
            continue;
        }
        const FieldIdentity identity = identify(after_, field, &field->value);
        if (identity.signature)
            add(signingKind(identity), identity.name, "signature field \"" + identity.name + "\" added");
        else
            add(ChangeKind::Other, {}, "form field \"" + identity.name + "\" added");
    }
    for (int number : old) {
        if (std::ranges::find(now, number) != now.end()) continue;
        const Object field = before_.object(number);
        // A removed field that cannot be read is still reported, with an empty name.
        const FieldIdentity identity = field ? identify(before_, field, &field->value) : FieldIdentity{};
        add(ChangeKind::Other, {}, "form field \"" + identity.name + "\" removed");
    }
}

// Whether an annotation draws over what the page showed before: visible
// (not hidden, not a link, a pop-up or a note's icon), with an area that
// meets something the page's content painted (verify/PageContentBounds.h).
std::string UpdateComparer::coverWarning(const Object& annotation, int page, const std::string& verb) const {
    // Returns the warning text, or an empty string when the annotation is of an excluded kind,
    // hidden, has no readable page or /Rect, or meets nothing the page drew.
    const PdfValue& value = annotation->value;
    const std::string subtype = nameAt(after_, annotation, value, "Subtype");
    if (subtype == "Link" || subtype == "Popup" || subtype == "Text" || subtype == "Widget") return {};
    // Hidden (bit 2) and NoView (bit 6), ISO 32000-1 12.5.3.
    if (const std::optional<long long> flags = after_.integerOf(annotation, value.get("F")); flags && (*flags & 34) != 0)
        return {};
    // A page of 0 means the caller did not know it; the annotation's /P reference then names the
    // page.
    if (page == 0 && value.get("P") != nullptr && value.get("P")->reference()) page = value.get("P")->reference()->number;
    // The page is read from the old revision, since what it drew before is what could be covered;
    // a page new in this update gives no warning.
    const Object before = page != 0 ? before_.object(page) : nullptr;
    if (!before || !before->value.is(PdfValue::Type::Dictionary)) return {};
    const ResolvedValue rect = after_.lookup(annotation, value, "Rect");
    // A /Rect that is not an array of exactly four numbers gives no warning.
    if (!rect || !rect->is(PdfValue::Type::Array) || rect->items().size() != 4) return {};
    std::array<double, 4> corners{};
    for (std::size_t i = 0; i < 4; ++i) {
        const ResolvedValue number = after_.resolve(rect.holder, &rect->items()[i]);
        if (!number || !number->isNumber()) return {};
        corners[i] = *number->number();
    }
    // The corners may come in any order: [100 200 50 20] becomes left 50, bottom 20, right 100,
    // top 200.
    const double left = std::min(corners[0], corners[2]), right = std::max(corners[0], corners[2]);
    const double bottom = std::min(corners[1], corners[3]), top = std::max(corners[1], corners[3]);
    auto drawn = drawnBefore_.find(page);
    if (drawn == drawnBefore_.end()) drawn = drawnBefore_.emplace(page, drawnBoxes(before_, page)).first;
    const Box area{left, bottom, right, top};
    if (std::ranges::none_of(drawn->second, [&](const Box& box) { return overlaps(box, area); })) return {};
    // The page number in the message comes from the new revision's page order; without one the
    // text says "a page".
    const std::optional<int> index = pageIndexOf(after_, page);
    return "annotation /" + subtype + " " + verb + " over the content of " +
           (index ? "page " + std::to_string(*index) : "a page");
}

// Widgets and fields are reported as fields (signature or other), real annotations as Annotation
// with a possible cover warning, and anything else in /Annots as Other.
void UpdateComparer::addedAnnotation(int number, int page) {
    const Object annotation = after_.object(number);
    if (!annotation || !annotation->value.is(PdfValue::Type::Dictionary)) {
        add(ChangeKind::Other, {}, "an annotation that cannot be read was added");
        return;
    }
    if (isWidget(after_, annotation, annotation->value) || isField(annotation->value)) {
        const FieldIdentity identity = identify(after_, annotation, &annotation->value);
        if (identity.signature)
            add(signingKind(identity), identity.name, "signature widget of \"" + identity.name + "\" added");
        else
            add(ChangeKind::Other, {}, "widget of form field \"" + identity.name + "\" added");
        return;
    }
    if (isAnnotation(after_, annotation, annotation->value)) {
        add(ChangeKind::Annotation, {}, "annotation /" + nameAt(after_, annotation, annotation->value, "Subtype") + " added",
            coverWarning(annotation, page, "added"));
        // Recorded so that changed objects inside its appearance are later charged to this
        // annotation.
        appearanceRoots_.push_back({number, {ChangeKind::Annotation, {}}});
        return;
    }
    add(ChangeKind::Other, {}, "object " + std::to_string(number) + " added to a page's annotations");
}

// A page's /Annots (12.5.2): what was added and what removed.
void UpdateComparer::compareAnnotationLists(const ResolvedValue& before, const ResolvedValue& after, int page) {
    const std::vector<int> old = referencesIn(before.value);
    const std::vector<int> now = referencesIn(after.value);
    // Annotations written directly into the array cannot be matched by number, so any such entry
    // on either side gives one general change.
    const auto directCount = [](const ResolvedValue& list) {
        return list && list->is(PdfValue::Type::Array)
                   ? std::ranges::count_if(list->items(), [](const PdfValue& item) { return !item.reference(); })
                   : 0;
    };
    if (directCount(before) != 0 || directCount(after) != 0)
        add(ChangeKind::Annotation, {}, "annotations written into a page changed");
    for (int number : now)
        if (std::ranges::find(old, number) == old.end()) addedAnnotation(number, page);
    for (int number : old) {
        if (std::ranges::find(now, number) != now.end()) continue;
        const Object annotation = before_.object(number);
        if (annotation && isAnnotation(before_, annotation, annotation->value))
            add(ChangeKind::Annotation, {}, "annotation removed");
        else
            add(ChangeKind::Other, {}, "a widget or object " + std::to_string(number) + " removed from a page");
    }
}

// For each differing key: /Annots is compared entry by entry, with the page's number passed on for
// cover checks; /StructParents and /Tabs only set the structure flag; every other key is an Other
// change.
void UpdateComparer::comparePages(const Object& before, const Object& after) {
    for (const std::string& key : differingKeys(&before->value, &after->value)) {
        if (key == "Annots")
            compareAnnotationLists(before_.lookup(before, before->value, key), after_.lookup(after, after->value, key),
                                   after->number);
        else if (key == "StructParents" || key == "Tabs")
            structure_ = true;
        else if (key == "Contents")
            add(ChangeKind::Other, {}, "a page's content was replaced");
        else
            add(ChangeKind::Other, {}, "a page's /" + key + " changed");
    }
}

// The pages in order, before and after: pages added or removed are their
// own kind of change; the same pages in another order, or a page tree
// changed otherwise, another.
void UpdateComparer::comparePageLists() {
    const std::vector<int> old = pageObjects(before_);
    const std::vector<int> now = pageObjects(after_);
    // Counts the entries of from that are missing from in; with old [4, 7, 9] and now [4, 9, 12],
    // one page is added and one removed.
    const auto count = [](const std::vector<int>& from, const std::vector<int>& in) {
        const std::set<int> present(in.begin(), in.end());
        return std::ranges::count_if(from, [&](int page) { return !present.contains(page); });
    };
    const auto added = count(now, old);
    const auto removed = count(old, now);
    const auto pages = [](long count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); };
    if (added > 0) add(ChangeKind::Pages, {}, pages(added) + " added");
    if (removed > 0) add(ChangeKind::Pages, {}, pages(removed) + " removed");
    // With the same pages, an identical order means only the tree's nodes changed; otherwise the
    // pages were reordered.
    if (added == 0 && removed == 0)
        add(ChangeKind::Other, {}, old == now ? "the page tree changed" : "the pages were put in another order");
}

// A field (or its widget) filled or signed: its value and appearance may
// change; anything else about it is another change.
void UpdateComparer::compareFields(int number, const Object& before, const Object& after) {
    // The field is named and typed from the new revision.
    const FieldIdentity identity = identify(after_, after, &after->value);
    const std::vector<std::string> keys = differingKeys(&before->value, &after->value);
    // A signature field counts as signed only when its /V changed in this update; then each
    // signing key joins the signature, while without a /V change every differing key is Other.
    const bool signedNow = identity.signature && std::ranges::find(keys, "V") != keys.end();
    const std::string quoted = "\"" + identity.name + "\"";
    for (const std::string& key : keys) {
        if (identity.signature) {
            // Signing a prepared field sets its value, its appearance and
            // the widget's flags and page.
            static const std::set<std::string> kSigning{"V", "AP", "AS", "F", "P", "DA", "MK"};
            if (signedNow && kSigning.contains(key))
                add(signingKind(identity), identity.name, "signature field " + quoted + " signed");
            else
                add(ChangeKind::Other, {}, "signature field " + quoted + ": /" + key + " changed");
        } else {
            // For other fields only these value and appearance keys count as filling in.
            static const std::set<std::string> kFilling{"V", "AS", "AP", "RV", "I"};
            if (kFilling.contains(key))
                add(ChangeKind::FormFill, identity.name, "form field " + quoted + " filled");
            else
                add(ChangeKind::Other, {}, "form field " + quoted + ": /" + key + " changed");
        }
    }
    // The field is recorded as an appearance root even when only Other keys changed, so its
    // appearance streams are charged to its signing or filling.
    appearanceRoots_.push_back(
        {number, {identity.signature ? signingKind(identity) : ChangeKind::FormFill, identity.name}});
}

// False when the object is none of the kinds judged by what they are.
bool UpdateComparer::classify(int number, const Object& before, const Object& after) {
    // Returns false only for objects it does not recognise; run explains those afterwards.
    const PdfValue& value = after->value;
    if (value.is(PdfValue::Type::Dictionary)) {
        // A rewritten signature dictionary is always Other, and it is tested before /Type so that
        // it is never taken for a field.
        if (isSignatureDictionary(after_, after, value)) {
            add(ChangeKind::Other, {}, "the signature dictionary of object " + std::to_string(number) + " was rewritten");
            return true;
        }
        const std::string type = nameAt(after_, after, value, "Type");
        if (type == "Page") {
            comparePages(before, after);
        } else if (type == "Pages") {
            pageTree_ = true;
        } else if (number == formObject_) {
            compareForms({before, &before->value}, {after, &after->value});
        } else if (isField(value) || isWidget(after_, after, value)) {
            compareFields(number, before, after);
        } else if (isAnnotation(after_, after, value)) {
            const std::vector<std::string> keys = differingKeys(&before->value, &value);
            // Only changes to position, appearance, flags or state can newly cover content, so
            // only they get a cover check; page 0 makes coverWarning take the page from /P.
            const bool drawsElsewhere = std::ranges::any_of(keys, [](const std::string& key) {
                return key == "Rect" || key == "AP" || key == "F" || key == "AS";
            });
            add(ChangeKind::Annotation, {}, "annotation /" + nameAt(after_, after, value, "Subtype") + " changed",
                drawsElsewhere ? coverWarning(after, 0, "moved or redrawn") : std::string());
            appearanceRoots_.push_back({number, {ChangeKind::Annotation, {}}});
        } else {
            return false;
        }
        return true;
    }
    if (value.is(PdfValue::Type::Array)) {
        // The form's /Fields kept as an array object of its own.
        if (number == fieldListObject_) {
            compareFieldLists(&before->value, &after->value);
            return true;
        }
        // An array of annotations: a page's /Annots kept as an object.
        const auto annotationsIn = [](const rawPdf& pdf, const PdfValue& array) {
            return std::ranges::all_of(referencesIn(&array), [&](int item) {
                const Object object = pdf.object(item);
                return object && object->value.is(PdfValue::Type::Dictionary) && object->value.get("Subtype") != nullptr;
            });
        };
        // Taken as an /Annots array when at least one side names objects and every object named on
        // both sides is a dictionary with /Subtype; two empty arrays, for example, are not.
        const bool listsAnnotations = !(referencesIn(&value).empty() && referencesIn(&before->value).empty()) &&
                                      annotationsIn(after_, value) && annotationsIn(before_, before->value);
        if (listsAnnotations) {
            // The page is not known here, so 0 is passed and coverWarning falls back to each
            // annotation's /P.
            compareAnnotationLists({before, &before->value}, {after, &after->value}, 0);
            return true;
        }
    }
    return false;
}

// The order of the checks decides the kind: structure members first, then DSS members, then
// annotations; anything else is reported by number.
void UpdateComparer::classifyRemoved(int number, const Object& before) {
    if (structureObjects_.contains(number)) {
        structure_ = true;
    } else if (storeObjects_.contains(number)) {
        add(ChangeKind::Dss, {}, "validation data (/DSS) removed");
    } else if (isAnnotation(before_, before, before->value)) {
        add(ChangeKind::Annotation, {}, "annotation deleted");
    } else {
        add(ChangeKind::Other, {}, "object " + std::to_string(number) + " deleted");
    }
}

std::vector<DocumentChange> UpdateComparer::run() {
    std::vector<int> modified;
    std::vector<int> removed;
    const std::size_t count = std::max(before_.table().size(), after_.table().size());
    // Object 0 is skipped, and the loop runs to the longer table's length so that objects present
    // in only one revision are seen.
    for (std::size_t i = 1; i < count; ++i) {
        const int number = static_cast<int>(i);
        const xrefEntry old = entryOf(before_, number);
        const xrefEntry now = entryOf(after_, number);
        // Free on both sides, or the same entry on both, means nothing to compare.
        if ((!inUse(old) && !inUse(now)) || sameEntry(old, now)) continue;
        const Object a = inUse(old) ? before_.object(number) : nullptr;
        const Object b = inUse(now) ? after_.object(number) : nullptr;
        // Container streams are skipped whether they exist now or only before.
        if ((b && isContainer(after_, b)) || (!b && a && isContainer(before_, a))) continue;
        if (a && b) {
            if (!sameObject(a, b)) modified.push_back(number);
        } else if (a) {
            removed.push_back(number);
        } else if (!b && inUse(now)) {
            add(ChangeKind::Other, {}, "object " + std::to_string(number) + " cannot be read");
        }
    }
    // When no object changed or was removed and the catalog number is the same, only unreadable
    // objects, if any, are reported.
    if (modified.empty() && removed.empty() && before_.rootNum == after_.rootNum) return std::move(changes_);

    // DSS and structure members are taken from both revisions, so objects that left or joined
    // either tree are recognised.
    storeObjects_ = storeObjects(after_);
    storeObjects_.merge(storeObjects(before_));
    structureObjects_ = structureObjects(after_);
    structureObjects_.merge(structureObjects(before_));
    // The Info dictionaries of both revisions are metadata and are skipped below.
    const std::set<int> metadata{before_.infoNum, after_.infoNum};
    if (const Object catalog = after_.object(after_.rootNum); catalog && catalog->value.is(PdfValue::Type::Dictionary)) {
        // formObject_ is set only when /AcroForm is a reference, and fieldListObject_ only when
        // /Fields is one.
        if (const std::optional<lex::Reference> form = catalog->value.get("AcroForm") ? catalog->value.get("AcroForm")->reference() : std::nullopt)
            formObject_ = form->number;
        if (const ResolvedValue form = after_.lookup(catalog, catalog->value, "AcroForm"); form && form->is(PdfValue::Type::Dictionary))
            if (const PdfValue* fields = form->get("Fields"); fields != nullptr && fields->reference())
                fieldListObject_ = fields->reference()->number;
    }

    // A new root object number also counts as a change of the catalog.
    const bool catalogChanged =
        before_.rootNum != after_.rootNum || std::ranges::find(modified, after_.rootNum) != modified.end();
    if (catalogChanged) compareCatalogs();

    std::vector<std::pair<int, Object>> unexplained;
    for (int number : modified) {
        // The catalogs were handled by compareCatalogs, and metadata is not reported.
        if (number == after_.rootNum || number == before_.rootNum || metadata.contains(number)) continue;
        // DSS membership is checked before structure membership, and both before classify.
        if (storeObjects_.contains(number)) {
            add(ChangeKind::Dss, {}, "validation data (/DSS) changed");
            continue;
        }
        if (structureObjects_.contains(number)) {
            structure_ = true;
            continue;
        }
        const Object before = before_.object(number);
        const Object after = after_.object(number);
        if (!before || !after)
            add(ChangeKind::Other, {}, "object " + std::to_string(number) + " cannot be read");
        else if (!classify(number, before, after))
            unexplained.emplace_back(number, after);
    }
    for (int number : removed) {
        if (metadata.contains(number)) continue;
        // A removed object that cannot be read in the old revision is dropped without a report.
        if (const Object before = before_.object(number)) classifyRemoved(number, before);
    }

    // What a changed widget or annotation draws with belongs to its change.
    std::map<int, Claim> claimed;
    for (const auto& [root, claim] : appearanceRoots_) {
        const Object object = after_.object(root);
        if (!object) continue;
        // emplace keeps the first claim, so a stream shared by two appearances is charged to the
        // root recorded first.
        for (int number : reachable(after_, object, object->value.get("AP"))) claimed.emplace(number, claim);
    }
    // A stream a page draws with, by the page's number.
    std::map<int, int> pageContents;
    // Page contents are gathered only when some object is still unexplained.
    if (!unexplained.empty()) {
        const std::vector<int> pages = pageObjects(after_);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const Object page = after_.object(pages[i]);
            const PdfValue* contents = page ? page->value.get("Contents") : nullptr;
            if (contents == nullptr) continue;
            std::vector<int> streams = referencesIn(contents);
            // A /Contents reference may name a stream or an array of streams, so both the
            // reference itself and the array's items are recorded.
            if (const std::optional<lex::Reference> one = contents->reference()) {
                streams.push_back(one->number);
                if (const Object array = after_.object(one->number); array && array->value.is(PdfValue::Type::Array))
                    for (int number : referencesIn(&array->value)) streams.push_back(number);
            }
            // Pages are numbered from 1; emplace keeps the first page for a stream shared by
            // several pages.
            for (int number : streams) pageContents.emplace(number, static_cast<int>(i) + 1);
        }
    }
    // An appearance claim takes precedence over page content.
    for (const auto& [number, object] : unexplained) {
        if (const auto it = claimed.find(number); it != claimed.end())
            add(it->second.kind, it->second.field, "appearance of " + std::string(nameOf(it->second.kind)) + " changed");
        else if (const auto page = pageContents.find(number); page != pageContents.end())
            add(ChangeKind::Other, {}, "the content of page " + std::to_string(page->second) + " changed");
        else
            add(ChangeKind::Other, {}, "object " + std::to_string(number) + " changed");
    }

    const auto any = [this](ChangeKind kind) {
        return std::ranges::any_of(changes_, [kind](const DocumentChange& change) { return change.kind == kind; });
    };
    // The form's flags and resources change with the field an update adds:
    // they belong to a document timestamp when that is all it adds.
    const ChangeKind field = any(ChangeKind::DocumentTimestamp) && !any(ChangeKind::Signature)
                                 ? ChangeKind::DocumentTimestamp
                                 : ChangeKind::Signature;
    // Whether this update signs at all, with a signature or a document timestamp.
    const bool signing = any(ChangeKind::Signature) || any(ChangeKind::DocumentTimestamp);
    if (sigFlags_) add(field, {}, "the form's signature flags set");
    // Changed form resources count as filling in when nothing was signed.
    if (formResources_)
        add(signing ? field : ChangeKind::FormFill, {}, "the form's default resources changed");
    if (extensions_)
        add(any(ChangeKind::Dss) || any(ChangeKind::DocumentTimestamp) ? ChangeKind::Dss : ChangeKind::Other, {},
            "the catalog's /Extensions changed");
    // However many times the flag was set, the page lists are compared once.
    if (pageTree_) comparePageLists();
    // Tags follow what the update added: an annotation's, a filled field's,
    // a signature's; alone they are as harmless as an annotation.
    if (structure_) {
        // For example, an update that only signs a field and changes tags charges the structure
        // change to the signature; with nothing else found it counts as Annotation.
        const ChangeKind kind = any(ChangeKind::Annotation) ? ChangeKind::Annotation
                                : any(ChangeKind::FormFill) ? ChangeKind::FormFill
                                : signing                   ? field
                                                            : ChangeKind::Annotation;
        add(kind, {}, "the structure tree changed");
    }

    // Each kind and field once, in the order found; the warnings of all.
    std::vector<DocumentChange> out;
    // Merges by kind and field only, keeping the first description: two "form field "a" filled"
    // entries become one, and all Other changes with no field keep only the first one's text.
    // Distinct warnings are joined with "; ".
    for (DocumentChange& change : changes_) {
        const auto known = std::ranges::find_if(out, [&](const DocumentChange& seen) {
            return seen.kind == change.kind && seen.field == change.field;
        });
        if (known == out.end()) {
            out.push_back(std::move(change));
        } else if (!change.warning.empty() && known->warning.find(change.warning) == std::string::npos) {
            known->warning += known->warning.empty() ? change.warning : "; " + change.warning;
        }
    }
    return out;
}

}  // namespace

// Builds a new comparer for each call, so no state carries over between comparisons.
std::vector<DocumentChange> changesBetween(const rawPdf& before, const rawPdf& after) {
    return UpdateComparer(before, after).run();
}

}  // namespace Norvik::veloris::verify
