#include "imaging/portrait/StudioMacPortraitSettings.h"

#include <gtest/gtest.h>

#include <QString>

#include <limits>

using namespace framewell;

namespace {

QVariantMap request(double smoothing = 0.5) {
    return {{"enabled", true},          {"smoothing", smoothing}, {"slimming", 0.25},
            {"eyeEnhancement", 0.0},    {"brightening", 1.0},     {"rosiness", 0.75}};
}

TEST(StudioMacPortraitSettings, ReadsEveryKey) {
    const auto settings = StudioMacPortraitSettings::read(request());
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, (StudioMacPortraitSettings{true, 0.5, 0.25, 0.0, 1.0, 0.75}));
}

TEST(StudioMacPortraitSettings, AMissingOrNonNumericKeyReadsAsNothing) {
    for (const char* key : {"enabled", "smoothing", "slimming", "eyeEnhancement", "brightening", "rosiness"}) {
        QVariantMap missing = request();
        missing.remove(key);
        EXPECT_FALSE(StudioMacPortraitSettings::read(missing)) << key;
        QVariantMap text = request();
        text[key] = QStringLiteral("0.5");
        EXPECT_FALSE(StudioMacPortraitSettings::read(text)) << key;
    }
}

struct StrengthCase {
    double given;
    double read;
};

class PortraitStrength : public ::testing::TestWithParam<StrengthCase> {};

TEST_P(PortraitStrength, IsClampedAndNonFiniteCountsAsZero) {
    const auto settings = StudioMacPortraitSettings::read(request(GetParam().given));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->smoothing, GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortraitStrength,
                         ::testing::Values(StrengthCase{1.7, 1.0}, StrengthCase{-0.2, 0.0},
                                           StrengthCase{std::numeric_limits<double>::quiet_NaN(), 0.0},
                                           StrengthCase{std::numeric_limits<double>::infinity(), 0.0},
                                           StrengthCase{0.3, 0.3}));

TEST(StudioMacPortraitSettings, RetouchesOnlyWhenOnWithAStrengthAboveZero) {
    EXPECT_FALSE((StudioMacPortraitSettings{true, 0, 0, 0, 0, 0}.retouchesAnything()));
    EXPECT_FALSE((StudioMacPortraitSettings{false, 1, 1, 1, 1, 1}.retouchesAnything()));
    EXPECT_TRUE((StudioMacPortraitSettings{true, 0, 0, 0, 0, 0.1}.retouchesAnything()));
}

}  // namespace
