// The per-frame check before any enhancement work, the bypass vocabulary and
// the telemetry record.
#include "imaging/enhancement/EnhancementLiveTelemetry.h"
#include "imaging/enhancement/SpatialPreviewPolicy.h"

#include <gtest/gtest.h>

#include <limits>

using namespace framewell;

namespace {

using Bypass = SpatialPreviewBypass;

constexpr double now = 100.0;

// What the renderer passes for a frame; each case changes what it tests.
struct Check {
    SpatialPreviewRequest request{true, 7, 11, 99.99, ::now - 0.01, {1920, 1080}, {3840, 2160}, false};
    std::optional<SpatialPreviewExtent> intermediate;
    bool upscaling = true;
    bool requiresProcessing = true;
    double now = ::now;
    bool deviceSupported = true;
    std::uint64_t expectedEpoch = 7;
    bool sourceReplaced = false;
    std::optional<std::uint64_t> lastSequence;
    std::optional<double> lastPresentationTime;
    SpatialPreviewPolicy policy;
};

std::optional<Bypass> evaluate(const Check& c) {
    return c.policy.evaluate(c.request, c.intermediate, c.upscaling, c.requiresProcessing, c.now, c.deviceSupported,
                             c.expectedEpoch, c.sourceReplaced, c.lastSequence, c.lastPresentationTime);
}

template <typename Change>
Check with(Change change) {
    Check c;
    change(c);
    return c;
}

TEST(SpatialPreviewPolicyTest, TakesTheFirstReasonThatApplies) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Check check;
        std::optional<Bypass> expected;
    };
    const Case cases[] = {
        {"exactScaleAndBudget", {}, std::nullopt},
        {"disabledWinsOverDevice", with([](Check& c) { c.request.enabled = false; c.deviceSupported = false; }),
         Bypass::disabled},
        {"device", with([](Check& c) { c.deviceSupported = false; }), Bypass::unsupportedDevice},
        {"otherEpoch", with([](Check& c) { c.expectedEpoch = 8; }), Bypass::sourceChanged},
        {"sourceReplaced", with([](Check& c) { c.sourceReplaced = true; }), Bypass::sourceChanged},
        {"colour", with([](Check& c) { c.request.unsupportedColor = true; }), Bypass::unsupportedColor},
        {"zeroWidth", with([](Check& c) { c.request.input.width = 0; }), Bypass::invalidExtent},
        {"outputOver8192", with([](Check& c) { c.request.output.height = 8193; }), Bypass::invalidExtent},
        {"output8192", with([](Check& c) { c.request.output = {8192, 4608}; c.policy.maximumScale = 8;
                                           c.policy.maximumOutputPixels = 8192 * 4608; }),
         std::nullopt},
        {"outputSmaller", with([](Check& c) { c.request.output = {1280, 720}; }), Bypass::noUpscale},
        {"outputEqual", with([](Check& c) { c.request.output = c.request.input; }), Bypass::noUpscale},
        {"aspect", with([](Check& c) { c.request.output = {3840, 2170}; }), Bypass::aspectRatioMismatch},
        {"onePassOverTheScale", with([](Check& c) { c.request.input = {1280, 720}; }), Bypass::scaleLimit},
        {"scaleLimitNotFinite", with([](Check& c) { c.policy.maximumScale = nan; }), Bypass::scaleLimit},
        {"budget", with([](Check& c) { c.policy.maximumOutputPixels = 3840 * 2160 - 1; }), Bypass::pixelBudget},
        {"oldFrame", with([](Check& c) { c.request.receivedAt = now - 0.06; }), Bypass::oldFrame},
        {"receivedAfterNow", with([](Check& c) { c.request.receivedAt = now + 0.001; }), Bypass::invalidTime},
        {"presentationNotFinite", with([](Check& c) { c.request.presentationTime = inf; }), Bypass::invalidTime},
        {"nowNotFinite", with([](Check& c) { c.now = nan; }), Bypass::invalidTime},
        {"negativeAge", with([](Check& c) { c.policy.maximumFrameAge = -0.01; }), Bypass::invalidTime},
        {"zeroAgeSameInstant", with([](Check& c) { c.policy.maximumFrameAge = 0; c.request.receivedAt = now; }),
         std::nullopt},
        {"sequenceRepeated", with([](Check& c) { c.lastSequence = 11; }), Bypass::outOfOrder},
        {"sequenceRises", with([](Check& c) { c.lastSequence = 10; c.lastPresentationTime = 99.98; }), std::nullopt},
        {"timeRepeated", with([](Check& c) { c.lastPresentationTime = 99.99; }), Bypass::outOfOrder},
        // Two passes.
        {"viaIntermediate", with([](Check& c) { c.request.input = {1280, 720}; c.intermediate = {{2560, 1440}}; }),
         std::nullopt},
        {"intermediateIsTheOutput", with([](Check& c) { c.intermediate = {{3840, 2160}}; }), Bypass::noUpscale},
        {"intermediateOver8192", with([](Check& c) { c.intermediate = {{8193, 2160}}; }), Bypass::invalidExtent},
        // The first stage and the times come before the output's size.
        {"oldFrameBeforeOutput", with([](Check& c) { c.intermediate = {{2560, 1440}}; c.request.output.width = 0;
                                                      c.request.receivedAt = now - 1; }),
         Bypass::oldFrame},
        {"secondStageOutputOver8192", with([](Check& c) { c.intermediate = {{2560, 1440}}; c.request.output.width = 8193; }),
         Bypass::invalidExtent},
        {"secondStageOverTheScale", with([](Check& c) { c.request.input = {1280, 720}; c.intermediate = {{1600, 900}}; }),
         Bypass::scaleLimit},
        {"secondStageAspect", with([](Check& c) { c.intermediate = {{2560, 1440}}; c.request.output = {3840, 2170}; }),
         Bypass::aspectRatioMismatch},
        // No upscaling.
        {"nothingToDo", with([](Check& c) { c.upscaling = false; c.requiresProcessing = false; }), Bypass::noUpscale},
        {"processingAtSourceSize", with([](Check& c) { c.upscaling = false; c.request.output = c.request.input; }),
         std::nullopt},
        {"sourceOverTheBudget", with([](Check& c) { c.upscaling = false; c.request.input = {4096, 2160}; }),
         Bypass::pixelBudget},
        {"noUpscaleOutputHeight", with([](Check& c) { c.upscaling = false; c.request.output.height = 0; }),
         Bypass::invalidExtent},
        {"noUpscaleOldFrame", with([](Check& c) { c.upscaling = false; c.request.receivedAt = now - 0.06; }),
         Bypass::oldFrame},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate(c.check), c.expected) << c.name;
    }
}

