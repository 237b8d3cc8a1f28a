// Object lookup and dictionary queries: every answer comes from one object's
// typed value. Keys are looked up among the top-level entries of the
// object's dictionary, so a key inside a string, a comment or a nested
// dictionary is never taken for it, name escapes (/Pa#67es) match, and keys
// need no white space around them. Callers pass keys with or without "/".
// Every value may be an indirect reference; the queries follow it.

#include "infra/LogStream.h"
#include "pdf/pdfTools.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/syntax/PdfLexer.h"

#include <algorithm>
#include <limits>
#include <set>

namespace Norvik::veloris {

namespace {

using Object = std::shared_ptr<const IndirectObject>;

std::optional<int> toInt(std::optional<long long> value) {
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Reference numbers of the elements of an array, at most maxReferences.
std::vector<int> arrayReferences(const PdfValue& array) {
    std::vector<int> refs;
    for (const PdfValue& item : array.items()) {
        if (refs.size() >= pdfTools::maxReferences) break;
        if (auto ref = item.reference()) refs.push_back(ref->number);
    }
    return refs;
}

// The text of a value the way the queries hand it out: a name without "/"
// and decoded, a literal string without its parentheses (not decoded),
// anything else as written.
std::string valueText(const ResolvedValue& value) {
    const std::string_view raw = value.text();
    if (value->is(PdfValue::Type::Name)) return std::string(*value->name());
    if (value->is(PdfValue::Type::String) && !value->isHexString() && raw.size() >= 2)
        return std::string(raw.substr(1, raw.size() - 2));
    return std::string(raw);
}

}  // namespace

void pdfTools::cutOffSubDirectories(pdfObject& object) {
    std::string t(object.text());
    const std::size_t outer = t.find("<<");
    if (outer == std::string::npos) return;
    bool removed = false;
    std::size_t q = t.find("<<", outer + 2);
    while (q != std::string::npos) {
        int depth = 1;
        std::size_t p = q + 2;
        bool unclosed = false;
        while (depth > 0) {
            const std::size_t open = t.find("<<", p);
            const std::size_t close = t.find(">>", p);
            if (close == std::string::npos) {
                unclosed = true;
                break;
            }
            if (open != std::string::npos && open < close) {
                ++depth;
                p = open + 2;
            } else {
                --depth;
                p = close + 2;
            }
        }
        if (unclosed) break;
        t.erase(q, p - q);
        removed = true;
        q = t.find("<<", q);
    }
    if (removed) {
        const std::size_t endobj = t.find("endobj");
        if (endobj != std::string::npos) {
            t.resize(endobj + 6);
        } else if (const std::size_t close = t.find(">>"); close != std::string::npos) {
            t.resize(close + 2);
        }
    }
    object.assign(t);
}

std::shared_ptr<const IndirectObject> pdfTools::objectOf(int number) const {
    if (!fp_pdf || !fp_pdf->raw || number <= 0) return nullptr;
    return fp_pdf->raw->object(number);
}

std::string pdfTools::whereIs(int number) const {
    auto object = objectOf(number);
    if (!object) return "object " + intText(number);
    if (object->holder != 0)
        return "object " + intText(number) + " in object stream " + intText(object->holder) + " at byte " +
               intText(static_cast<long long>(object->position));
    return "object " + intText(number) + " at byte " + intText(static_cast<long long>(object->position));
}

ResolvedValue pdfTools::entryOf(const std::shared_ptr<const IndirectObject>& object, std::string_view key) const {
    return fp_pdf->raw->lookup(object, object->value, key);
}

int pdfTools::getReference(int object, std::string_view key) {
    logDebug("PdfTools: getReference ", key, " for ObjID ", object);
    Object o = objectOf(object);
    if (!o) {
        logError("PdfTools: getting object", object, "failed.");
        return PDFPARSE_ERROR;
    }
    const PdfValue* value = o->value.get(key);
    if (value == nullptr) {
        logDebug("PdfTools: getReference - search string not found, return 0");
        return 0;
    }
    // A direct dictionary as value: an AcroForm written inline in the catalog.
    if (value->is(PdfValue::Type::Dictionary)) {
        if (value->get("Fields")) {
            logError("PdfTools: getReference maybe");
            return object;
        }
        logError("PdfTools: getting object", object, "failed.");
        logError("PdfTools: getReference PDFPARSE_ERROR");
        return PDFPARSE_ERROR;
    }
    // The number of the object the value names; an object that holds only a
    // further reference is passed through to the one it names.
    const rawPdf& raw = *fp_pdf->raw;
    std::optional<int> number;
    if (auto ref = value->reference()) {
        ResolvedValue target = raw.resolve(o, value);
        number = target.holder && target.holder != o ? target.holder->number : ref->number;
        // An indirect array (/Kids 9 0 R): its first element.
        if (target && target->is(PdfValue::Type::Array)) value = target.value;
    }
    if (value->is(PdfValue::Type::Array)) {
        if (value->items().empty()) return PDFPARSE_ERROR;
        auto first = value->items().front().reference();
        return first ? first->number : PDFPARSE_ERROR;
    }
    return number.value_or(PDFPARSE_ERROR);
}

std::optional<std::vector<int>> pdfTools::getReferences(int object, std::string_view key) {
    logDebug("PdfTools: getReferences ", key, " for ObjID ", object);
    Object o = objectOf(object);
    if (!o) return std::nullopt;
    const PdfValue* value = o->value.get(key);
    if (value == nullptr) {
        logDebug("PdfTools: getReferences not found");
        return std::vector<int>{};
    }
    if (value->is(PdfValue::Type::Array)) return arrayReferences(*value);
    auto ref = value->reference();
    if (!ref) return std::vector<int>{};
    // An indirect array object, or a single indirect element.
    ResolvedValue target = fp_pdf->raw->resolve(o, value);
    if (target && target->is(PdfValue::Type::Array)) return arrayReferences(*target);
    return std::vector<int>{target.holder ? target.holder->number : ref->number};
}

int pdfTools::getIntValue(int object, std::string_view key) {
    Object o = objectOf(object);
    if (!o) {
        logError("PdfTools: getIntValue - object ", object, " not found ");
        if (fp_pdf) fp_pdf->status = PDFPARSE_ERROR;
        return PDFPARSE_ERROR;
    }
    if (o->value.get(key) == nullptr) {
        logDebug("PdfTools: getIntValue - string ", key, " not found ");
        return 0;
    }
    ResolvedValue value = entryOf(o, key);
    // A number read as "%d" reads it: the integer part of a real.
    auto number = value && value->isNumber() ? value->integer() : std::nullopt;
    if (!number) {
        logError("PdfTools: getIntValue failed");
        return 0;
    }
    return toInt(number).value_or(0);
}

std::optional<std::string> pdfTools::getStrParam(int object, std::string_view key) {
    logDebug("PdfTools: getStrParam ", key, " for object id ", object);
    Object o = objectOf(object);
    if (!o) {
        logDebug("PdfTools: getStrParam lResult == nullptr");
        return std::nullopt;
    }
    // Nested dictionaries are passed over by the lookup itself.
    logDebug("PdfTools: getStrParam cutOffSubDirectories()");
    logDebug("PdfTools: getStrParam cutOffSubDirectories() successful");
    logDebug("PdfTools: getStrParam worker loop");
    ResolvedValue value = o->value.get(key) ? entryOf(o, key) : ResolvedValue{};
    if (!value) {
        logDebug("PdfTools: getStrParam searchString not found");
        return std::nullopt;
    }
    const std::string_view raw = value.text();
    logDebug("PdfTools: getStrParam cut substring from root, lPos1[1] == ",
             static_cast<int>(static_cast<unsigned char>(raw.empty() ? '\0' : raw.front())));
    const std::string result = valueText(value);
    logDebug("PdfTools: getStrParam copy string to result with size", static_cast<long long>(result.size()));
    logDebug("PdfTools: getStrParam worker loop finished");
    if (value->isHexString()) {
        logError("PdfTools: getStrParam lResult could not be decoded");
        return std::string("***could not be decoded***");
    }
    logDebug("PdfTools: getStrParam successful, returns ", result);
    return result;
}

bool pdfTools::checkParam(int object, std::string_view key, std::string_view expected) {
    Object o = objectOf(object);
    if (!o || !o->value.get(key)) return false;
    ResolvedValue value = entryOf(o, key);
    if (!value) return expected.empty();
    const std::string text = value->is(PdfValue::Type::Name) ? std::string(*value->name()) : std::string(value.text());
    if (text.size() >= 256) return false;
    return text.find(expected) != std::string::npos;
}

std::optional<std::string> pdfTools::getArrayString(int object) {
    logDebug("PdfTools: getArrayString: ", "MediaBox");
    Object o = objectOf(object);
    if (!o) {
        logError("PdfTools: getArrayString - object ", object, " not found");
        return std::nullopt;
    }
    if (!o->value.get("MediaBox")) {
        logError("PdfTools: getArrayString - string ", object, " not found");
        return std::nullopt;
    }
    ResolvedValue box = entryOf(o, "MediaBox");
    if (!box || !box->is(PdfValue::Type::Array)) return std::nullopt;
    const std::string_view text = box.text();
    return std::string(text.substr(1, text.size() - 2));
}

std::optional<std::string> pdfTools::getPageCoordinates(int page) {
    std::set<int> visited;  // a /Parent chain that loops must end
    int node = page;
    while (true) {
        if (auto box = getArrayString(node)) return box;
        visited.insert(node);
        const int parent = getReference(node, "Parent");
        if (parent <= 0 || visited.count(parent) != 0) {
            logError("PdfTools: getPageCoordinates - failed");
            return std::nullopt;
        }
        node = parent;
    }
}

int pdfTools::findPage(int node, int target, int counted) {
    std::vector<int> path;
    return findPageIn(node, target, counted, path);
}

int pdfTools::findPageIn(int node, int target, int counted, std::vector<int>& path) {
    logDebug("PdfTools: find page ", target);
    // A page tree that contains itself would recurse without end.
    if (path.size() >= maxPageTreeDepth || std::find(path.begin(), path.end(), node) != path.end()) {
        return PDFPAGE_ERROR;
    }
    auto type = getStrParam(node, "Type");
    if (!type) return PDFPAGE_ERROR;
    // A negative /Count would turn "pages passed" into a page number.
    const int count = std::max(0, getIntValue(node, "Count"));
    if (target == -1 && count > 0) target = count;

    if (*type == "Page") {
        if (counted + 1 == target) return node;
        logError("PdfTools: no page found");
        return -1;
    }
    path.push_back(node);
    int result = PDFPAGE_ERROR;
    if (*type == "Pages") {
        const std::vector<int> kids = getReferences(node, "Kids").value_or(std::vector<int>{});
        if (static_cast<long long>(counted) + count < target || target < counted) {
            result = -count;
        } else {
            for (int kid : kids) {
                const int r = findPageIn(kid, target, counted, path);
                if (r > 0) {
                    result = r;
                    break;
                }
                if (r < 0) {
                    if (static_cast<long long>(counted) - r > std::numeric_limits<int>::max()) break;
                    counted -= r;
                }
            }
        }
    } else if (*type == "Catalog") {
        // Below the catalog a negative result only counts pages passed: to
        // the caller the page does not exist.
        const int page = findPageIn(getReference(node, "Pages"), target, 0, path);
        result = page > 0 ? page : PDFPAGE_ERROR;
    }
    path.pop_back();
    return result;
}

// The first leaf of the page tree in document order: the first kid at every
// level, where an intermediate node without kids (/Kids [], /Count 0, which
// a valid tree may hold) is passed for its next sibling.
int pdfTools::findAPage() {
    if (!fp_pdf || !fp_pdf->raw) return PDFPARSE_ERROR;
    const int root = getReference(fp_pdf->raw->rootNum, "Pages");
    if (root <= 0) {
        logError("PdfTools: findAPage - getting pages object failed");
        return root;
    }
    std::set<int> visited{root};
    // The nodes on the way down, each with the kids still to try.
    std::vector<std::pair<std::vector<int>, std::size_t>> path;
    int node = root;
    while (true) {
        Object o = objectOf(node);
        if (!o) {
            logError("PdfTools: getting object", node, "failed.");
            logError("PdfTools: findAPage - getting page object failed");
            return PDFPARSE_ERROR;
        }
        if (!o->value.get("Kids")) return node;  // a leaf: the page
        std::vector<int> kids = getReferences(node, "Kids").value_or(std::vector<int>{});
        path.emplace_back(std::move(kids), 0);
        // The next kid not tried yet, climbing back over nodes without one.
        int next = 0;
        while (!path.empty() && next == 0) {
            auto& [list, at] = path.back();
            if (at < list.size()) {
                next = list[at++];
            } else {
                path.pop_back();
            }
        }
        if (next <= 0) {
            logError("PdfTools: findAPage - getting page object failed");
            return next < 0 ? next : PDFPAGE_ERROR;
        }
        if (!visited.insert(next).second || path.size() >= maxPageTreeDepth) {
            logError("PdfTools: findAPage - getting page object failed");
            return PDFPAGE_ERROR;
        }
        node = next;
    }
}

std::optional<std::string> pdfTools::getRotateForPageObject(int page) {
    auto value = getStrParam(page, "Rotate");
    if (!value) {
        logDebug("PdfTools: getRotateForPageObject no rotation found");
        return std::nullopt;
    }
    logDebug("PdfTools: getRotateForPageObject rotation found> ", *value);
    return value;
}

int pdfTools::getRotation(int page) {
    auto value = getRotateForPageObject(page);
    if (!value) return 0;
    if (*value == "90") return 90;
    if (*value == "180") return 180;
    if (*value == "270") return 270;
    return 0;
}

std::string pdfTools::rotationMatrix(int rotation) {
    switch (rotation) {
        case 90: return "0.0 1.0 -1.0 0.0 0.0 0.0";
        case 180: return "-1.0 0.0 0.0 -1.0 0.0 0.0";
        case 270: return "0.0 -1.0 1.0 0.0 0.0 0.0";
        default: return "1.0 0.0 0.0 1.0 0.0 0.0";
    }
}

std::optional<changedObject> pdfTools::fillRefInArray(int object, std::string_view key, int reference) {
    Object o = objectOf(object);
    if (!o) {
        logError("PdfTools: fillRefInArray - object with id ", object, " not found ");
        return std::nullopt;
    }
    if (o->text.empty()) {
        logError("PdfTools: fillRefInArray - object with id ", object, " has no data ");
        return std::nullopt;
    }
    const auto refuse = [&](std::string_view why) {
        logError("PdfTools: ", key, " of ", whereIs(object), " cannot take a reference: ", why);
        return std::nullopt;
    };
    // Only a dictionary can take the key.
    if (!o->value.is(PdfValue::Type::Dictionary)) return refuse("the object is no dictionary");
    const std::string& old = o->text;
    // Changing the generation would leave every existing "n g R" pointing
    // at nothing: the new version keeps the object's own.
    const int generation = fp_pdf->raw->generationOf(object).value_or(0);
    const std::string head = intText(object) + " " + intText(generation) + " obj\n";
    const std::string ref = intText(reference) + " 0 R";

    // The dictionary that holds the key: the object's own, or for the
    // catalog's /Fields the AcroForm written inline in it.
    const PdfValue* dict = &o->value;
    if (!dict->get(key) && fp_pdf->raw->rootNum == object && lex::keyText(key) == "Fields") {
        if (const PdfValue* form = dict->get("AcroForm"); form && form->is(PdfValue::Type::Dictionary)) dict = form;
    }
    const PdfValue* value = dict->get(key);
    const std::size_t open = dict->begin();
    // A key without a value ("/Annots>>"): nothing to put the reference into.
    if (value != nullptr && value->begin() == value->end()) return refuse("the key has no value");

    std::string text;
    if (value == nullptr || value->is(PdfValue::Type::Null)) {
        // The key with a one-element array goes to the start of the dictionary
        // (a null value counts as absent, ISO 32000-1, 7.3.7, and is dropped).
        std::string rest = old;
        if (value != nullptr) {
            const std::size_t keyStart = dict->keySpan(key)->first;
            rest.erase(keyStart, value->end() - keyStart);
        }
        text = head + rest.substr(0, open + 2) + std::string(key) + " [" + ref + "]" + rest.substr(open + 2);
    } else if (value->is(PdfValue::Type::Array)) {
        text = head + old.substr(0, value->begin() + 1) + ref + " " + old.substr(value->begin() + 1);
    } else if (value->is(PdfValue::Type::Reference)) {
        // An indirect array: copied inline with the new reference last; the
        // array object itself stays as it is.
        ResolvedValue array = fp_pdf->raw->resolve(o, value);
        if (!array || !array->is(PdfValue::Type::Array)) return refuse("the object it names is no array");
        const std::string_view elements = array.text();
        text = head + old.substr(0, value->begin()) + "[" + std::string(elements.substr(1, elements.size() - 2)) +
               " " + ref + "]" + old.substr(value->end());
    } else {
        return refuse("its value is no array");  // a name, number or dictionary
    }
    changedObject result;
    result.object = std::make_unique<pdfObject>(static_cast<int>(text.size()) + 2048);
    result.object->append(text);
    result.number = object;
    result.generation = generation;
    return result;
}

}  // namespace Norvik::veloris
