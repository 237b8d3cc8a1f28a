#pragma once
// The path joining rule used for every folder the program builds.

#include <string>

namespace Norvik {

// Joins a and b with exactly one separator: "/" is added when a is not empty
// and ends in neither "/" nor "\"; one leading "/" or "\" of b is dropped.
// An empty b leaves a with its separator.
std::string joinPath(const std::string& a, const std::string& b);

}  // namespace Norvik
