/*
 * Prepares the raw argument list for the toolkit's parser: it turns "/" switches into "-" ones and
 * finds help and version requests. Both passes walk the arguments in order and match each switch
 * word against the table of declared names with matchName. A flag marks the next argument as an
 * option's value, so that argument is copied or skipped untouched. A "--" word ends switch
 * handling for everything after it. infoRequest works on the rewritten list, so any "/" form has
 * already become a dash form there.
 */
#include "app/CommandLineSwitches.h"

#include <array>
#include <string_view>

namespace Norvik::veloris::app {

namespace {

// One declared option; takesValue says whether the next argument is its value when none is
// attached.
struct DeclaredName {
    std::string_view shortName;
    std::string_view longName;
    bool takesValue;
};

constexpr std::array<DeclaredName, 5> kDeclared{{
    {"nq", "nonQualified", false},
    {"r", "reason", true},
    {"l", "location", true},
    {"t", "target", true},
    {"c", "convert", false},
}};

struct Match {
    const DeclaredName* name = nullptr;
    bool isLong = false;
    bool valueAttached = false;  // "name=value" or "name:value"
};

// The declared name at the start of word (after its switch characters).
Match matchName(std::string_view word, bool allowShort, bool allowLong) {
    // The name ends at the first "=" or ":"; "target=x" gives "target" with a value attached, "nq"
    // gives the whole word with none.
    const std::size_t end = word.find_first_of("=:");
    const std::string_view name = word.substr(0, end);
    // For each entry the short name is tried before the long one; names are compared whole, so
    // "tar" or "nqx" match nothing.
    for (const DeclaredName& declared : kDeclared) {
        if (allowShort && name == declared.shortName) return {&declared, false, end != std::string_view::npos};
        if (allowLong && name == declared.longName) return {&declared, true, end != std::string_view::npos};
    }
    return {};
}

}  // namespace

std::vector<std::string> rewriteSlashSwitches(const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    result.reserve(arguments.size());
    // nextIsValue covers the one word after an option that takes a value; rest covers everything
    // after "--".
    bool nextIsValue = false;
    bool rest = false;
    for (const std::string& argument : arguments) {
        const std::string_view word = argument;
        if (rest || nextIsValue) {
            result.push_back(argument);
            nextIsValue = false;
            continue;
        }
        if (word == "--") {
            rest = true;
            result.push_back(argument);
            continue;
        }
        Match match;
        // Dash words are kept as given but still matched, only to learn whether the next word is
        // their value.
        if (word.starts_with("--")) {
            match = matchName(word.substr(2), false, true);
            result.push_back(argument);
        } else if (word.starts_with("-")) {
            match = matchName(word.substr(1), true, false);
            result.push_back(argument);
        } else if (word.starts_with("/")) {
            // A slash word may use either length of name: "/nq" becomes "-nq" and "/location=x"
            // becomes "--location=x", while "/home/a.pdf" matches nothing and stays a path.
            match = matchName(word.substr(1), true, true);
            if (match.name)
                result.push_back((match.isLong ? "--" : "-") + argument.substr(1));
            else
                result.push_back(argument);
        } else {
            result.push_back(argument);
        }
        // For {"/t", "/c"}: "/t" matches t, which takes a value and has none attached, so "/c" is
        // copied as a file name on the next round.
        nextIsValue = match.name && match.name->takesValue && !match.valueAttached;
    }
    return result;
}

InfoRequest infoRequest(const std::vector<std::string>& arguments) {
    bool nextIsValue = false;
    // Values are skipped here too, so in "-t --help" the "--help" is the target's value, not a
    // help request.
    for (const std::string& argument : rewriteSlashSwitches(arguments)) {
        if (nextIsValue) {
            nextIsValue = false;
            continue;
        }
        if (argument == "--") break;
        // Compared whole; whichever of the two comes first returns at once.
        if (argument == "--help") return InfoRequest::help;
        if (argument == "--version") return InfoRequest::version;
        if (argument.starts_with("-")) {
            const bool isLong = argument.starts_with("--");
            // Short names count only after one dash and long names only after two, as the parser
            // reads them.
            const Match match = matchName(std::string_view(argument).substr(isLong ? 2 : 1), !isLong, isLong);
            nextIsValue = match.name && match.name->takesValue && !match.valueAttached;
        }
    }
    return InfoRequest::none;
}

}  // namespace Norvik::veloris::app
