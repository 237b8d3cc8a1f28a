// Object lookup and dictionary queries: every answer comes from one object's
// text. Keys are looked up among the top-level entries of the object's
// dictionary by its tokens, so a key inside a string, a comment or a nested
// dictionary is never taken for it, name escapes (/Pa#67es) match, and keys
// need no white space around them. Callers pass keys with or without "/".

#include "infra/LogStream.h"
#include "pdf/ByteScan.h"
#include "pdf/NumberText.h"
#include "pdf/PdfLexer.h"
#include "pdf/pdfTools.h"

#include <algorithm>
#include <limits>
#include <set>

namespace Norvik::veloris {

namespace {

// Narrows a parsed number to int, giving nullopt when there is none or when it lies outside the
// int range (for example 3000000000); each caller turns that into an error code or 0.
std::optional<int> toInt(std::optional<long long> value) {
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// The top-level entry of the object's dictionary (the object text begins,
// after white space, with its "<<").
lex::Lookup topLevel(std::string_view t, std::string_view key) {
    // dictionaryAt locates the outer "<<" from offset 0, and the lookup then runs from there to
    // the end of the text, so only that dictionary's own entries are candidates.
    return lex::lookup(t, lex::dictionaryAt(t, 0, t.size()), t.size(), key);
}

// Reference numbers of the elements of an array token, at most maxReferences.
std::vector<int> arrayReferences(std::string_view t, const lex::Token& array) {
    // Elements that are not references add nothing but are still stepped over; a longer array is
    // silently cut at maxReferences.
    std::vector<int> refs;
    // The scan starts just after "[" and, through the bound array.end - 1, stops before "]".
    std::size_t p = array.begin + 1;
    while (refs.size() < pdfTools::maxReferences) {
        auto item = lex::nextValue(t, p, array.end - 1);
        if (!item) break;
        if (auto ref = lex::referenceOf(t, *item)) refs.push_back(ref->number);
        p = item->end;
    }
    return refs;
}

// The value of an object that is itself an array ("[...]" before endobj).
std::optional<lex::Token> arrayObject(std::string_view t) {
    // Only the first value of the text is read, so an object whose text starts with a dictionary
    // or a number gives nullopt even if an array follows.
    auto value = lex::nextValue(t, 0, t.size());
    if (!value || value->kind != lex::Kind::Array) return std::nullopt;
    return value;
}

// A number token read as "%d" reads it: the integer part of a real.
std::optional<long long> leadingInteger(std::string_view t, const lex::Token& token) {
    // Only Number tokens qualify; the cursor is bounded by the token, so "12.9" reads as 12 and a
    // name or string gives nullopt.
    if (token.kind != lex::Kind::Number) return std::nullopt;
    scan::Cursor cursor(t, token.begin, token.end);
    return cursor.readInt();
}

}  // namespace

// Works on a copy of the text and writes it back at the end. The first "<<" is taken as the outer
// dictionary, and every later "<<" starts a nested one that is erased together with its matching
// ">>", found by depth counting. For example, "<< /A << /B 1 >> /C 2 >>" becomes "<< /A  /C 2 >>".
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
        // Each "<<" met before the next ">>" opens one more level, and each ">>" closes one; the
        // loop ends just past the ">>" that brings the depth back to 0.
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
        // A nested dictionary with no closing ">>" stops the removal; what was cut before it stays
        // cut.
        if (unclosed) break;
        t.erase(q, p - q);
        removed = true;
        // Searching again from q, not from p, is required because the erase shifted everything
        // after q down to q.
        q = t.find("<<", q);
    }
    // Anything after "endobj" (6 characters) is dropped. With no "endobj", the first ">>" is now
    // the outer dictionary's close, because every nested one has been removed.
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

// Returns the object number the key refers to, 0 when the key is absent, and PDFPARSE_ERROR when
// the object cannot be read or the value is not a reference.
int pdfTools::getReference(int object, std::string_view key) {
    logDebug("PdfTools: getReference ", key, " for ObjID ", object);
    auto o = readObject(object);
    if (!o) {
        logError("PdfTools: getting object", object, "failed.");
        return PDFPARSE_ERROR;
    }
    const std::string_view t = o->text();
    const lex::Lookup entry = topLevel(t, key);
    if (!entry.value) {
        logDebug("PdfTools: getReference - search string not found, return 0");
        return 0;
    }
    const lex::Token& value = *entry.value;
    // A direct dictionary as value: an AcroForm written inline in the catalog.
    if (value.kind == lex::Kind::Dictionary) {
        // The object's own number is returned because the inline dictionary lives inside it; a
        // dictionary without /Fields is an error.
        if (lex::dictValue(t, value.begin, value.end, "Fields")) {
            logError("PdfTools: getReference maybe");
            return object;
        }
        logError("PdfTools: getting object", object, "failed.");
        logError("PdfTools: getReference PDFPARSE_ERROR");
        return PDFPARSE_ERROR;
    }
    // For an array only the first element counts, so /Kids [5 0 R 9 0 R] gives 5; findAPage relies
    // on this to descend to the first child.
    if (value.kind == lex::Kind::Array) {
        auto first = lex::nextValue(t, value.begin + 1, value.end - 1);
        auto ref = first ? lex::referenceOf(t, *first) : std::nullopt;
        return ref ? toInt(ref->number).value_or(PDFPARSE_ERROR) : PDFPARSE_ERROR;
    }
    auto ref = lex::referenceOf(t, value);
    return ref ? toInt(ref->number).value_or(PDFPARSE_ERROR) : PDFPARSE_ERROR;
}

// nullopt only when the object cannot be read; an absent key or a value that is not a reference
// gives an empty list.
std::optional<std::vector<int>> pdfTools::getReferences(int object, std::string_view key) {
    logDebug("PdfTools: getReferences ", key, " for ObjID ", object);
    auto o = readObject(object);
    if (!o) return std::nullopt;
    const std::string_view t = o->text();
    const lex::Lookup entry = topLevel(t, key);
    if (!entry.value) {
        logDebug("PdfTools: getReferences not found");
        return std::vector<int>{};
    }
    if (entry.value->kind == lex::Kind::Array) return arrayReferences(t, *entry.value);
    auto ref = lex::referenceOf(t, *entry.value);
    if (!ref) return std::vector<int>{};
    const int number = ref->number;
    // An indirect array object, or a single indirect element.
    if (auto target = readObject(number)) {
        const std::string_view at = target->text();
        if (auto array = arrayObject(at)) return arrayReferences(at, *array);
    }
    return std::vector<int>{number};
}

int pdfTools::getIntValue(int object, std::string_view key) {
    auto o = readObject(object);
    if (!o) {
        logError("PdfTools: getIntValue - object ", object, " not found ");
        // Setting the document status to an error stops the later engine steps, not just this
        // query.
        if (fp_pdf) fp_pdf->status = PDFPARSE_ERROR;
        return PDFPARSE_ERROR;
    }
    const std::string_view t = o->text();
    const lex::Lookup entry = topLevel(t, key);
    if (!entry.value) {
        logDebug("PdfTools: getIntValue - string ", key, " not found ");
        // 0 is returned for an absent key, a value that is not a number and a number outside int
        // range alike, so a caller cannot tell these from a real 0.
        return 0;
    }
    auto value = leadingInteger(t, *entry.value);
    if (!value) {
        logError("PdfTools: getIntValue failed");
        return 0;
    }
    return toInt(value).value_or(0);
}

// Returns the value's text according to its kind: a name through nameText, a literal string
// without its parentheses, anything else as its raw token text (a Rotate of 90 gives "90").
// nullopt means the object is unreadable or the key is absent.
std::optional<std::string> pdfTools::getStrParam(int object, std::string_view key) {
    logDebug("PdfTools: getStrParam ", key, " for object id ", object);
    auto o = readObject(object);
    if (!o) {
        logDebug("PdfTools: getStrParam lResult == nullptr");
        return std::nullopt;
    }
    // Nested dictionaries are passed over by the lookup itself.
    logDebug("PdfTools: getStrParam cutOffSubDirectories()");
    logDebug("PdfTools: getStrParam cutOffSubDirectories() successful");
    const std::string_view t = o->text();
    logDebug("PdfTools: getStrParam worker loop");
    const lex::Lookup entry = topLevel(t, key);
    if (!entry.value) {
        logDebug("PdfTools: getStrParam searchString not found");
        return std::nullopt;
    }
    const lex::Token& value = *entry.value;
    const std::string_view raw = value.text(t);
    logDebug("PdfTools: getStrParam cut substring from root, lPos1[1] == ",
             static_cast<int>(static_cast<unsigned char>(raw.empty() ? '\0' : raw.front())));
    std::string result;
    switch (value.kind) {
        case lex::Kind::Name: result = lex::nameText(raw); break;
        // Literal strings are returned without their parentheses, not decoded.
        case lex::Kind::LiteralString: result = std::string(raw.substr(1, raw.size() - 2)); break;
        default: result = std::string(raw); break;
    }
    logDebug("PdfTools: getStrParam copy string to result with size", static_cast<long long>(result.size()));
    logDebug("PdfTools: getStrParam worker loop finished");
    // A hex string yields this fixed marker instead of its text, so callers comparing values never
    // match it.
    if (value.kind == lex::Kind::HexString) {
        logError("PdfTools: getStrParam lResult could not be decoded");
        return std::string("***could not be decoded***");
    }
    logDebug("PdfTools: getStrParam successful, returns ", result);
    return result;
}

// A substring test, not equality: expected "Page" also matches a value "Pages". Values of 256
// characters or more never match, and an unreadable object or absent key gives false.
bool pdfTools::checkParam(int object, std::string_view key, std::string_view expected) {
    auto o = readObject(object);
    if (!o) return false;
    const std::string_view t = o->text();
    const lex::Lookup entry = topLevel(t, key);
    if (!entry.value) return false;
    const std::string_view raw = entry.value->text(t);
    const std::string value = entry.value->kind == lex::Kind::Name ? lex::nameText(raw) : std::string(raw);
    if (value.size() >= 256) return false;
    return value.find(expected) != std::string::npos;
}

// Always reads the MediaBox key. It returns the array's contents without brackets, so "[0 0 612
// 792]" gives "0 0 612 792".
std::optional<std::string> pdfTools::getArrayString(int object) {
    logDebug("PdfTools: getArrayString: ", "MediaBox");
    auto o = readObject(object);
    if (!o) {
        logError("PdfTools: getArrayString - object ", object, " not found");
        return std::nullopt;
    }
    std::string_view t = o->text();
    const lex::Lookup entry = topLevel(t, "MediaBox");
    if (!entry.value) {
        logError("PdfTools: getArrayString - string ", object, " not found");
        return std::nullopt;
    }
    std::optional<lex::Token> array = entry.value;
    // t becomes a view into the indirect object's text, so indirect must stay alive until the
    // substring is copied on return.
    std::unique_ptr<pdfObject> indirect;
    // A reference numbered 0 is not followed; the value is then checked as an array directly and,
    // being a reference, is rejected.
    if (auto ref = lex::referenceOf(t, *entry.value); ref && ref->number != 0) {
        indirect = readObject(ref->number);
        if (!indirect) return std::nullopt;
        t = indirect->text();
        array = arrayObject(t);
    }
    if (!array || array->kind != lex::Kind::Array) return std::nullopt;
    return std::string(t.substr(array->begin + 1, array->end - array->begin - 2));
}

// Walks up the /Parent chain until some node has a MediaBox, so a page inherits its box from the
// nearest ancestor. A parent number of 0 or less (key absent or lookup error) ends the walk with
// nullopt.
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

// Starts the search with an empty ancestor path.
int pdfTools::findPage(int node, int target, int counted) {
    std::vector<int> path;
    return findPageIn(node, target, counted, path);
}

// Returns the page object's number when found. A negative result means no match and tells the
// caller how many pages were passed: -1 for a single leaf page, or -Count for a skipped subtree. A
// target of -1 asks for the last page.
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
    // The first node with a positive /Count fixes the target, so -1 becomes the last page of that
    // subtree.
    if (target == -1 && count > 0) target = count;

