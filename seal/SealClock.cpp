/*
 * Reads the local wall-clock time into a LocalDateTime and formats such a value as day.month.year
 * hour:minute text.
 */
#include "seal/SealClock.h"

#include <cstdio>
#include <ctime>

namespace Norvik::veloris {

LocalDateTime systemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values here.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::string timestampText(const LocalDateTime& time) {
    char text[64];
    // Hours are padded with a space to two places, so 9:05 appears as " 9:05".
    std::snprintf(text, sizeof text, "%02d.%02d.%4d %2d:%02d", time.day, time.month, time.year, time.hour,
                  time.minute);
    return text;
}

std::string timestampText(const SealClock& clock) { return timestampText(clock()); }

}  // namespace Norvik::veloris
