#pragma once
// Dates as PDF writes them (ISO 32000-1, 7.9.4): "D:YYYYMMDDHHmmSSOHH'mm'",
// every part after the year optional, O one of "+", "-", "Z". A signature's
// /M is one.

#include <ctime>
#include <optional>
#include <string_view>

namespace Norvik::veloris::verify {

// The instant the date names; none when it is no such date (the "D:" may
// be missing, as some writers leave it out; a trailing apostrophe of the
// offset too).
std::optional<std::time_t> pdfDate(std::string_view text);

}  // namespace Norvik::veloris::verify