    if (*type == "Page") {
        // Pages are 1-based: with 4 pages already counted, this leaf is page 5.
        if (counted + 1 == target) return node;
        logError("PdfTools: no page found");
        return -1;
    }
    // The path holds only the current node's ancestors, because it is popped on return. A node
    // reached again through another branch is therefore not mistaken for a cycle.
    path.push_back(node);
    int result = PDFPAGE_ERROR;
    if (*type == "Pages") {
        const std::vector<int> kids = getReferences(node, "Kids").value_or(std::vector<int>{});
        // The whole subtree is skipped without reading its kids when the target lies outside it.
        // For example, counted 10, Count 5, target 20: 15 < 20, so it returns -5 and the caller's
        // count becomes 15.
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
                    // The count stops growing, and the search ends, rather than overflowing int.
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

// Descends through the first element of /Kids at each level until a node has no /Kids
// (getReference gives 0); that node, the first leaf, is returned. It needs a loaded document, and
// a negative lookup result is passed back as is.
int pdfTools::findAPage() {
    if (!fp_pdf || !fp_pdf->raw) return PDFPARSE_ERROR;
    int page = getReference(fp_pdf->raw->rootNum, "Pages");
    if (page <= 0) {
        logError("PdfTools: findAPage - getting pages object failed");
        return page;
    }
    std::set<int> visited{page};
    while (true) {
        const int kid = getReference(page, "Kids");
        if (kid < 0) {
            logError("PdfTools: findAPage - getting page object failed");
            return kid;
        }
        if (kid == 0) return page;
        // A node seen before means the tree loops, so the walk stops with an error.
        if (!visited.insert(kid).second) {
            logError("PdfTools: findAPage - getting page object failed");
            return PDFPAGE_ERROR;
        }
        page = kid;
    }
}

// Reads /Rotate from the page object alone; an inherited value on a parent is not looked up.
std::optional<std::string> pdfTools::getRotateForPageObject(int page) {
    auto value = getStrParam(page, "Rotate");
    if (!value) {
        logDebug("PdfTools: getRotateForPageObject no rotation found");
        return std::nullopt;
    }
    logDebug("PdfTools: getRotateForPageObject rotation found> ", *value);
    return value;
}

// Exact text comparison: "-90", "450" or "90.0" all give 0, as does an absent /Rotate.
int pdfTools::getRotation(int page) {
    auto value = getRotateForPageObject(page);
    if (!value) return 0;
    if (*value == "90") return 90;
    if (*value == "180") return 180;
    if (*value == "270") return 270;
    return 0;
}

// Six numbers in PDF matrix order with zero translation; any rotation other than 90, 180 or 270
// gives the identity.
std::string pdfTools::rotationMatrix(int rotation) {
    switch (rotation) {
        case 90: return "0.0 1.0 -1.0 0.0 0.0 0.0";
        case 180: return "-1.0 0.0 0.0 -1.0 0.0 0.0";
        case 270: return "0.0 -1.0 1.0 0.0 0.0 0.0";
        default: return "1.0 0.0 0.0 1.0 0.0 0.0";
    }
}

// Builds a new version of the object in which the key's array also holds reference; the result
// keeps the object's number and generation. nullopt when the object is unreadable or empty, has no
// dictionary, or the key's value cannot take a reference.
std::optional<changedObject> pdfTools::fillRefInArray(int object, std::string_view key, int reference) {
    auto o = readObject(object);
    if (!o) {
        logError("PdfTools: fillRefInArray - object with id ", object, " not found ");
        return std::nullopt;
    }
    if (o->length() == 0) {
        logError("PdfTools: fillRefInArray - object with id ", object, " has no data ");
        return std::nullopt;
    }
    std::string old(o->text());
    // Without "endobj" the text gets one appended, so the rebuilt object always ends with it.
    if (old.find("endobj") == std::string::npos) old += "\nendobj\n";
    // Changing the generation would leave every existing "n g R" pointing
    // at nothing: the new version keeps the object's own.
    const int generation = fp_pdf->raw->generationOf(object).value_or(0);
    const std::string head = intText(object) + " " + intText(generation) + " obj\n";
    // The added reference always carries generation 0.
    const std::string ref = intText(reference) + " 0 R";

    // The dictionary that holds the key: the object's own, or for the
    // catalog's /Fields the AcroForm written inline in it.
    std::size_t open = lex::dictionaryAt(old, 0, old.size());
    if (open == lex::npos) return std::nullopt;  // only a dictionary can take the key
    lex::Lookup entry = lex::lookup(old, open, old.size(), key);
    // The inline AcroForm is searched only when the key is absent from a well-formed dictionary,
    // the object is the document's root, and the key is Fields (with or without "/"). The search
    // is then bounded by the AcroForm's own end.
    if (entry.wellFormed && !entry.value && fp_pdf->raw->rootNum == object && lex::keyText(key) == "Fields") {
        if (auto form = lex::dictValue(old, open, old.size(), "AcroForm"); form && form->kind == lex::Kind::Dictionary) {
            open = form->begin;
            entry = lex::lookup(old, open, form->end, key);
        }
    }
    if (!entry.wellFormed) return std::nullopt;

    std::string text;
    const bool isNull = entry.value && entry.value->kind == lex::Kind::Keyword && entry.value->text(old) == "null";
    if (!entry.value || isNull) {
        // The key with a one-element array goes to the start of the dictionary
        // (a null value counts as absent, ISO 32000-1, 7.3.7, and is dropped).
        std::string rest = old;
        if (isNull) {
            // The last "/" before the value starts its key; erasing from there to the value's end
            // removes the "/Key null" entry as a whole.
            const std::size_t keyStart = old.rfind('/', entry.value->begin);
            rest.erase(keyStart, entry.value->end - keyStart);
        }
        // Inserted right after "<<", with the key exactly as passed: "<< /Type /Catalog >>" with
        // "/Fields" and reference 7 gives "<</Fields [7 0 R] /Type /Catalog >>".
        text = head + rest.substr(0, open + 2) + std::string(key) + " [" + ref + "]" + rest.substr(open + 2);
    } else if (entry.value->kind == lex::Kind::Array) {
        // The new reference goes first in a direct array: "[4 0 R]" becomes "[7 0 R 4 0 R]".
        text = head + old.substr(0, entry.value->begin + 1) + ref + " " + old.substr(entry.value->begin + 1);
    } else if (auto arrayRef = lex::referenceOf(old, *entry.value)) {
        // An indirect array: copied inline with the new reference last; the
        // array object itself stays as it is.
        auto array = readObject(arrayRef->number);
        if (!array) return std::nullopt;
        const std::string_view at = array->text();
        auto elements = arrayObject(at);
        if (!elements) return std::nullopt;
        // The reference value is replaced in the text by an inline copy of the elements, with the
        // new reference after them.
        text = head + old.substr(0, entry.value->begin) + "[" +
               std::string(at.substr(elements->begin + 1, elements->end - elements->begin - 2)) + " " + ref + "]" +
               old.substr(entry.value->end);
    } else {
        return std::nullopt;  // a name, number or dictionary cannot take a reference
    }
    changedObject result;
    result.object = std::make_unique<pdfObject>(static_cast<int>(text.size()) + 2048);
    result.object->append(text);
    result.number = object;
    result.generation = generation;
    return result;
}

}  // namespace Norvik::veloris
