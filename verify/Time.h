#pragma once
// Instants as the verification handles them: seconds since 1970-01-01 UTC,
// read from ASN.1 times by RFC 5280's rules and written as ISO 8601 in UTC.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/asn1.h>

namespace Norvik::veloris::verify {

// A UTCTime or GeneralizedTime (RFC 5280 4.1.2.5: a two-digit year below 50
// is 20YY); none when it cannot be read.
std::optional<std::time_t> instantOf(const ASN1_TIME* time);

// "2025-03-01T09:30:00Z".
std::string isoTime(std::time_t instant);

// "2026-12-16", "2026-12-16T21:09", "2026-12-16T21:09:30Z", "…+01:00" (also
// with a space for the "T"): an instant in ISO 8601; a time without an
// offset is UTC. None otherwise.
std::optional<std::time_t> isoInstant(std::string_view text);

// The next `digits` characters of text as a number within [low, high],
// taken off the text; none (and nothing taken) when they are not.
std::optional<int> takeNumber(std::string_view& text, std::size_t digits, int low, int high);

// How far clocks of servers and of this computer may disagree when a
// freshness or an order of times is judged.
inline constexpr std::time_t kClockSkewSeconds = 5 * 60;

}  // namespace Norvik::veloris::verify
