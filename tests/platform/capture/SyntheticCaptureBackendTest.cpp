#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureSessionPreset.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

using namespace framewell::platform;

namespace {

QStringList idsOf(const std::vector<std::shared_ptr<CaptureDevice>>& devices) {
    QStringList ids;
    for (const auto& device : devices) ids << device->uniqueID();
    return ids;
}

}  // namespace

TEST(SyntheticCaptureBackend, ListsDevicesByMediaTypeWithMuxedDevicesUnderEach) {
    SyntheticCaptureBackend backend;
    auto cardDescription = SyntheticCaptureDevices::demoCamera();
    cardDescription.uniqueID = QStringLiteral("card");
    SyntheticDeviceOptions muxed;
    muxed.muxed = true;
    backend.addDevice(SyntheticCaptureDevice::makeVideo(SyntheticCaptureDevices::demoCamera()));
    backend.addDevice(SyntheticCaptureDevice::makeAudio(QStringLiteral("mic"), QStringLiteral("Microphone")));
    backend.addDevice(SyntheticCaptureDevice::makeVideo(cardDescription, muxed));

    struct Case {
        CaptureMediaType type;
        QStringList expected;
    };
    const Case cases[] = {
        {CaptureMediaType::video, {QStringLiteral("synthetic-camera-0"), QStringLiteral("card")}},
        {CaptureMediaType::audio, {QStringLiteral("mic"), QStringLiteral("card")}},
        {CaptureMediaType::muxed, {QStringLiteral("card")}},
    };
    for (const auto& c : cases) EXPECT_EQ(idsOf(backend.devices(c.type)), c.expected);

    EXPECT_EQ(backend.deviceWithUniqueID(QStringLiteral("mic"))->localizedName(), QStringLiteral("Microphone"));
    EXPECT_TRUE(backend.removeDevice(QStringLiteral("mic")));
    EXPECT_FALSE(backend.removeDevice(QStringLiteral("mic")));
    EXPECT_EQ(backend.deviceWithUniqueID(QStringLiteral("mic")), nullptr);
}

TEST(SyntheticCaptureBackend, ScriptsInputsAuthorizationAndSessions) {
    SyntheticCaptureBackend backend;
    const auto camera = SyntheticCaptureDevice::makeVideo(SyntheticCaptureDevices::demoCamera());
    backend.addDevice(camera);

    const CaptureError denied{QStringLiteral("AVFoundationErrorDomain"), -11852, QStringLiteral("denied")};
    backend.setDeviceInputFailure(camera->uniqueID(), denied);
    EXPECT_EQ(backend.makeDeviceInput(camera).error(), denied);
    backend.setDeviceInputFailure(camera->uniqueID(), std::nullopt);
    const auto input = backend.makeDeviceInput(camera);
    ASSERT_TRUE(input.has_value());

    EXPECT_EQ(backend.authorizationStatus(CaptureMediaType::video), CaptureAuthorizationStatus::authorized);
    backend.setAuthorizationStatus(CaptureMediaType::audio, CaptureAuthorizationStatus::denied);
    EXPECT_EQ(backend.authorizationStatus(CaptureMediaType::audio), CaptureAuthorizationStatus::denied);
    EXPECT_EQ(backend.authorizationStatus(CaptureMediaType::video), CaptureAuthorizationStatus::authorized);

    const QString preset = QString::fromLatin1(captureSessionPreset1920x1080);
    backend.setSessionScript({{preset}, true, true});
    const auto refusing = backend.makeSession();
    EXPECT_FALSE(refusing->canSetSessionPreset(preset));
    EXPECT_TRUE(refusing->canSetSessionPreset(QString::fromLatin1(captureSessionPresetHigh)));
    EXPECT_THROW(refusing->setSessionPreset(preset), FrameworkException);
    EXPECT_THROW(refusing->addInput(*input), FrameworkException);
    EXPECT_THROW(refusing->addOutput(CaptureOutput::makeVideoDataOutput()), FrameworkException);

    backend.setSessionScript({});
    const auto plain = backend.makeSession();
    plain->addInput(*input);
    plain->setSessionPreset(preset);
    EXPECT_EQ(backend.sessionsMade(), (std::vector<std::shared_ptr<CaptureSession>>{refusing, plain}));
}
