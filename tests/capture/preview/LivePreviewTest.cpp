#include "capture/engine/EngineTestFixture.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/EnginePreviewView.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/display/CaptureVideoPreviewLayer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace framewell::test {
namespace {

// Share of pixels in `image` that are not (nearly) black.
double litShare(const QImage& image) {
    if (image.isNull()) {
        return 0;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            lit += (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) > 48 ? 1 : 0;
        }
    }
    return double(lit) / double(rgb.width() * rgb.height());
}

class LivePreviewTest : public EngineTestFixture {};

TEST_F(LivePreviewTest, TheMainWindowPreviewShowsTheRunningDevicesPicture) {
    PreviewSessionStore& engine = makeStore();
    const auto card = harness.addDefaultCard();
    ASSERT_TRUE(harness.startRunning(engine, card));

    std::unique_ptr<CameraPreviewView> preview(makeEnginePreviewView(engine));
    preview->resize(320, 180);
    preview->show();
    drain();
    ASSERT_EQ(engine.previewView(), preview->previewView()) << "registered as the primary preview";
    ASSERT_EQ(preview->previewView()->session(), engine.session());
    EXPECT_LT(litShare(preview->grab().toImage()), 0.01) << "black before the first frame";

    harness.deliverFrames(engine, card, 3);
    EXPECT_GT(litShare(preview->grab().toImage()), 0.5) << "the colour bars fill the picture";
}

TEST_F(LivePreviewTest, TheEngineDetachesRetiredPreviewLayersOnItsLifecycleQueue) {
    PreviewSessionStore& engine = makeStore();
    const auto card = harness.addDefaultCard();
    ASSERT_TRUE(harness.startRunning(engine, card));
    auto retired = std::make_shared<platform::CaptureVideoPreviewLayer>();
    retired->setSession(engine.session());
    ASSERT_EQ(engine.session()->previewLayerCount(), 1U);

    engine.capturePreviewLayerRetirementHandler()(retired);
    drain();
    EXPECT_EQ(retired->session(), nullptr);
    EXPECT_EQ(engine.session()->previewLayerCount(), 0U);
}

TEST(CaptureVideoPreviewLayerTest, ALayerShowsTheSessionsFramesUntilItIsDetached) {
    auto device = platform::SyntheticCaptureDevice::makeVideo(platform::SyntheticCaptureDevices::demoCamera());
    auto session = platform::CaptureSession::make();
    auto input = platform::CaptureDeviceInput::make(device);
    ASSERT_TRUE(input.has_value());
    session->addInput(*input);
    session->startRunning();

    platform::CaptureVideoPreviewLayer preview;
    preview.setSession(session);
    preview.setSession(session);
    EXPECT_EQ(session->previewLayerCount(), 1U);
    ASSERT_EQ(device->emitVideoFrames(1), 1);
    EXPECT_NE(preview.layer()->currentFrame(), nullptr);

    preview.setSession(nullptr);
    EXPECT_EQ(session->previewLayerCount(), 0U);
    EXPECT_EQ(preview.layer()->currentFrame(), nullptr);
    device->emitVideoFrames(1);
    EXPECT_EQ(preview.layer()->currentFrame(), nullptr);

    {
        // A layer that goes away without detaching is dropped by the session.
        auto transient = std::make_shared<platform::SampleBufferDisplayLayer>();
        session->addPreviewLayer(transient);
        EXPECT_EQ(session->previewLayerCount(), 1U);
    }
    EXPECT_EQ(session->previewLayerCount(), 0U);
    device->emitVideoFrames(1);
    session->stopRunning();
}

}  // namespace
}  // namespace framewell::test
