/*
 * Converts between ASN.1 times, Unix seconds in UTC and ISO 8601 text. instantOf and isoInstant go
 * through a std::tm that timegm reads as UTC, and isoTime goes back through gmtime_r. isoInstant
 * reads its text left to right with takeNumber and take, and each helper removes only what it
 * matched.
 */
#include "verify/Time.h"

#include <array>
#include <cctype>

namespace Norvik::veloris::verify {

std::optional<std::time_t> instantOf(const ASN1_TIME* time) {
    std::tm parts{};
    // A null time and a time that OpenSSL cannot break into fields both give none, so callers
    // never get a zero instant by mistake.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    // timegm reads the fields as UTC, so the local time zone of this computer never shifts the
    // result.
    return timegm(&parts);
}

std::string isoTime(std::time_t instant) {
    std::tm parts{};
    std::array<char, 32> text{};
    if (gmtime_r(&instant, &parts) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return {};
    // An empty string stands for an instant that gmtime_r or strftime could not render.
    return text.data();
}

std::optional<int> takeNumber(std::string_view& text, std::size_t digits, int low, int high) {
    // The size is checked before any character is read, so a short text gives none without reading
    // past its end.
    if (text.size() < digits) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (value < low || value > high) return std::nullopt;
    // The prefix is removed only after every digit and the range have passed, so a failed call
    // leaves the text as it was for the caller's next attempt.
    text.remove_prefix(digits);
    return value;
}

namespace {

bool take(std::string_view& text, char c) {
    if (!text.starts_with(c)) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<std::time_t> isoInstant(std::string_view text) {
    std::tm parts{};
    // The year must be exactly four digits from 1970, so "2026-12-16" gives 2026, while "26-12-16"
    // gives none.
    const auto year = takeNumber(text, 4, 1970, 9999);
    if (!year || !take(text, '-')) return std::nullopt;
    const auto month = takeNumber(text, 2, 1, 12);
    if (!month || !take(text, '-')) return std::nullopt;
    const auto day = takeNumber(text, 2, 1, 31);
    if (!day) return std::nullopt;
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    std::time_t offset = 0;
    // A date alone is midnight UTC; the time part, and any offset after it, is read only after a
    // "T" or a space.
    if (take(text, 'T') || take(text, ' ')) {
        const auto hour = takeNumber(text, 2, 0, 23);
        if (!hour || !take(text, ':')) return std::nullopt;
        const auto minute = takeNumber(text, 2, 0, 59);
        if (!minute) return std::nullopt;
        parts.tm_hour = *hour;
        parts.tm_min = *minute;
        if (take(text, ':')) {
            // A limit of 60 lets a leap second through, and timegm carries it into the next
            // minute.
            const auto second = takeNumber(text, 2, 0, 60);
            if (!second) return std::nullopt;
            parts.tm_sec = *second;
        }
        if (!take(text, 'Z') && !text.empty()) {
            const char sign = text.front();
            if (sign != '+' && sign != '-') return std::nullopt;
            text.remove_prefix(1);
            const auto hours = takeNumber(text, 2, 0, 23);
            if (!hours) return std::nullopt;
            // The colon in the offset may be left out, so "+0100" and "+01:00" both give 3600
            // seconds.
            take(text, ':');
            const auto minutes = takeNumber(text, 2, 0, 59);
            if (!minutes) return std::nullopt;
            // Local time minus the offset gives UTC: "10:00+01:00" has an offset of 3600 and ends
            // as 09:00Z, and a "-" offset is added instead.
            offset = (*hours * 60 + *minutes) * 60;
            if (sign == '-') offset = -offset;
        }
    }
    // Anything left over gives none, such as text after the "Z" or an offset after a date with no
    // time.
    if (!text.empty()) return std::nullopt;
    return timegm(&parts) - offset;
}

}  // namespace Norvik::veloris::verify
