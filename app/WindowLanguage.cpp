/*
 * Picks German or English from a forced setting or from the first non-empty locale variable,
 * judging only the language code before any separator.
 */
#include "app/WindowLanguage.h"

#include <algorithm>
#include <cctype>

namespace Norvik::veloris::app {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "de", "de_DE.UTF-8", "de_AT@euro", "de-CH": German.
bool german(const std::string& name) {
    // The code ends at the first of _ . @ - :, so "de_AT@euro" gives "de", while "deutsch" stays
    // whole and is not German.
    const std::string code = lowered(name.substr(0, name.find_first_of("_.@-:")));
    return code == "de" || code == "deu" || code == "ger";
}

}  // namespace

WindowLanguage chooseWindowLanguage(const std::string& setting,
                                    const std::function<const char*(const char*)>& environment) {
    const std::string forced = lowered(setting);
    if (forced == "de") return WindowLanguage::german;
    if (forced == "en") return WindowLanguage::english;
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment ? environment(variable) : nullptr;
        if (value == nullptr || *value == '\0') continue;
        // Only the first set variable decides: a non-German value there gives English even when a
        // later variable is German.
        return german(value) ? WindowLanguage::german : WindowLanguage::english;
    }
    return WindowLanguage::english;
}

}  // namespace Norvik::veloris::app
