#include "verify/SignatureFields.h"

#include <algorithm>
#include <set>

#include "pdf/syntax/ByteScan.h"
#include "pdf/syntax/PdfLexer.h"
#include "pdf/syntax/PdfTextString.h"
#include "verify/PdfDate.h"

namespace Norvik::veloris::verify {

namespace {

// Crafted files may nest or loop field trees without end.
constexpr int kDeepestTree = 64;
constexpr std::size_t kMostNodes = 200000;

bool isDictionary(const ResolvedValue& value) { return value && value->is(PdfValue::Type::Dictionary); }

std::string nameIn(const ResolvedValue& value) {
    if (!value || !value->is(PdfValue::Type::Name)) return {};
    return std::string(*value->name());
}

std::string textIn(const ResolvedValue& value) {
    if (!value || !value->is(PdfValue::Type::String)) return {};
    return utf8FromPdfText(*value->string());
}

std::optional<std::array<double, 4>> rectangleIn(const rawPdf& pdf, const ResolvedValue& value) {
    if (!value || !value->is(PdfValue::Type::Array) || value->items().size() != 4) return std::nullopt;
    std::array<double, 4> rect{};
    for (std::size_t i = 0; i < 4; ++i) {
        const ResolvedValue item = pdf.resolve(value.holder, &value->items()[i]);
        if (!item || !item->isNumber()) return std::nullopt;
        rect[i] = *item->number();
    }
    return rect;
}

int referencedObject(const PdfValue* value) {
    if (value == nullptr) return 0;
    const std::optional<lex::Reference> reference = value->reference();
    return reference ? reference->number : 0;
}

// The names of a /Fields array of a FieldMDP or /Lock dictionary.
FieldLock lockIn(const rawPdf& pdf, const ResolvedValue& parameters) {
    FieldLock lock;
    const std::string action = nameIn(pdf.lookup(parameters.holder, *parameters, "Action"));
    lock.action = action == "Include" ? FieldLock::Action::Include
                  : action == "Exclude" ? FieldLock::Action::Exclude
                                        : FieldLock::Action::All;
    if (const ResolvedValue fields = pdf.lookup(parameters.holder, *parameters, "Fields");
        fields && fields->is(PdfValue::Type::Array)) {
        for (const PdfValue& item : fields->items())
            if (const std::string name = textIn(pdf.resolve(fields.holder, &item)); !name.empty())
                lock.fields.push_back(name);
    }
    return lock;
}

class FieldWalker {
public:
    explicit FieldWalker(const rawPdf& pdf) : pdf_(pdf) {}

    std::vector<SignatureField> walk() {
        std::shared_ptr<const IndirectObject> catalog = pdf_.object(pdf_.rootNum);
        if (!catalog || !catalog->value.is(PdfValue::Type::Dictionary)) return {};
        const ResolvedValue form = pdf_.lookup(catalog, catalog->value, "AcroForm");
        if (!isDictionary(form)) return {};
        visitArray(pdf_.lookup(form.holder, *form, "Fields"), "", false, 0);
        return std::move(found_);
    }

private:
    void visitArray(const ResolvedValue& array, const std::string& parentName, bool inheritedSignature, int depth) {
        if (depth > kDeepestTree || !array || !array->is(PdfValue::Type::Array)) return;
        for (const PdfValue& item : array->items()) {
            if (++nodes_ > kMostNodes) return;
            if (const int number = referencedObject(&item); number != 0 && !seen_.insert(number).second) continue;
            const ResolvedValue field = pdf_.resolve(array.holder, &item);
            if (isDictionary(field)) visitField(field, parentName, inheritedSignature, depth);
        }
    }

    void visitField(const ResolvedValue& field, const std::string& parentName, bool inheritedSignature, int depth) {
        std::string name = parentName;
        if (const std::string title = textIn(entry(field, "T")); !title.empty())
            name = parentName.empty() ? title : parentName + "." + title;
        const ResolvedValue type = entry(field, "FT");
        const bool signature = type ? nameIn(type) == "Sig" : inheritedSignature;
        // /V is inheritable, but a signature belongs to the field that holds
        // it, not to each of its widgets.
        if (signature && field->get("V") != nullptr) {
            if (const ResolvedValue value = entry(field, "V"); isDictionary(value))
                found_.push_back(read(field, value, name));
        }
        visitArray(entry(field, "Kids"), name, signature, depth + 1);
    }

    ResolvedValue entry(const ResolvedValue& dictionary, std::string_view key) const {
        return pdf_.lookup(dictionary.holder, *dictionary, key);
    }