TEST(SpatialPreviewPolicyTest, BypassNumbersAndRawValuesFollowTheDeclaredOrder) {
    const char* const names[] = {
        "disabled",         "unsupportedDevice",  "sourceChanged",       "invalidExtent",        "noUpscale",
        "aspectRatioMismatch", "scaleLimit",      "pixelBudget",         "unsupportedColor",     "invalidTime",
        "oldFrame",         "outOfOrder",         "busy",                "overBudget",           "incompatibleEffects",
        "unsupportedTexture", "invalidCommandBuffer", "resourceCreationFailed", "gpuFailure",
    };
    ASSERT_EQ(std::size(names), spatialPreviewBypassRawValues.size());
    for (int number = 0; number < int(std::size(names)); ++number) {
        const auto reason = fromRawValue<Bypass>(QString::fromLatin1(names[number]));
        ASSERT_TRUE(reason) << names[number];
        EXPECT_EQ(spatialPreviewBypassNumber(*reason), number) << names[number];
        EXPECT_EQ(rawValue(*reason), QString::fromLatin1(names[number]));
    }
    EXPECT_EQ(fromRawValue<Bypass>(u"NoUpscale"), std::nullopt);
    EXPECT_EQ(fromRawValue<Bypass>(u"timeout"), std::nullopt);
}

TEST(SpatialPreviewPolicyTest, TelemetryValuesDifferingInOneCounterAreNotEqual) {
    EnhancementLiveTelemetry a;
    a.sourceExtent = {1920, 1080};
    a.intermediateExtent = SpatialPreviewExtent{2560, 1440};
    a.receivedFrames = 10;
    EnhancementLiveTelemetry b = a;
    EXPECT_EQ(a, b);
    b.receivedFrames = 11;
    EXPECT_NE(a, b);
    b = a;
    b.intermediateExtent.reset();
    EXPECT_NE(a, b);
}

}  // namespace
