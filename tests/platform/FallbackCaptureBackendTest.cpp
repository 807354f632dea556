#include "platform/capture/FallbackCaptureBackend.h"

#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

#include <memory>

namespace framewell::platform {
namespace {

class FallbackCaptureBackendTest : public ::testing::Test {
protected:
    std::shared_ptr<SyntheticCaptureBackend> machine = std::make_shared<SyntheticCaptureBackend>();
    FallbackCaptureBackend backend{machine, {SyntheticCaptureDevices::demoCamera()}, SyntheticDeviceOptions{}};
    const QString demoID = SyntheticCaptureDevices::demoCamera().uniqueID;
};

TEST_F(FallbackCaptureBackendTest, WithoutAMachineDeviceTheStandInIsListedAndOpenable) {
    const auto listed = backend.devices(CaptureMediaType::video);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->uniqueID(), demoID);
    // One object, so its configuration is shared by everyone who asks.
    EXPECT_EQ(backend.devices(CaptureMediaType::video)[0], listed[0]);
    EXPECT_EQ(backend.deviceWithUniqueID(demoID), listed[0]);
    EXPECT_TRUE(backend.devices(CaptureMediaType::audio).empty());
}

TEST_F(FallbackCaptureBackendTest, MachineDevicesReplaceTheStandIn) {
    CaptureDeviceDescription card = SyntheticCaptureDevices::demoCamera();
    card.uniqueID = QStringLiteral("usb-card");
    machine->addDevice(SyntheticCaptureDevice::makeVideo(card));
    machine->addDevice(SyntheticCaptureDevice::makeAudio(QStringLiteral("mic"), QStringLiteral("Mic")));

    const auto listed = backend.devices(CaptureMediaType::video);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->uniqueID(), QStringLiteral("usb-card"));
    EXPECT_EQ(backend.deviceWithUniqueID(demoID), nullptr);
    ASSERT_NE(backend.deviceWithUniqueID(QStringLiteral("mic")), nullptr);
    EXPECT_EQ(backend.devices(CaptureMediaType::audio).size(), 1u);

    machine->setAuthorizationStatus(CaptureMediaType::audio, CaptureAuthorizationStatus::denied);
    EXPECT_EQ(backend.authorizationStatus(CaptureMediaType::audio), CaptureAuthorizationStatus::denied);
}

}  // namespace
}  // namespace framewell::platform
