#include "platform/capture/SyntheticCaptureDevices.h"

#include "platform/capture/FallbackCaptureDevices.h"

#include <gtest/gtest.h>

using namespace framewell::platform;

namespace {

CaptureDeviceDescription device(const QString& id, const QString& name) {
    CaptureDeviceDescription d;
    d.uniqueID = id;
    d.name = name;
    return d;
}

TEST(SyntheticCaptureDevices, AddsReplacesAndRemovesDevicesByUniqueId) {
    SyntheticCaptureDevices source({device("a", "First")});
    source.addDevice(device("b", "Second"));
    source.addDevice(device("a", "First again"));
    const CaptureDeviceSource& asSource = source;
    auto list = asSource.devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "First again");  // replaced in place, order kept
    EXPECT_EQ(list[1].uniqueID, "b");
    EXPECT_TRUE(source.removeDevice("a"));
    EXPECT_FALSE(source.removeDevice("a"));
    ASSERT_EQ(source.devices().size(), 1u);
    EXPECT_EQ(source.devices()[0].uniqueID, "b");
}

TEST(SyntheticCaptureDevices, BuildsRangesWhoseDurationsMatchTheirRates) {
    const struct {
        double rate;
        CaptureFrameDuration duration;
    } cases[] = {{30, {1, 30}}, {60, {1, 60}}, {29.97, {1000, 29970}}, {59.94, {1000, 59940}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto r = SyntheticCaptureDevices::range(c.rate, c.rate);
        EXPECT_EQ(r.minFrameDuration, c.duration);
        EXPECT_EQ(r.maxFrameDuration, c.duration);
        if (c.rate > 0) {
            EXPECT_NEAR(1.0 / r.minFrameDuration.seconds(), c.rate, 1e-9);
        }
    }
    const auto f = SyntheticCaptureDevices::rangeFormat("420v", 1280, 720, 1, 60);
    ASSERT_EQ(f.frameRateRanges.size(), 1u);
    EXPECT_EQ(f.frameRateRanges[0].minFrameDuration, (CaptureFrameDuration{1, 60}));
    EXPECT_EQ(f.frameRateRanges[0].maxFrameDuration, (CaptureFrameDuration{1, 1}));
}

TEST(SyntheticCaptureDevices, DemoCameraRunsItsFirstFormat) {
    const auto d = SyntheticCaptureDevices::demoCamera();
    const auto* const format = d.activeFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->fourCC, "420v");
    EXPECT_EQ(format->width, 1920);
    EXPECT_TRUE(d.activeMinFrameDuration.isValid());
    EXPECT_FALSE(d.uniqueID.isEmpty());
}

TEST(SyntheticCaptureDevices, StandInOnlyWhileTheRealSourceListsNothing) {
    auto real = std::make_shared<SyntheticCaptureDevices>();
    auto synthetic = std::make_shared<SyntheticCaptureDevices>(
        std::vector<CaptureDeviceDescription>{SyntheticCaptureDevices::demoCamera()});
    const FallbackCaptureDevices devices(real, synthetic);
    ASSERT_EQ(devices.devices().size(), 1u);
    EXPECT_EQ(devices.devices()[0].uniqueID, SyntheticCaptureDevices::demoCamera().uniqueID);

    real->addDevice(device("card", "Capture Card"));
    ASSERT_EQ(devices.devices().size(), 1u);
    EXPECT_EQ(devices.devices()[0].uniqueID, "card");

    EXPECT_TRUE(FallbackCaptureDevices(nullptr, nullptr).devices().empty());
}

}  // namespace
