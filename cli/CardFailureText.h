#pragma once
// Why the card could not sign, in plain words for the terminal.

#include "cms/SigningFailure.h"

namespace Norvik::veloris::cli {

const char* describeCardFailure(cms::SigningFailure failure);

}  // namespace Norvik::veloris::cli
