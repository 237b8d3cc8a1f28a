// Object lookup and dictionary queries: every answer comes from one object's
// text, searched for a plain byte key (a key without "/" also matches inside
// a longer word, which the callers rely on: "Pages" finds /Pages).

#include "infra/LogStream.h"
#include "pdf/ByteScan.h"
#include "pdf/NumberText.h"
#include "pdf/pdfTools.h"

#include <algorithm>
#include <limits>
#include <set>

namespace Norvik::veloris {

namespace {

constexpr std::string_view valueDelimiters = " />\n\r";

std::optional<int> toInt(std::optional<long long> value) {
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Reference numbers of the array that opens at `open` ("[" in text): the
// first number before every "R" up to the closing "]".
std::vector<int> arrayReferences(std::string_view t, std::size_t open) {
    std::vector<int> refs;
    const std::size_t close = scan::find(t, "]", open, t.size());
    if (close == scan::npos) return refs;
    std::size_t from = open + 1;
    while (refs.size() < pdfTools::maxReferences) {
        const std::size_t r = scan::find(t, "R", from, close);
        if (r == scan::npos) break;
        scan::Cursor cursor(t, from, r);
        if (auto number = toInt(cursor.readInt())) refs.push_back(*number);
        from = r + 1;
    }
    return refs;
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

int pdfTools::getReference(int object, std::string_view key) {
    logDebug("PdfTools: getReference ", key, " for ObjID ", object);
    auto o = readObject(object);
    if (!o) {
        logError("PdfTools: getting object", object, "failed.");
        return PDFPARSE_ERROR;
    }
    const std::string_view t = o->text();
    auto k = o->find(key);
    if (!k) {
        logDebug("PdfTools: getReference - search string not found, return 0");
        return 0;
    }
    const std::size_t after = static_cast<std::size_t>(*k) + key.size();
    // A direct dictionary as value: an AcroForm written inline in the catalog.
    if (scan::startsWith(t, after, "<<") || scan::startsWith(t, after + 1, "<<")) {
        if (t.find("/Fields") != std::string_view::npos) {
            logError("PdfTools: getReference maybe");
            return object;
        }
        logError("PdfTools: getting object", object, "failed.");
        logError("PdfTools: getReference PDFPARSE_ERROR");
        return PDFPARSE_ERROR;
    }
    const std::size_t r = scan::find(t, "R", after, t.size());
    if (r == scan::npos) return PDFPARSE_ERROR;
    const std::size_t bracket = scan::find(t, "[", after, r);
    scan::Cursor cursor(t, bracket == scan::npos ? after : bracket + 1, r);
    return toInt(cursor.readInt()).value_or(PDFPARSE_ERROR);
}

std::optional<std::vector<int>> pdfTools::getReferences(int object, std::string_view key) {
    logDebug("PdfTools: getReferences ", key, " for ObjID ", object);
    auto o = readObject(object);
    if (!o) return std::nullopt;
    const std::string_view t = o->text();
    auto k = o->find(key);
    if (!k) {
        logDebug("PdfTools: getReferences not found");
        return std::vector<int>{};
    }
    const std::size_t after = static_cast<std::size_t>(*k) + key.size();
    scan::Cursor value(t, after, t.size());
    value.skipSpace();
    // A direct array must be the value itself; a "[" further on belongs to
    // another key (/Kids 7 0 R/MediaBox[...]).
    if (scan::startsWith(t, value.pos(), "[")) return arrayReferences(t, value.pos());

    const std::size_t r = scan::find(t, "R", after, t.size());
    if (r == scan::npos) return std::vector<int>{};
    scan::Cursor cursor(t, after, r);
    auto number = toInt(cursor.readInt());
    if (!number) return std::vector<int>{};
    if (auto target = readObject(*number)) {
        const std::string_view at = target->text();
        const std::size_t open = at.find('[');
        if (at.find('/') == std::string_view::npos && open != std::string_view::npos) {
            return arrayReferences(at, open);
        }
    }
    return std::vector<int>{*number};
}

int pdfTools::getIntValue(int object, std::string_view key) {
    auto o = readObject(object);
    if (!o) {
        logError("PdfTools: getIntValue - object ", object, " not found ");
        if (fp_pdf) fp_pdf->status = PDFPARSE_ERROR;
        return PDFPARSE_ERROR;
    }
    cutOffSubDirectories(*o);
    const std::string_view t = o->text();
    auto k = o->find(key);
    if (!k) {
        logDebug("PdfTools: getIntValue - string ", key, " not found ");
        return 0;
    }
    const std::size_t after = static_cast<std::size_t>(*k) + key.size();
    const std::size_t end = scan::findAny(t, "/>", after, t.size());
    if (end == scan::npos) {
        logError("PdfTools: getIntValue failed");
        return 0;
    }
    scan::Cursor cursor(t, after, end);
    return toInt(cursor.readInt()).value_or(0);
}

std::optional<std::string> pdfTools::getStrParam(int object, std::string_view key) {
    logDebug("PdfTools: getStrParam ", key, " for object id ", object);
    auto o = readObject(object);
    if (!o) {
        logDebug("PdfTools: getStrParam lResult == nullptr");
        return std::nullopt;
    }
    logDebug("PdfTools: getStrParam cutOffSubDirectories()");
    cutOffSubDirectories(*o);
    logDebug("PdfTools: getStrParam cutOffSubDirectories() successful");
    const std::string_view t = o->text();
    auto at = [&t](std::size_t i) { return i < t.size() ? t[i] : '\0'; };

    std::optional<std::string> result;
    std::size_t searchFrom = 0;
    while (true) {
        logDebug("PdfTools: getStrParam worker loop");
        const std::size_t k = scan::find(t, key, searchFrom, t.size());
        if (k == scan::npos) {
            logDebug("PdfTools: getStrParam searchString not found");
            return std::nullopt;
        }
        const std::size_t s = k + key.size();
        const char next = at(s);
        if (next != ' ' && next != '/' && next != '(' && next != '\r') {
            searchFrom = k + 1;
            continue;
        }
        logDebug("PdfTools: getStrParam cut substring from root, lPos1[1] == ",
                 static_cast<int>(static_cast<unsigned char>(at(s + 1))));
        std::size_t begin = 0;
        std::size_t end = scan::npos;
        if (at(s + 1) == '/') {
            begin = s + 2;
            end = scan::findAny(t, valueDelimiters, begin, t.size());
        } else if (at(s) == '(' || at(s + 1) == '(') {
            // A literal string: the ")" is taken to stand right before the delimiter.
            begin = (at(s) == '(' ? s : s + 1) + 1;
            end = scan::findAny(t, "/>\n\r", begin, t.size());
            if (end != scan::npos) end = std::max(begin, end - 1);
        } else {
            begin = s + 1;
            end = scan::findAny(t, valueDelimiters, begin, t.size());
        }
        if (end != scan::npos) {
            logDebug("PdfTools: getStrParam copy string to result with size", static_cast<long long>(end - begin));
            result = std::string(t.substr(begin, end - begin));
        }
        break;
    }
    logDebug("PdfTools: getStrParam worker loop finished");
    if (!result) {
        logDebug("PdfTools: getStrParam lResult == nullptr");
        return std::nullopt;
    }
    if (result->starts_with("<") && result->find_first_not_of("<0123456789abcdefABCDEF>") == std::string::npos) {
        logError("PdfTools: getStrParam lResult could not be decoded");
        return std::string("***could not be decoded***");
    }
    logDebug("PdfTools: getStrParam successful, returns ", *result);
    return result;
}

bool pdfTools::checkParam(int object, std::string_view key, std::string_view expected) {
    auto o = readObject(object);
    if (!o) return false;
    const std::string_view t = o->text();
    auto k = o->find(key);
    if (!k) return false;
    const std::size_t mark = scan::findAny(t, "/>", static_cast<std::size_t>(*k) + key.size(), t.size());
    if (mark == scan::npos) return false;
    const std::size_t end = scan::findAny(t, valueDelimiters, mark + 1, t.size());
    if (end == scan::npos || end - (mark + 1) >= 256) return false;
    return t.substr(mark + 1, end - mark - 1).find(expected) != std::string_view::npos;
}

std::optional<std::string> pdfTools::getArrayString(int object) {
    logDebug("PdfTools: getArrayString: ", "MediaBox");
    auto o = readObject(object);
    if (!o) {
        logError("PdfTools: getArrayString - object ", object, " not found");
        return std::nullopt;
    }
    std::string_view t = o->text();
    auto k = o->find("MediaBox");
    if (!k) {
        logError("PdfTools: getArrayString - string ", object, " not found");
        return std::nullopt;
    }
    std::size_t from = static_cast<std::size_t>(*k) + 8;
    scan::Cursor cursor(t, from, t.size());
    auto number = toInt(cursor.readInt());
    auto generation = number ? cursor.readInt() : std::nullopt;
    auto r = generation ? cursor.readChar() : std::nullopt;
    std::unique_ptr<pdfObject> indirect;
    if (r == 'R' && *number != 0) {
        indirect = readObject(*number);
        if (!indirect) return std::nullopt;
        t = indirect->text();
        from = 0;
    }
    const std::size_t open = scan::find(t, "[", from, t.size());
    if (open == scan::npos) return std::nullopt;
    const std::size_t close = scan::find(t, "]", open, t.size());
    if (close == scan::npos) return std::nullopt;
    return std::string(t.substr(open + 1, close - open - 1));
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
        if (!visited.insert(kid).second) {
            logError("PdfTools: findAPage - getting page object failed");
            return PDFPAGE_ERROR;
        }
        page = kid;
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
    if (old.find("endobj") == std::string::npos) old += "\nendobj\n";
    // Changing the generation would leave every existing "n g R" pointing
    // at nothing: the new version keeps the object's own.
    const int generation = fp_pdf->raw->generationOf(object).value_or(0);
    const std::string head = intText(object) + " " + intText(generation) + " obj\n";
    const std::string ref = intText(reference) + " 0 R";

    std::string text;
    const std::size_t k = old.find(key);
    if (k == std::string::npos) {
        if (!old.starts_with("<<")) return std::nullopt;  // only a dictionary can take the key
        text = head + "<<" + std::string(key) + " [" + ref + "]" + old.substr(2);
    } else {
        const std::size_t after = k + key.size();
        const std::size_t c = old.find_first_of("[/>123456789", after);
        if (c == std::string::npos || old[c] == '/' || old[c] == '>') return std::nullopt;
        if (old[c] == '[') {
            text = head + old.substr(0, c + 1) + ref + " " + old.substr(c + 1);
        } else {
            // An indirect array: copied inline with the new reference last;
            // the array object itself stays as it is.
            const std::size_t r = old.find('R', c);
            if (r == std::string::npos) return std::nullopt;
            scan::Cursor cursor(old, c, r);
            auto arrayNumber = toInt(cursor.readInt());
            if (!arrayNumber || !cursor.readInt()) return std::nullopt;
            auto array = readObject(*arrayNumber);
            if (!array) return std::nullopt;
            const std::string_view at = array->text();
            const std::size_t open = at.find('[');
            const std::size_t close = open == std::string_view::npos ? open : at.find(']', open);
            if (close == std::string_view::npos) return std::nullopt;
            text = head + old.substr(0, c) + "[" + std::string(at.substr(open + 1, close - open - 1)) + " " + ref +
                   "]" + old.substr(r + 1);
        }
    }
    changedObject result;
    result.object = std::make_unique<pdfObject>(static_cast<int>(text.size()) + 2048);
    result.object->append(text);
    result.number = object;
    result.generation = generation;
    return result;
}

}  // namespace Norvik::veloris