    SignatureField read(const ResolvedValue& field, const ResolvedValue& value, const std::string& name) const {
        SignatureField out;
        out.fieldName = name;
        out.signatureObject = value.value == &value.holder->value ? value.holder->number : 0;
        out.type = nameIn(entry(value, "Type"));
        out.subFilter = nameIn(entry(value, "SubFilter"));
        out.signerName = textIn(entry(value, "Name"));
        out.reason = textIn(entry(value, "Reason"));
        out.location = textIn(entry(value, "Location"));
        if (const ResolvedValue date = entry(value, "M"); date && date->is(PdfValue::Type::String))
            out.claimedTime = pdfDate(*date->string());

        if (const ResolvedValue ranges = entry(value, "ByteRange"); ranges && ranges->is(PdfValue::Type::Array)) {
            std::vector<long long> numbers;
            for (const PdfValue& item : ranges->items()) {
                const ResolvedValue number = pdf_.resolve(ranges.holder, &item);
                if (!number || !number->is(PdfValue::Type::Integer)) {
                    numbers.clear();
                    break;
                }
                numbers.push_back(*number->integer());
            }
            if (!numbers.empty()) out.byteRange = std::move(numbers);
        }
        if (const ResolvedValue contents = entry(value, "Contents"); contents && contents->is(PdfValue::Type::String)) {
            const std::string_view bytes = *contents->string();
            out.contents.assign(bytes.begin(), bytes.end());
            out.contentsIsString = true;
            if (const std::optional<std::uint64_t> text = textPosition(pdf_, *contents.holder)) {
                out.contentsPosition = *text + contents->begin();
                out.contentsTokenLength = contents->end() - contents->begin();
            }
        }
        readTransforms(value, out);
        if (!out.lock) {
            if (const ResolvedValue lock = entry(field, "Lock"); isDictionary(lock)) out.lock = lockIn(pdf_, lock);
        }
        readWidget(field, out);
        return out;
    }

    // /Reference (12.8.1, Table 253): DocMDP makes a certification with
    // its /P (default 2, Table 254), FieldMDP locks fields.
    void readTransforms(const ResolvedValue& value, SignatureField& out) const {
        const ResolvedValue references = entry(value, "Reference");
        if (!references || !references->is(PdfValue::Type::Array)) return;
        for (const PdfValue& item : references->items()) {
            const ResolvedValue reference = pdf_.resolve(references.holder, &item);
            if (!isDictionary(reference)) continue;
            const std::string method = nameIn(entry(reference, "TransformMethod"));
            const ResolvedValue parameters = entry(reference, "TransformParams");
            if (method == "DocMDP") {
                std::optional<long long> p;
                if (isDictionary(parameters)) p = pdf_.integerOf(parameters.holder, parameters->get("P"));
                out.docMdpPermissions = p && *p >= 1 && *p <= 3 ? static_cast<int>(*p) : 2;
            } else if (method == "FieldMDP" && isDictionary(parameters)) {
                out.lock = lockIn(pdf_, parameters);
            }
        }
    }

    // The widget: the field itself when it is merged with it, else its
    // first kid with a rectangle.
    void readWidget(const ResolvedValue& field, SignatureField& out) const {
        ResolvedValue widget;
        if (field->get("Rect") != nullptr || nameIn(entry(field, "Subtype")) == "Widget") {
            widget = field;
        } else if (const ResolvedValue kids = entry(field, "Kids"); kids && kids->is(PdfValue::Type::Array)) {
            for (const PdfValue& item : kids->items()) {
                const ResolvedValue kid = pdf_.resolve(kids.holder, &item);
                if (isDictionary(kid) && kid->get("Rect") != nullptr) {
                    widget = kid;
                    break;
                }
            }
        }
        if (!isDictionary(widget)) return;
        out.widgetObject = widget.value == &widget.holder->value ? widget.holder->number : 0;
        out.pageObject = referencedObject(widget->get("P"));
        out.rect = rectangleIn(pdf_, entry(widget, "Rect"));
    }

    const rawPdf& pdf_;
    std::vector<SignatureField> found_;
    std::set<int> seen_;
    std::size_t nodes_ = 0;
};

}  // namespace

bool FieldLock::locks(const std::string& field) const {
    const bool listed = std::ranges::find(fields, field) != fields.end();
    switch (action) {
        case Action::All: return true;
        case Action::Include: return listed;
        case Action::Exclude: return !listed;
    }
    return true;
}

std::vector<SignatureField> signatureFields(const rawPdf& pdf) { return FieldWalker(pdf).walk(); }

std::optional<std::uint64_t> textPosition(const rawPdf& pdf, const IndirectObject& object) {
    if (object.holder != 0) return std::nullopt;
    const std::optional<std::string> head = pdf.bytesAt(object.position, 4096);
    if (!head) return std::nullopt;
    scan::Cursor cursor(*head, 0, head->size());
    if (!cursor.readInt() || !cursor.readInt()) return std::nullopt;
    const std::size_t keyword = lex::skipFiller(*head, cursor.pos(), head->size());
    if (!scan::startsWith(*head, keyword, "obj")) return std::nullopt;
    const std::size_t value = lex::skipFiller(*head, keyword + 3, head->size());
    if (value >= head->size()) return std::nullopt;
    return object.position + value;
}

}  // namespace Norvik::veloris::verify
