#pragma once
// The time shown on a seal. Rendering asks a clock for the local date and
// time, so tests can fix it.

#include <functional>
#include <string>

namespace Norvik::veloris {

struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
};

using SealClock = std::function<LocalDateTime()>;

// The system clock in the local time zone.
LocalDateTime systemLocalTime();

// "03.03.2024  9:05": day and month with two digits, four-digit year, the
// hour right-aligned in two places, minutes with two digits.
std::string timestampText(const LocalDateTime& time);
std::string timestampText(const SealClock& clock = systemLocalTime);

}  // namespace Norvik::veloris
