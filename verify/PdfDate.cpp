/*
 * Turns a PDF date string into seconds since the epoch. It reads the four-digit year, then each
 * optional two-digit part up to the seconds, then an optional UTC offset, and rejects anything
 * left over. Each number is taken from the front of the text with takeNumber, within the given
 * bounds.
 */
#include "verify/PdfDate.h"

#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

// An optional part: absent when the text ends or goes on with the offset.
bool partFollows(std::string_view text) {
    // "2025Z" stops after the year, and the offset is left to the caller.
    return !text.empty() && text.front() != 'Z' && text.front() != '+' && text.front() != '-';
}

}  // namespace

std::optional<std::time_t> pdfDate(std::string_view text) {
    if (text.starts_with("D:")) text.remove_prefix(2);
    std::tm parts{};
    const auto year = takeNumber(text, 4, 0, 9999);
    if (!year) return std::nullopt;
    parts.tm_year = *year - 1900;
    // A date that stops early falls back to January, the first day and midnight, so "D:2025" is
    // 2025-01-01T00:00:00.
    parts.tm_mday = 1;
    struct Part {
        int low, high;
        int* into;
        int shift;
    };
    // tm_mon counts from 0, hence the shift of -1. Seconds may be 60, for a leap second.
    const Part following[] = {{1, 12, &parts.tm_mon, -1}, {1, 31, &parts.tm_mday, 0}, {0, 23, &parts.tm_hour, 0},
                              {0, 59, &parts.tm_min, 0},  {0, 60, &parts.tm_sec, 0}};
    for (const Part& part : following) {
        if (!partFollows(text)) break;
        const auto value = takeNumber(text, 2, part.low, part.high);
        if (!value) return std::nullopt;
        *part.into = *value + part.shift;
    }
    std::time_t offset = 0;
    if (!text.empty()) {
        const char sign = text.front();
        if (sign != 'Z' && sign != '+' && sign != '-') return std::nullopt;
        text.remove_prefix(1);
        // A bare "Z" is offset 0 and "+05" alone is five hours. "-05'30'" and "-0530" both give
        // minus 19800 seconds.
        if (sign != 'Z' || !text.empty()) {
            // "Z" may be followed by "00'00'" as well.
            const auto hours = text.empty() ? std::optional<int>(0) : takeNumber(text, 2, 0, 23);
            if (!hours) return std::nullopt;
            int minutes = 0;
            if (text.starts_with('\'')) text.remove_prefix(1);
            if (!text.empty()) {
                const auto value = takeNumber(text, 2, 0, 59);
                if (!value) return std::nullopt;
                minutes = *value;
                if (text.starts_with('\'')) text.remove_prefix(1);
            }
            if (!text.empty()) return std::nullopt;
            offset = (*hours * 60 + minutes) * 60;
            if (sign == '-') offset = -offset;
        }
    }
    // Example: "D:20250301093000+01'00'" is read by timegm as 09:30 UTC; less the 3600-second
    // offset, that gives 08:30 UTC.
    const std::time_t local = timegm(&parts);
    // -1 marks failure, except in 1969, where it can be the real instant one second before the
    // epoch.
    if (local == static_cast<std::time_t>(-1) && *year != 1969) return std::nullopt;
    // The date is local time at that offset from UTC.
    return local - offset;
}

}  // namespace Norvik::veloris::verify
