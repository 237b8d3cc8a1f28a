#pragma once
// Number formatting for PDF text, always in the C locale ("." as decimal
// separator) whatever locale the process runs in.

#include <string>

namespace Norvik::veloris {

// "%d"
std::string intText(long long value);
// "%f": fixed notation with six decimals.
std::string fixedText(double value);
// The default notation of a text stream ("%g"): six significant digits
// without trailing zeros (25, 12.5, 33.3333). Values that "%g" would write
// with an exponent, which PDF syntax does not allow, are written in fixed
// notation instead.
std::string shortText(double value);
// "%0<width>d" (pad '0') or "%<width>d" (pad ' '); wider values are not cut.
std::string paddedText(long long value, int width, char pad);

}  // namespace Norvik::veloris
