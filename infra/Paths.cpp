/*
 * Joins two path pieces with one separator; a trailing "/" or "\" of a counts as that separator,
 * and an added one is always "/".
 */
#include "infra/Paths.h"

namespace Norvik {

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::string joinPath(const std::string& a, const std::string& b) {
    std::string joined = a;
    if (!joined.empty() && !isSeparator(joined.back())) joined += '/';
    if (!b.empty() && isSeparator(b.front())) {
        // Only b's first separator is dropped: "a" and "//b" give "a//b", and an empty a with "/x"
        // gives "x".
        joined.append(b, 1, std::string::npos);
    } else {
        joined += b;
    }
    return joined;
}

}  // namespace Norvik
