#include "platform/UtcTimestamp.h"

#include <gtest/gtest.h>

namespace framewell::platform {
namespace {

TEST(UtcTimestampTest, ParsesOnlyExistingSecondsInTheOneForm) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> unixSeconds;
    };
    const Case cases[] = {
        {"2025-01-01T00:00:00Z", 1'735'689'600},
        {"2024-02-29T23:59:59Z", 1'709'251'199},
        {"1970-01-01T00:00:00Z", 0},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-00-01T00:00:00Z", std::nullopt},
        {"2025-01-01T24:00:00Z", std::nullopt},
        {"2025-01-01T23:60:00Z", std::nullopt},
        {"2025-01-01T23:59:60Z", std::nullopt},
        {"2025-01-01T00:00:00.000Z", std::nullopt},
        {"2025-01-01T00:00:00+00:00", std::nullopt},
        {"2025-01-01t00:00:00z", std::nullopt},
        {"2025-01-01 00:00:00Z", std::nullopt},
        {"2025-01-01T00:00:00Z\n", std::nullopt},
        {"+025-01-01T00:00:00Z", std::nullopt},
        {"2025-1-01T00:00:00Z", std::nullopt},
        // Beyond what the wall clock can count.
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"0001-01-01T00:00:00Z", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto time = UtcTimestamp::parse(QString::fromLatin1(c.text));
        if (!c.unixSeconds) {
            EXPECT_FALSE(time) << c.text;
            continue;
        }
        ASSERT_TRUE(time) << c.text;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count(), *c.unixSeconds);
        EXPECT_EQ(UtcTimestamp::format(*time), QString::fromLatin1(c.text));
    }
}

TEST(UtcTimestampTest, FormatsTruncatedToTheSecond) {
    const WallTime time = WallTime(std::chrono::seconds(1'735'689'600)) + std::chrono::milliseconds(999);
    EXPECT_EQ(UtcTimestamp::format(time), QStringLiteral("2025-01-01T00:00:00Z"));
    EXPECT_EQ(UtcTimestamp::format(WallTime(std::chrono::seconds(-1))), QStringLiteral("1969-12-31T23:59:59Z"));
}

}  // namespace
}  // namespace framewell::platform
