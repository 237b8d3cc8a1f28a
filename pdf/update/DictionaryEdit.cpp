/*
 * Builds the new text of an indirect object by copying its value's bytes from object.text while
 * leaving out the entries to drop and splicing `add` in once, right behind the dictionary's "<<".
 * The result is wrapped as "n g obj" … "endobj", so nothing outside the value is kept.
 */
#include "pdf/update/DictionaryEdit.h"

#include "pdf/syntax/NumberText.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Norvik::veloris {

std::string editedObject(const IndirectObject& object, int generation, const PdfValue& dictionary,
                         std::initializer_list<std::string_view> drop, std::string_view add) {
    // The byte ranges of the value that are left out, in text order.
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (std::size_t i = 0; i < dictionary.keys().size(); ++i) {
        const std::string& key = dictionary.keys()[i];
        if (std::find(drop.begin(), drop.end(), key) != drop.end())
            cuts.emplace_back(dictionary.keyBegin(i), dictionary.items()[i].end());
    }
    const std::string_view text = object.text;
    // The insertion point is `dictionary.begin() + 2`, just past "<<". The dictionary may be
    // nested, so it can lie well after object.value.begin().
    const std::size_t insertAt = dictionary.begin() + 2;
    std::string value;
    std::size_t at = object.value.begin();
    const auto copyTo = [&](std::size_t until) {
        if (until > at) value.append(text.substr(at, until - at));
        // `at` never moves back, so overlapping or repeated cuts copy nothing twice.
        at = std::max(at, until);
    };
    bool inserted = false;
    // Example: a value "<</V 5 0 R/T(a)>>" at offset 10 with drop {"V"} has one cut [12, 20). The
    // loop copies "<<", appends `add`, then skips to 20 and keeps "/T(a)>>".
    for (const auto& [begin, end] : cuts) {
        if (!inserted && insertAt <= begin) {
            copyTo(insertAt);
            value.append(add);
            inserted = true;
        }
        copyTo(begin);
        at = std::max(at, end);
    }
    if (!inserted) {
        copyTo(insertAt);
        value.append(add);
    }
    copyTo(object.value.end());
    return intText(object.number) + " " + intText(generation) + " obj\n" + value + "\r\nendobj\r\n";
}

}  // namespace Norvik::veloris
