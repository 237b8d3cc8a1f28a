#include "verify/Time.h"

#include <array>

namespace Norvik::veloris::verify {

std::optional<std::time_t> instantOf(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    return timegm(&parts);
}

std::string isoTime(std::time_t instant) {
    std::tm parts{};
    std::array<char, 32> text{};
    if (gmtime_r(&instant, &parts) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return {};
    return text.data();
}

}  // namespace Norvik::veloris::verify
