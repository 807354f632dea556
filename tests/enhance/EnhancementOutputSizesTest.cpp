#include "enhance/enhancement/EnhancementOutputSizes.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

using Output = EnhancementRecordingPlan::Output;
using Inputs = EnhancementOutputSizes::Inputs;

EnhancementLiveTelemetry telemetry(SpatialPreviewExtent source, SpatialPreviewExtent working,
                                   SpatialPreviewExtent output, double submittedFPS = 0, bool blending = false) {
    EnhancementLiveTelemetry t;
    t.sourceExtent = source;
    t.workingExtent = working;
    t.outputExtent = output;
    t.submittedFPS = submittedFPS;
    t.frameGenBlending = blending;
    return t;
}

V21ConnectionSnapshot source(std::int64_t width, std::int64_t height, double nominalFPS) {
    V21ConnectionSnapshot s;
    s.sourceWidth = width;
    s.sourceHeight = height;
    s.nominalFPS = nominalFPS;
    return s;
}

TEST(EnhancementOutputSizesTest, RecordingSize) {
    const EnhancementLiveTelemetry preview = telemetry({1920, 1080}, {3840, 2160}, {2560, 1440}, 30, true);

    V21ConnectionSnapshot running = source(3840, 2160, 30);
    running.activeRecordingWidth = 1920;
    running.activeRecordingHeight = 1080;
    running.activeRecordingFPS = 60;
    running.activeRecordingIncludesGeneratedFrames = true;

    V21ConnectionSnapshot limited = source(3840, 2160, 59.94);
    limited.recordingMaxShortSide = 1080;
    limited.recordingMaxFPS = 30;

    V21ConnectionSnapshot fixed = source(1920, 1080, 60);
    fixed.recordingWidth = 1280;
    fixed.recordingHeight = 720;

    V21ConnectionSnapshot measuredOnly = source(1920, 1080, 0.4);
    measuredOnly.measuredFPS = 24.5;

    struct Case {
        const char* what;
        Inputs inputs;
        std::optional<Output> expected;
    };
    for (const Case& c : {
             Case{"a running recording wins", {.snapshot = running}, Output{1920, 1080, 60, true}},
             Case{"no size known", {}, std::nullopt},
             Case{"limits cap size and rate", {.snapshot = limited}, Output{1920, 1080, 30, false}},
             Case{"renderer's source size and rate",
                  {.telemetry = telemetry({1280, 720}, {1280, 720}, {1280, 720}, 29.6)},
                  Output{1280, 720, 30, false}},
             Case{"measured rate rounds half away from zero", {.snapshot = measuredOnly}, Output{1920, 1080, 25, false}},
             Case{"no rate known counts as one", {.snapshot = source(640, 480, 0)}, Output{640, 480, 1, false}},
             Case{"matching a live preview with generated frames",
                  {.snapshot = source(1920, 1080, 30),
                   .telemetry = preview,
                   .live = true,
                   .recordingFrameSource = OutputFrameSource::matchPreview},
                  Output{2560, 1440, 60, true}},
             Case{"the preview counts only while live",
                  {.snapshot = source(1920, 1080, 30),
                   .telemetry = preview,
                   .live = false,
                   .recordingFrameSource = OutputFrameSource::matchPreview},
                  Output{1920, 1080, 30, false}},
             Case{"a planned fixed size without a short-side limit",
                  {.snapshot = fixed, .recordingFrameSource = OutputFrameSource::processed},
                  Output{1280, 720, 60, false}},
         }) {
        EXPECT_EQ(EnhancementOutputSizes::recordingOutputSize(c.inputs), c.expected) << c.what;
    }
}

TEST(EnhancementOutputSizesTest, ScreenshotSize) {
    const EnhancementLiveTelemetry t = telemetry({1280, 720}, {2560, 1440}, {1920, 1080});
    const V21ConnectionSnapshot hd = source(1920, 1080, 60);
    struct Case {
        const char* what;
        Inputs inputs;
        std::optional<QSize> expected;
    };
    for (const Case& c : {
             Case{"the source", {.snapshot = hd, .telemetry = t}, QSize(1920, 1080)},
             Case{"the renderer's source", {.telemetry = t}, QSize(1280, 720)},
             Case{"nothing known", {}, std::nullopt},
             Case{"enhanced when asked",
                  {.snapshot = hd,
                   .telemetry = t,
                   .live = true,
                   .effectiveRecordingFrameSource = OutputFrameSource::processed,
                   .screenshotUsesEnhancedSize = true},
                  QSize(2560, 1440)},
             Case{"the renderer's source when not asked",
                  {.snapshot = hd,
                   .telemetry = t,
                   .live = true,
                   .effectiveRecordingFrameSource = OutputFrameSource::matchPreview},
                  QSize(1280, 720)},
             Case{"raw outputs keep the source",
                  {.snapshot = hd,
                   .telemetry = t,
                   .live = true,
                   .effectiveRecordingFrameSource = OutputFrameSource::raw,
                   .screenshotUsesEnhancedSize = true},
                  QSize(1920, 1080)},
         }) {
        EXPECT_EQ(EnhancementOutputSizes::screenshotOutputSize(c.inputs), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace framewell
