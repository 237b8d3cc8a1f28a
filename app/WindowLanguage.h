#pragma once
// Which language the window speaks, apart from the toolkit: German, the
// program's own texts, for a German user; English for everyone else; the
// setting [Window] Language ("de" or "en") forces either.

#include <functional>
#include <string>

namespace Norvik::veloris::app {

enum class WindowLanguage { german, english };

// setting: the stored choice ("de", "en"; anything else: the user's own).
// environment: getenv or a stand-in; the user's language is the first set
// of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG, as gettext
// reads them.
WindowLanguage chooseWindowLanguage(const std::string& setting,
                                    const std::function<const char*(const char*)>& environment);

}  // namespace Norvik::veloris::app
