// Validity times as UTC instants: both ASN.1 time types, the two-digit year
// pivot at 70, seconds and fractions, zone offsets, and malformed values.

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <memory>
#include <string>

#include <openssl/asn1.h>

#include "token/TrustedCertStore.h"

namespace {

using Norvik::TrustedCertStore;

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timegm(&fields);
}

struct TimeCase {
    const char* text;
    int type;  // V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME or another type
    std::time_t expected;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << '"' << c.text << "\" type " << c.type; }

class Asn1TimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Asn1TimeTest, ConvertsToSecondsSince1970) {
    const TimeCase& c = GetParam();
    // Set as raw octets, without OpenSSL's own validation, so that malformed
    // values reach the conversion too.
    std::unique_ptr<ASN1_STRING, decltype(&ASN1_STRING_free)> time(ASN1_STRING_type_new(c.type), ASN1_STRING_free);
    ASSERT_TRUE(time);
    ASSERT_EQ(ASN1_STRING_set(time.get(), c.text, static_cast<int>(std::string(c.text).size())), 1);
    EXPECT_EQ(TrustedCertStore::asn1TimeToTime(time.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Asn1TimeTest,
    ::testing::Values(
        // The pivot: 49 is 2049, 50 is 2050 (not RFC 5280's 1950), 70 is 1970.
        TimeCase{"491231235959Z", V_ASN1_UTCTIME, utc(2049, 12, 31, 23, 59, 59)},
        TimeCase{"500101000000Z", V_ASN1_UTCTIME, utc(2050, 1, 1, 0, 0, 0)},
        TimeCase{"700101000000Z", V_ASN1_UTCTIME, 0},
        TimeCase{"991231235959Z", V_ASN1_UTCTIME, utc(1999, 12, 31, 23, 59, 59)},
        // Seconds are optional in UTCTime.
        TimeCase{"2403010915Z", V_ASN1_UTCTIME, utc(2024, 3, 1, 9, 15, 0)},
        // An offset is local time: the instant is the written time minus it.
        TimeCase{"240301091502+0100", V_ASN1_UTCTIME, utc(2024, 3, 1, 8, 15, 2)},
        TimeCase{"240301091502-0230", V_ASN1_UTCTIME, utc(2024, 3, 1, 11, 45, 2)},
        TimeCase{"2403010915+0100", V_ASN1_UTCTIME, utc(2024, 3, 1, 8, 15, 0)},
        // Leap day.
        TimeCase{"240229120000Z", V_ASN1_UTCTIME, utc(2024, 2, 29, 12, 0, 0)},
        TimeCase{"20240301091502Z", V_ASN1_GENERALIZEDTIME, utc(2024, 3, 1, 9, 15, 2)},
        TimeCase{"20500101000000Z", V_ASN1_GENERALIZEDTIME, utc(2050, 1, 1, 0, 0, 0)},
        // A fraction of a second is ignored.
        TimeCase{"20240301091502.123Z", V_ASN1_GENERALIZEDTIME, utc(2024, 3, 1, 9, 15, 2)},
        TimeCase{"20240301091502.5+0100", V_ASN1_GENERALIZEDTIME, utc(2024, 3, 1, 8, 15, 2)},
        // Exactly twelve characters: a two-digit year.
        TimeCase{"240301091502", V_ASN1_GENERALIZEDTIME, utc(2024, 3, 1, 9, 15, 2)},
        // Unreadable values give 0.
        TimeCase{"24030109Z", V_ASN1_UTCTIME, 0},
        TimeCase{"", V_ASN1_UTCTIME, 0},
        TimeCase{"2403AB091502Z", V_ASN1_UTCTIME, 0},
        TimeCase{"241301091502Z", V_ASN1_UTCTIME, 0},
        TimeCase{"240301091502+01", V_ASN1_UTCTIME, 0},
        TimeCase{"2024030109", V_ASN1_GENERALIZEDTIME, 0},
        TimeCase{"240301091502Z", V_ASN1_OCTET_STRING, 0}),
    [](const ::testing::TestParamInfo<TimeCase>& info) {
        std::string name = "row" + std::to_string(info.index) + "_";
        for (const char c : std::string(info.param.text)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Asn1TimeNullTest, NullTimeGivesZero) { EXPECT_EQ(TrustedCertStore::asn1TimeToTime(nullptr), 0); }

}  // namespace
