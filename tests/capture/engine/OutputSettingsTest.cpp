// The output and recording choices on the capture engine: what a start
// restores from the defaults and how each assignment is stored.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace framewell {
namespace {

using Settings = CaptureEngineSettings;

const char* const outputKeys[] = {
    "output.frame_source.v1",     "output.screenshot_size.v1", "recording.output_resolution.v1",
    "recording.output_frame_rate.v1", "recording.audio_bitrate.v1", "recording.rate_control.v1",
    "recording.hw_encoder.v1",    "screenshot.format.v1",
};

// The eight choices in their stored forms, for comparing a whole restore.
QStringList storedForms(const Settings& s) {
    return {rawValue(s.outputFrameSource),
            rawValue(s.screenshotSizeChoice),
            rawValue(s.recordingResolutionLimit),
            rawValue(s.recordingFrameRateLimit),
            QString::number(rawValue(s.recordingAudioBitrate)),
            rawValue(s.recordingRateControl),
            s.recordingHardwareEncoder ? QStringLiteral("true") : QStringLiteral("false"),
            rawValue(s.screenshotImageFormat)};
}

class OutputSettingsTest : public test::EngineTestFixture {};

TEST_F(OutputSettingsTest, AStartRestoresTheChoicesWithoutWritingThem) {
    struct Case {
        const char* name;
        platform::DefaultsDictionary stored;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {"match_preview", "enhanced", "source", "source", "192000", "vbr", "true", "png"}},
        {"rawSourceGivesSourceScreenshots",
         {{"output.frame_source.v1", "raw"}},
         {"raw", "source", "source", "source", "192000", "vbr", "true", "png"}},
        {"everyChoiceStored",
         {{"output.frame_source.v1", "processed"},
          {"output.screenshot_size.v1", "source"},
          {"recording.output_resolution.v1", "p1080"},
          {"recording.output_frame_rate.v1", "fps60"},
          {"recording.audio_bitrate.v1", 320000},
          {"recording.rate_control.v1", "cbr"},
          {"recording.hw_encoder.v1", false},
          {"screenshot.format.v1", "jpeg"}},
         {"processed", "source", "p1080", "fps60", "320000", "cbr", "false", "jpeg"}},
        {"unusableValues",
         {{"output.frame_source.v1", 1},
          {"output.screenshot_size.v1", "huge"},
          {"recording.output_resolution.v1", "p480"},
          {"recording.output_frame_rate.v1", "fps24"},
          {"recording.audio_bitrate.v1", "128000"},
          {"recording.rate_control.v1", "Cbr"},
          {"recording.hw_encoder.v1", 0},
          {"screenshot.format.v1", "JPEG"}},
         {"match_preview", "enhanced", "source", "source", "192000", "vbr", "true", "png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        for (const char* key : outputKeys) {
            defaults.remove(QString::fromLatin1(key));
        }
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it) {
            defaults.set(it.key(), it.value());
        }
        makeStore();
        EXPECT_EQ(storedForms(store->settings()), c.expected);
        for (const char* key : outputKeys) {
            const QString k = QString::fromLatin1(key);
            EXPECT_EQ(defaults.value(k), c.stored.contains(k) ? std::optional(c.stored.value(k)) : std::nullopt)
                << key << ": a restore leaves the store as it was";
        }
    }
}

TEST_F(OutputSettingsTest, EveryAssignmentIsStoredAtOnce) {
    struct Case {
        const char* key;
        std::function<void(PreviewSessionStore&, bool)> assign;  // false: the default, true: another value
        platform::DefaultsValue defaultStored;
        platform::DefaultsValue otherStored;
    };
    const std::vector<Case> cases = {
        {"output.frame_source.v1",
         [](PreviewSessionStore& s, bool other) {
             s.setOutputFrameSource(other ? OutputFrameSource::raw : OutputFrameSource::matchPreview);
         },
         "match_preview", "raw"},
        {"output.screenshot_size.v1",
         [](PreviewSessionStore& s, bool other) {
             s.setScreenshotSizeChoice(other ? ScreenshotSizeChoice::source : ScreenshotSizeChoice::enhanced);
         },
         "enhanced", "source"},
        {"recording.output_resolution.v1",
         [](PreviewSessionStore& s, bool other) {
             s.setRecordingResolutionLimit(other ? RecordingResolutionLimit::p720 : RecordingResolutionLimit::source);
         },
         "source", "p720"},
        {"recording.output_frame_rate.v1",
         [](PreviewSessionStore& s, bool other) {
             s.setRecordingFrameRateLimit(other ? RecordingFrameRateLimit::fps30 : RecordingFrameRateLimit::source);
         },
         "source", "fps30"},
        {"recording.audio_bitrate.v1",
         [](PreviewSessionStore& s, bool other) {
             s.setRecordingAudioBitrate(other ? RecordingAudioBitrate::kbps128 : RecordingAudioBitrate::kbps192);
         },
         192000, 128000},
        {"recording.rate_control.v1",
         [](PreviewSessionStore& s, bool other) {
             s.setRecordingRateControl(other ? RecordingRateControl::cbr : RecordingRateControl::vbr);
         },
         "vbr", "cbr"},
        {"recording.hw_encoder.v1",
         [](PreviewSessionStore& s, bool other) { s.setRecordingHardwareEncoder(!other); }, true, false},
        {"screenshot.format.v1",
         [](PreviewSessionStore& s, bool other) {
             s.setScreenshotImageFormat(other ? ScreenshotImageFormat::jpeg : ScreenshotImageFormat::png);
         },
         "png", "jpeg"},
    };
    makeStore();
    int changes = 0;
    QObject::connect(store.get(), &PreviewSessionStore::changed, [&changes] { ++changes; });
    const QStringList initial = storedForms(store->settings());
    // The cases follow the order of storedForms().
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        ASSERT_FALSE(defaults.contains(key));

        c.assign(*store, false);  // the value it already has
        EXPECT_EQ(defaults.value(key), c.defaultStored) << "an unchanged value is stored too";
        EXPECT_EQ(storedForms(store->settings()), initial);

        const int before = changes;
        c.assign(*store, true);
        EXPECT_EQ(defaults.value(key), c.otherStored);
        EXPECT_GE(changes, before + 1) << "the new value is published";
        EXPECT_NE(storedForms(store->settings()), initial);
        EXPECT_EQ(storedForms(Settings::restore(defaults))[qsizetype(i)], storedForms(store->settings())[qsizetype(i)])
            << "what is stored restores as the published value";

        c.assign(*store, false);
        EXPECT_EQ(defaults.value(key), c.defaultStored);
        EXPECT_EQ(storedForms(store->settings()), initial);
    }
}

}  // namespace
}  // namespace framewell
