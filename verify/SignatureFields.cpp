/*
 * Collects what each filled signature field of a PDF declares, for later verification.
 * signatureFields takes the fields from the form walk and keeps the signature fields that have a
 * value. Each goes to SignatureReader, which follows /V up the parent chain and reads its names,
 * texts, date, /ByteRange and /Contents, its DocMDP and FieldMDP transforms, the field's /Lock and
 * the widget's page and rectangle. Entries of the wrong type are left empty rather than failing
 * the field. textPosition turns the /Contents token's offset within its object into an offset in
 * the file by finding where the object's value starts.
 */
#include "verify/SignatureFields.h"

#include <algorithm>
#include <set>

#include "pdf/document/FormFields.h"
#include "pdf/syntax/ByteScan.h"
#include "pdf/syntax/PdfLexer.h"
#include "pdf/syntax/PdfTextString.h"
#include "verify/PdfDate.h"

namespace Norvik::veloris::verify {

namespace {

// These readers give the same empty result for a missing entry and for one of the wrong type, so a
// malformed entry reads as absent.
bool isDictionary(const ResolvedValue& value) { return value && value->is(PdfValue::Type::Dictionary); }

std::string nameIn(const ResolvedValue& value) {
    if (!value || !value->is(PdfValue::Type::Name)) return {};
    return std::string(*value->name());
}

std::string textIn(const ResolvedValue& value) {
    if (!value || !value->is(PdfValue::Type::String)) return {};
    return utf8FromPdfText(*value->string());
}

// Each of the four items may be a reference and is resolved against the array's holder; an array
// of any other length, or any item that is not a number, yields nullopt.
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

// Only an indirect reference gives a number; a missing entry or a direct dictionary gives 0.
int referencedObject(const PdfValue* value) {
    if (value == nullptr) return 0;
    const std::optional<lex::Reference> reference = value->reference();
    return reference ? reference->number : 0;
}

// The names of a /Fields array of a FieldMDP or /Lock dictionary.
FieldLock lockIn(const rawPdf& pdf, const ResolvedValue& parameters) {
    FieldLock lock;
    // An absent or unknown /Action reads as All, which locks every field.
    const std::string action = nameIn(pdf.lookup(parameters.holder, *parameters, "Action"));
    lock.action = action == "Include" ? FieldLock::Action::Include
                  : action == "Exclude" ? FieldLock::Action::Exclude
                                        : FieldLock::Action::All;
    if (const ResolvedValue fields = pdf.lookup(parameters.holder, *parameters, "Fields");
        fields && fields->is(PdfValue::Type::Array)) {
        // Items that are not strings, or are empty, are skipped.
        for (const PdfValue& item : fields->items())
            if (const std::string name = textIn(pdf.resolve(fields.holder, &item)); !name.empty())
                lock.fields.push_back(name);
    }
    return lock;
}

// What one signature field's value says, read from the field found by the
// form's walk (pdf/document/FormFields.h, the one walk of /Fields and
// /Kids with its guards against loops and depth).
class SignatureReader {
public:
    explicit SignatureReader(const rawPdf& pdf) : pdf_(pdf) {}

    // nullopt when the field object is not a dictionary or no /V dictionary is found for it, so
    // such fields are left out.
    std::optional<SignatureField> read(const FormField& found) const {
        const std::shared_ptr<const IndirectObject> object = pdf_.object(found.field);
        if (!object || !object->value.is(PdfValue::Type::Dictionary)) return std::nullopt;
        const ResolvedValue field{object, &object->value};
        const ResolvedValue value = signatureValue(field);
        if (!isDictionary(value)) return std::nullopt;
        SignatureField out;
        out.fieldName = found.name;
        // Nonzero only when /V is a whole indirect object; a /V dictionary written inline in the
        // field is not its holder's top value and gives 0.
        out.signatureObject = value.value == &value.holder->value ? value.holder->number : 0;
        out.type = nameIn(entry(value, "Type"));
        out.subFilter = nameIn(entry(value, "SubFilter"));
        out.signerName = textIn(entry(value, "Name"));
        out.reason = textIn(entry(value, "Reason"));
        out.location = textIn(entry(value, "Location"));
        if (const ResolvedValue date = entry(value, "M"); date && date->is(PdfValue::Type::String))
            out.claimedTime = pdfDate(*date->string());
        readRangesAndContents(value, out);
        readTransforms(value, out);
        // A FieldMDP transform read just before wins over the field's own /Lock, which is read
        // only when no transform set a lock.
        if (!out.lock) {
            if (const ResolvedValue lock = entry(field, "Lock"); isDictionary(lock)) out.lock = lockIn(pdf_, lock);
        }
        readWidget(found, out);
        return out;
    }

private:
    ResolvedValue entry(const ResolvedValue& dictionary, std::string_view key) const {
        return pdf_.lookup(dictionary.holder, *dictionary, key);
    }

