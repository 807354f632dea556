#include "capture/FrameRateSuggestion.h"

#include "capture/CaptureDeviceInfo.h"

#include "app/L10nManager.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/TestL10nTable.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace framewell {
namespace {

using platform::CaptureDeviceDescription;
using platform::CaptureFormatDescription;
using platform::SyntheticCaptureDevices;

CaptureFormatDescription fmt(const char* code, int w, int h, std::initializer_list<double> rates) {
    return SyntheticCaptureDevices::fixedRateFormat(QString::fromLatin1(code), w, h, rates);
}

class FrameRateSuggestionTest : public ::testing::Test {
protected:
    test::TestL10nTable texts{
        // Placeholders listed so every argument and its order shows in the result.
        QJsonObject{{"fps.suggest_format", "F %d %d %d %@ %d"}, {"fps.suggest_resolution", "R %d %d %d %d"}}};
    const L10nManager* l10n = &texts.manager();
};

TEST_F(FrameRateSuggestionTest, SuggestsAnotherFormatFirstThenTheLargestOtherSize) {
    const struct {
        const char* name;
        std::vector<CaptureFormatDescription> formats;  // the first is active
        int requested;
        std::optional<QString> expected;
    } cases[] = {
        {"first of two equal formats",
         {fmt("420v", 1920, 1080, {30}), fmt("yuvs", 1920, 1080, {60}), fmt("dmb1", 1920, 1080, {60})},
         60,
         "F 1920 1080 60 YUVS 60"},
        {"higher rate wins over listing order",
         {fmt("420v", 1920, 1080, {30}), fmt("yuvs", 1920, 1080, {60}), fmt("dmb1", 1920, 1080, {120})},
         60,
         "F 1920 1080 60 DMB1 120"},
        {"59.94 serves 60 and is listed as 59",
         {fmt("420v", 1920, 1080, {30}), fmt("yuvs", 1920, 1080, {59.94})},
         60,
         "F 1920 1080 60 YUVS 59"},
        {"same code: slow one skipped, fast one listed",
         {fmt("420v", 1920, 1080, {30}), fmt("dmb1", 1920, 1080, {30}), fmt("dmb1", 1920, 1080, {60})},
         60,
         "F 1920 1080 60 DMB1 60"},
        {"active code never suggested",
         {fmt("420v", 1920, 1080, {30}), fmt("420v", 1920, 1080, {60}), fmt("420v", 1280, 720, {60})},
         60,
         "R 60 1280 720 60"},
        {"largest other size",
         {fmt("420v", 1920, 1080, {30}), fmt("420v", 640, 480, {60}), fmt("yuvs", 1280, 720, {60}),
          fmt("420v", 3840, 2160, {30})},
         60,
         "R 60 1280 720 60"},
        {"equal pixel counts keep the first met",
         {fmt("420v", 1280, 720, {30}), fmt("420v", 1080, 1920, {60}), fmt("420v", 1920, 1080, {60})},
         60,
         "R 60 1080 1920 60"},
        {"nothing reaches the rate", {fmt("420v", 1920, 1080, {30}), fmt("yuvs", 1920, 1080, {}), fmt("420v", 640, 480, {50})}, 60, std::nullopt},
        {"request of 0 lets empty ranges qualify",
         {fmt("420v", 1920, 1080, {30}), fmt("yuvs", 1920, 1080, {})},
         0,
         "F 1920 1080 0 YUVS 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDeviceDescription device;
        device.formats = c.formats;
        device.activeFormatIndex = 0;
        EXPECT_EQ(FrameRateSuggestion::suggestion(device, c.requested, *l10n), c.expected);
    }
}

TEST_F(FrameRateSuggestionTest, DeviceWithoutActiveFormatOrFormatsHasNoSuggestion) {
    CaptureDeviceDescription device;
    EXPECT_EQ(FrameRateSuggestion::suggestion(device, 30, *l10n), std::nullopt);
    device.formats = {fmt("420v", 1920, 1080, {60})};
    EXPECT_EQ(FrameRateSuggestion::suggestion(device, 30, *l10n), std::nullopt);
}

TEST_F(FrameRateSuggestionTest, DeviceRecordAsksItsPlatformDevice) {
    CaptureDeviceInfo info;
    info.id = QStringLiteral("dev");
    EXPECT_EQ(info.frameRateSuggestion(60, *l10n), std::nullopt);  // no platform device
    auto device = std::make_shared<CaptureDeviceDescription>();
    device->formats = {fmt("420v", 1920, 1080, {30}), fmt("yuvs", 1920, 1080, {60})};
    device->activeFormatIndex = 0;
    info.device = device;
    EXPECT_EQ(info.frameRateSuggestion(60, *l10n), QString("F 1920 1080 60 YUVS 60"));
}

}  // namespace
}  // namespace framewell
