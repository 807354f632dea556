// The capture engine's environment probes: account region, capture-format
// preference, frame durations and rate drift, the exception guard and the
// processor name.

#include "capture/engine/CaptureEnvironmentProbes.h"

#include "app/L10nManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <limits>

namespace framewell {
namespace {

using Probes = CaptureEnvironmentProbes;
using Region = CaptureEnvironmentProbes::AccountRegion;

std::optional<QString> text(const char* value) {
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

TEST(EnvironmentProbesTest, RegionFollowsStoredThenConfiguredThenLocale) {
    struct Case {
        const char* stored;
        const char* configured;
        const char* locale;
        Region expected;
    };
    const Case cases[] = {
        {nullptr, "CN", nullptr, Region::cn},
        {"Global", "cn", nullptr, Region::global},
        {"CN", "global", "US", Region::cn},
        {"europe", "Global", "CN", Region::global},
        {nullptr, "europe", "cn", Region::cn},  // the locale code is upper-cased
        {nullptr, "global", "CN", Region::global},
        {nullptr, " cn", nullptr, Region::global},  // not trimmed
        {nullptr, nullptr, nullptr, Region::global},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Probes::resolveDefault(text(c.stored), text(c.configured), text(c.locale)), c.expected)
            << (c.stored ? c.stored : "-") << " " << (c.configured ? c.configured : "-") << " "
            << (c.locale ? c.locale : "-");
    }
}

TEST(EnvironmentProbesTest, RegionReadsDefaultsBuildSettingAndLocale) {
    platform::UserDefaults defaults;
    const QLocale china(QLocale::Chinese, QLocale::China);
    QProcessEnvironment environment;

    // Nothing configured counts as "global", which decides before the locale.
    EXPECT_EQ(Probes::resolveAccountRegion(defaults, environment, china), Region::global);

    environment.insert(QString::fromLatin1(Probes::accountRegionInfoKey), QStringLiteral("staging-eu"));
    EXPECT_EQ(Probes::resolveAccountRegion(defaults, environment, china), Region::cn);
    EXPECT_EQ(Probes::resolveAccountRegion(defaults, environment, QLocale(QLocale::German, QLocale::Germany)),
              Region::global);

    defaults.set(QString::fromLatin1(Probes::regionPreferenceKey), QStringLiteral("Global"));
    EXPECT_EQ(Probes::resolveAccountRegion(defaults, environment, china), Region::global);
    EXPECT_EQ(Probes::rawValue(Region::cn), QStringLiteral("cn"));
}

TEST(EnvironmentProbesTest, FormatPreferenceIsNormalisedAndAutoMeansV024OnMS2130AtConnect) {
    struct Case {
        const char* stored;
        bool ms2130;
        bool connect;
        const char* expected;
    };
    const Case cases[] = {
        {"  AUTO \n", true, true, "v024"},
        {"  AUTO \n", true, false, "auto"},
        {"  AUTO \n", false, true, "auto"},
        {"", true, true, "v024"},
        {"", false, false, ""},
        {"NV12", true, true, "nv12"},
        {"\t2vuy", false, false, "2vuy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Probes::normalizedFormatPreference(QString::fromUtf8(c.stored), c.ms2130, c.connect),
                  QString::fromUtf8(c.expected))
            << c.stored << " ms2130=" << c.ms2130 << " connect=" << c.connect;
    }
}

platform::CaptureFrameRateRange range(double minRate, double maxRate, platform::CaptureFrameDuration minDuration,
                                      platform::CaptureFrameDuration maxDuration) {
    return platform::CaptureFrameRateRange{minRate, maxRate, minDuration, maxDuration};
}

TEST(EnvironmentProbesTest, FrameDurationPicksTheClosestRangeAndItsEnd) {
    const platform::CaptureFrameDuration d60{1001, 60000};
    const platform::CaptureFrameDuration d30{1, 30};
    const platform::CaptureFrameDuration d1{1, 1};
    const auto upTo30 = range(1, 30, d30, d1);
    const auto upTo60 = range(1, 59.94, d60, d1);
    const auto fixed25 = range(25, 25.05, {1, 25}, {1, 25});
    struct Case {
        const char* name;
        std::vector<platform::CaptureFrameRateRange> ranges;
        double target;
        std::optional<platform::CaptureFrameDuration> expected;
    };
    const Case cases[] = {
        {"near the maximum", {upTo30, upTo60}, 59.94, d60},
        {"inside a range", {upTo60}, 25, platform::CaptureFrameDuration{40000000, 1000000000}},
        {"at the minimum", {upTo60}, 1.05, d1},
        {"fixed range", {upTo60, fixed25}, 25, platform::CaptureFrameDuration{1, 25}},
        {"closer end wins", {upTo60, upTo30}, 30, d30},
        {"none qualifies", {upTo30}, 59.94, std::nullopt},
        {"no ranges", {}, 30, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewSessionStore::frameDurationForRate(c.ranges, c.target), c.expected) << c.name;
    }
}

TEST(EnvironmentProbesTest, FrameRatesDeviateOnlyBeyondHalfAFrame) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::optional<double>> rates;
        double target;
        bool deviates;
    };
    const Case cases[] = {
        {"close enough", {std::nullopt, 30.0}, 29.97, false},
        {"strays", {60.0}, 59.4, true},
        {"exactly half a frame", {59.5}, 60, false},
        {"one of two strays", {60.0, 30.0}, 60, true},
        {"nothing usable", {std::nullopt, 0.0, inf, nan, -30.0}, 60, false},
        {"empty", {}, 60, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Probes::frameRatesDeviate(c.rates, c.target), c.deviates) << c.name;
    }
}

TEST(EnvironmentProbesTest, PlatformExceptionsBecomeErrors) {
    int runs = 0;
    EXPECT_FALSE(Probes::runCatchingPlatformException([&runs] { ++runs; }).has_value());
    const auto caught = Probes::runCatchingPlatformException([&runs] {
        ++runs;
        throw platform::FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                                           QStringLiteral("startRunning may not be called between begin and commit"));
    });
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->localizedDescription, QStringLiteral("startRunning may not be called between begin and commit"));
    EXPECT_EQ(caught->exceptionName, QStringLiteral("NSInvalidArgumentException"));
    EXPECT_EQ(runs, 2);
}

TEST(EnvironmentProbesTest, ProcessorNameFallsBackInOrder) {
    platform::UserDefaults defaults;
    const L10nManager l10n(defaults);
    struct Case {
        const char* model;
        const char* chip;
        int processors;
        QString expected;
    };
    const Case cases[] = {
        {"AMD Ryzen 7 7840U", "Rockchip RK3588", 16, QStringLiteral("AMD Ryzen 7 7840U")},
        {"  ", "Rockchip RK3588", 8, QStringLiteral("Rockchip RK3588")},
        {"", "", 8, QStringLiteral("Apple Silicon")},
        {"", "", 4, l10n.text(QStringLiteral("common.unknown"))},
    };
    for (const Case& c : cases) {
        platform::SystemInfo info;
        info.processorName = QString::fromUtf8(c.model);
        info.chipName = QString::fromUtf8(c.chip);
        info.processorCount = c.processors;
        EXPECT_EQ(Probes::processorDisplayName(info, l10n), c.expected) << c.model << "/" << c.chip;
    }
    EXPECT_NE(l10n.text(QStringLiteral("common.unknown")), QStringLiteral("common.unknown"));
}

}  // namespace
}  // namespace framewell
