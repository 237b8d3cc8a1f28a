#pragma once

#include <string>

namespace Norvik {

// The user's home folder: $HOME, else the home of the user's account entry;
// empty when neither is known.
std::string homeFolder();

}  // namespace Norvik
