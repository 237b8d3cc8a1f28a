#pragma once
// The signing engine's negative status codes in plain words for messages.

#include <string>

namespace Norvik::veloris::cli {

// "encrypted PDF documents cannot be signed (-10)": the words and the code.
std::string describeEngineStatus(int status);

}  // namespace Norvik::veloris::cli
