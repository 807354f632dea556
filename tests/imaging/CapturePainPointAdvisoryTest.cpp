#include "imaging/enhancement/AudioDeviceNameLooksLikeMicrophone.h"
#include "imaging/enhancement/CapturePainPointAdvisory.h"
#include "imaging/enhancement/Wave2PipelineStage.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

TEST(CapturePainPointAdvisoryTest, TextKeysAndRawValues) {
    EXPECT_FALSE(textKey(CapturePainPointAdvisory::none));
    EXPECT_EQ(textKey(CapturePainPointAdvisory::gpuBudgetPressure), "video_enhancement.diag.gpu_pressure");
    for (const auto& [advisory, raw] : capturePainPointAdvisoryRawValues) {
        EXPECT_EQ(fromRawValue<CapturePainPointAdvisory>(rawValue(advisory)), advisory) << raw;
        EXPECT_EQ(textKey(advisory).has_value(), advisory != CapturePainPointAdvisory::none) << raw;
    }
    EXPECT_EQ(fromRawValue<CapturePainPointAdvisory>(u"mjpegInput"), CapturePainPointAdvisory::mjpegInput);
    EXPECT_FALSE(fromRawValue<CapturePainPointAdvisory>(u"MjpegInput"));
    EXPECT_FALSE(fromRawValue<CapturePainPointAdvisory>(u""));
}

TEST(CapturePainPointAdvisoryTest, PipelineStagesInStripOrder) {
    QStringList order;
    for (const auto& [stage, raw] : wave2PipelineStageRawValues) {
        order.append(rawValue(stage));
        EXPECT_EQ(fromRawValue<Wave2PipelineStage>(rawValue(stage)), stage) << raw;
    }
    EXPECT_EQ(order, QStringList({"input", "color", "superResolution", "antiAliasing", "denoise", "protectionZone",
                                  "hdr", "frameGen"}));
    EXPECT_EQ(fromRawValue<Wave2PipelineStage>(u"antiAliasing"), Wave2PipelineStage::antiAliasing);
    EXPECT_FALSE(fromRawValue<Wave2PipelineStage>(u"AntiAliasing"));
}

TEST(CapturePainPointAdvisoryTest, MicrophoneNames) {
    struct Case {
        std::optional<QString> name;
        bool microphone;
    };
    const Case cases[] = {
        {QStringLiteral("MacBook Pro Microphone"), true},
        {QStringLiteral("AirPods Pro"), true},
        {QStringLiteral("  Realtek Audio \n"), true},
        {QStringLiteral("内置麦克风"), true},
        {QStringLiteral("USB Audio Device"), false},
        {QStringLiteral("HDMI Microphone"), false},
        {QStringLiteral("Cam Link 4K"), false},
        {QStringLiteral("视频采集 麦克风"), false},
        {QStringLiteral("Studio Display"), false},
        {QStringLiteral(""), false},
        {QStringLiteral(" \t\n "), false},
        {std::nullopt, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(audioDeviceNameLooksLikeMicrophone(testCase.name), testCase.microphone)
            << testCase.name.value_or(QStringLiteral("<missing>")).toStdString();
    }
}

}  // namespace
}  // namespace framewell
