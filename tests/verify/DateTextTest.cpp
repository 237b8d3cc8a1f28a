// Times as documents and the command line write them: a signature's /M
// (ISO 32000-1, 7.9.4) and --at (ISO 8601).

#include <gtest/gtest.h>

#include "verify/PdfDate.h"
#include "verify/Time.h"

namespace {

namespace verify = Norvik::veloris::verify;

constexpr std::time_t kEvening = 1797455340;  // 2026-12-16T21:09:00Z

TEST(DateTexts, PdfDatesWithEveryPartOptional) {
    struct Row {
        const char* text;
        std::optional<std::time_t> instant;
    } rows[] = {
        {"D:20261216210900Z", kEvening},
        {"D:20261216220900+01'00'", kEvening},
        {"D:20261216220900+01'00", kEvening},  // the closing apostrophe left out, as some writers do
        {"D:20261216153900-05'30'", kEvening},
        {"20261216210900Z", kEvening},         // without "D:"
        {"D:202612162109", kEvening},          // no seconds, no offset: UTC
        {"D:2026", 1767225600},                // the first of January
        {"D:20261316210900Z", std::nullopt},   // month 13
        {"D:2026121621090", std::nullopt},     // a digit short
        {"D:20261216210900X", std::nullopt},
        {"D:20261216210900+01'00'junk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(verify::pdfDate(row.text), row.instant);
    }
}

TEST(DateTexts, IsoInstantsOfTheCommandLine) {
    struct Row {
        const char* text;
        std::optional<std::time_t> instant;
    } rows[] = {
        {"2026-12-16T21:09:00Z", kEvening},
        {"2026-12-16T21:09", kEvening},
        {"2026-12-16 21:09", kEvening},
        {"2026-12-16T22:09+01:00", kEvening},
        {"2026-12-16T16:09:00-0500", kEvening},
        {"2026-12-16", kEvening - (21 * 60 + 9) * 60},
        {"2026-12-16T25:00", std::nullopt},
        {"16.12.2026", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-12-16T21:09Zjunk", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(verify::isoInstant(row.text), row.instant);
    }
    EXPECT_EQ(verify::isoTime(kEvening), "2026-12-16T21:09:00Z");
}

}  // namespace