    // /V is inheritable (12.7.3.1): a kid without its own value shows its
    // parent's.
    ResolvedValue signatureValue(ResolvedValue field) const {
        // Climbs at most maxDepth + 1 levels, so a /Parent loop ends; the key is tested on the raw
        // dictionary before resolving, and a field without /V anywhere up the chain gives an empty
        // value.
        for (int depth = 0; depth <= static_cast<int>(FormFieldReader::maxDepth) && isDictionary(field); ++depth) {
            if (field->get("V") != nullptr) return entry(field, "V");
            field = entry(field, "Parent");
        }
        return {};
    }

    void readRangesAndContents(const ResolvedValue& value, SignatureField& out) const {
        if (const ResolvedValue ranges = entry(value, "ByteRange"); ranges && ranges->is(PdfValue::Type::Array)) {
            std::vector<long long> numbers;
            for (const PdfValue& item : ranges->items()) {
                const ResolvedValue number = pdf_.resolve(ranges.holder, &item);
                // /ByteRange is all or nothing: one item that is not an integer drops every
                // number, and an empty array also leaves byteRange unset.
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
            // begin() is taken as the token's offset within the object's text, so adding where
            // that text starts in the file gives an absolute offset; objects without such a
            // position leave it unset.
            if (const std::optional<std::uint64_t> text = textPosition(pdf_, *contents.holder)) {
                out.contentsPosition = *text + contents->begin();
                out.contentsTokenLength = contents->end() - contents->begin();
            }
        }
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
                // /P outside 1 to 3, missing or not an integer falls back to 2; with several
                // DocMDP references the last one counts.
                out.docMdpPermissions = p && *p >= 1 && *p <= 3 ? static_cast<int>(*p) : 2;
            } else if (method == "FieldMDP" && isDictionary(parameters)) {
                // A later FieldMDP reference likewise replaces an earlier one.
                out.lock = lockIn(pdf_, parameters);
            }
        }
    }

    // The widget the walk found (the field itself when merged), its page
    // and rectangle as written.
    void readWidget(const FormField& found, SignatureField& out) const {
        // Widget number 0 means the walk found none; the page stays 0 when the widget's /P is
        // missing or not a reference.
        if (found.widget == 0) return;
        const std::shared_ptr<const IndirectObject> widget = pdf_.object(found.widget);
        if (!widget || !widget->value.is(PdfValue::Type::Dictionary)) return;
        out.widgetObject = found.widget;
        out.pageObject = referencedObject(widget->value.get("P"));
        out.rect = rectangleIn(pdf_, pdf_.lookup(widget, widget->value, "Rect"));
    }

    const rawPdf& pdf_;
};

}  // namespace

bool FieldLock::locks(const std::string& field) const {
    // Field names are compared as exact strings.
    const bool listed = std::ranges::find(fields, field) != fields.end();
    switch (action) {
        case Action::All: return true;
        case Action::Include: return listed;
        case Action::Exclude: return !listed;
    }
    // Reached only for an action value outside the enum, which then locks.
    return true;
}

// Results follow the walk's order; fields whose value cannot be read are dropped, not reported.
std::vector<SignatureField> signatureFields(const rawPdf& pdf) {
    std::vector<SignatureField> out;
    const SignatureReader reader(pdf);
    for (const FormField& field : FormFieldReader(pdf).fieldsOnly().fields) {
        if (!field.isSignatureField() || !field.hasValue) continue;
        if (std::optional<SignatureField> signature = reader.read(field)) out.push_back(std::move(*signature));
    }
    return out;
}

std::optional<std::uint64_t> textPosition(const rawPdf& pdf, const IndirectObject& object) {
    // Only objects with holder 0 are read at their own file position; any other gives nullopt.
    if (object.holder != 0) return std::nullopt;
    const std::optional<std::string> head = pdf.bytesAt(object.position, 4096);
    if (!head) return std::nullopt;
    scan::Cursor cursor(*head, 0, head->size());
    // Expects the header as two integers, filler, the keyword obj, then filler again, all within
    // the 4096 bytes read. For an object at 1000 whose text begins "12 0 obj <<", the value starts
    // 9 bytes in, giving 1009.
    if (!cursor.readInt() || !cursor.readInt()) return std::nullopt;
    const std::size_t keyword = lex::skipFiller(*head, cursor.pos(), head->size());
    if (!scan::startsWith(*head, keyword, "obj")) return std::nullopt;
    const std::size_t value = lex::skipFiller(*head, keyword + 3, head->size());
    if (value >= head->size()) return std::nullopt;
    return object.position + value;
}

}  // namespace Norvik::veloris::verify
