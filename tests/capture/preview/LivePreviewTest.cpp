#include "capture/engine/EngineTestFixture.h"
#include "capture/engine/EnhancementEnabledFlag.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/EnginePreviewView.h"
#include "capture/preview/EnhancementStatusReporter.h"
#include "capture/preview/LUTPreviewHubPort.h"
#include "capture/preview/PreviewNSView.h"
#include "capture/preview/SpatialPreviewLayerRenderer.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "enhance/looks/LUTPreviewHub.h"
#include "platform/FakeFilePanels.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/display/CaptureVideoPreviewLayer.h"
#include "support/ScriptedComputeDevice.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// The main window's preview with the enhancement on, put together as the
// application does at start: the preview hub installed as capture's hub
// port, the enhancement renderer registered as the preview's factory (on a
// CPU compute device, its render and publish queues on virtual time) and
// the enhancement controller, committing to that hub, installed as the
// renderers' status reporter.
class EnhancedLivePreviewTest : public LivePreviewTest {
protected:
    using Renderer = SpatialPreviewEnhancementRenderer;
    using Controller = V21VideoEnhancementController;

    EnhancedLivePreviewTest() {
        enhancementEnabledFlag().store(false);
        defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
        LUTPreviewHubPort::install(&hub);
        SpatialPreviewLayerRenderer::registerEnhancementRendererFactory(
            [this](const LUTPreviewConfiguration& configuration,
                   bool primary) -> std::shared_ptr<AppleEffectPreviewRenderer> {
                return Renderer::make(configuration, primary, rendererServices());
            });
        EnhancementStatusReporter::install(&controller);
    }

    ~EnhancedLivePreviewTest() override {
        // The view stops its renderer; what the device still runs for it
        // completes before the queues go.
        retired = renderer();
        preview.reset();
        settlePreview();
        retired.reset();
        EnhancementStatusReporter::install(nullptr);
        SpatialPreviewLayerRenderer::registerEnhancementRendererFactory({});
        LUTPreviewHubPort::install(nullptr);
        enhancementEnabledFlag().store(false);
    }

    Renderer::Services rendererServices() {
        Renderer::Services services;
        services.device = gpu.device();
        services.renderQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &renderQueue);
        services.publishQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &publishQueue);
        services.now = [this] { return seconds(); };
        services.bus = &bus;
        services.log = [](const QString&, const QString&, const QString&) {};
        services.outputState = [this](const std::optional<Renderer::OutputState>& state) {
            const std::lock_guard guard(outputLock);
            outputState = state;
        };
        return services;
    }

    double seconds() const {
        return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
    }

    // The running card and the main window's preview of `size`, showing
    // the capture picture, with the enhancement still off.
    std::shared_ptr<platform::SyntheticCaptureDevice> startPreview(QSize size) {
        PreviewSessionStore& engine = makeStore();
        auto card = harness.addDefaultCard();
        EXPECT_TRUE(harness.startRunning(engine, card));
        preview.reset(makeEnginePreviewView(engine));
        preview->resize(size);
        preview->show();
        drain();
        return card;
    }

    PreviewNSView& view() { return *preview->previewView(); }

    std::shared_ptr<Renderer> renderer() {
        return preview ? std::dynamic_pointer_cast<Renderer>(view().currentPreviewRenderer()) : retired;
    }

    // Runs the engine, the renderer's queues and the main queue until the
    // delivered frames are drawn and every report has landed. Command
    // buffers run on the device's own threads: their completions are
    // waited for, within a bound.
    void settlePreview() {
        for (int round = 0; round < 20000; ++round) {
            drain();
            // Read first: a completion posts its evaluation before it stops
            // counting as outstanding.
            const std::shared_ptr<Renderer> current = renderer();
            const int outstanding = current ? current->counters().gpuOutstanding : 0;
            const std::size_t ran = renderQueue.runPending() + publishQueue.runPending();
            if (outstanding > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (ran == 0) {
                return;
            }
        }
        ADD_FAILURE() << "the enhanced preview did not settle";
    }

    // One captured frame through the engine to the hub and the renderer,
    // drawn to the end.
    void deliverFrame(const std::shared_ptr<platform::SyntheticCaptureDevice>& card) {
        harness.deliverFrames(*store, card, 1);
        settlePreview();
    }

    platform::FakeFilePanels panels;
    LUTPreviewHub hub{LUTPreviewHub::Services{
        .defaults = defaults, .notifications = notifications, .faceTracker = nullptr, .kernelAvailable = {}}};
    Controller controller{Controller::Services{
        .defaults = defaults,
        .l10n = l10n,
        .logger = log,
        .notifications = notifications,
        .clock = clock,
        .commitToHub = [this](const EnhancementProfile& profile) { hub.setEnhancementProfile(profile); },
        .computeDeviceAvailable = [] { return true; },
        .filePanels = panels,
    }};
    ScriptedComputeDevice gpu;
    platform::ManualScheduler renderQueue{clock};
    platform::ManualScheduler publishQueue{clock};
    ProcessedFrameBus bus{[this] { return seconds(); }, {}};
    std::mutex outputLock;
    std::optional<Renderer::OutputState> outputState;
    std::unique_ptr<CameraPreviewView> preview;
    std::shared_ptr<Renderer> retired;
};

// Whether `pixel` is `expected` (0...1 per channel) within a few levels.
::testing::AssertionResult showsColour(const QImage& image, int x, int y, double red, double green, double blue) {
    const QRgb pixel = image.pixel(x, y);
    const int want[3] = {int(std::lround(red * 255)), int(std::lround(green * 255)), int(std::lround(blue * 255))};
    const int got[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    constexpr int tolerance = 4;
    for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(got[channel] - want[channel]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "(" << x << ", " << y << ") is " << got[0] << "," << got[1] << "," << got[2] << ", not "
                   << want[0] << "," << want[1] << "," << want[2];
        }
    }
    return ::testing::AssertionSuccess();
}

constexpr double divider[3] = {0.95, 0.97, 1.0};
constexpr double outline[3] = {0.98, 0.26, 0.24};

// The outline band over `underneath`: the band is drawn at 90 % over the
// picture.
::testing::AssertionResult showsOutline(const QImage& image, int x, int y, QRgb underneath) {
    const auto over = [](double band, int picture) { return 0.9 * band + 0.1 * picture / 255.0; };
    return showsColour(image, x, y, over(outline[0], qRed(underneath)), over(outline[1], qGreen(underneath)),
                       over(outline[2], qBlue(underneath)));
}

TEST_F(EnhancedLivePreviewTest, SplitCompareShowsTheDividerOnceTheRendererHasDrawn) {
    const auto card = startPreview({640, 360});
    harness.deliverFrames(*store, card, 1);
    ASSERT_TRUE(view().isCapturePreviewVisible()) << "the capture picture before the enhancement";

    controller.setMasterEnabled(true, true);
    controller.setCompareMode(EnhancementCompareMode::splitVertical);
    settlePreview();
    ASSERT_NE(renderer(), nullptr) << "the hub's enhancement configuration builds the enhancement renderer";
    EXPECT_TRUE(view().isCapturePreviewVisible()) << "the capture picture stays until the renderer has drawn";
    EXPECT_FALSE(view().isRendererLayerVisible());

    deliverFrame(card);
    EXPECT_EQ(renderer()->surface().presentedCount(), 1U);
    EXPECT_TRUE(view().isRendererLayerVisible());
    EXPECT_FALSE(view().isCapturePreviewVisible()) << "hidden after the renderer's first frame";
    EXPECT_EQ(controller.status(), Controller::Status::comparing());
    EXPECT_FALSE(controller.activeStages().isEmpty());

    const QImage picture = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(640, 360));
    const int split = int(controller.profile().splitPosition * float(picture.width()));
    for (const int y : {10, 180, 350}) {
        EXPECT_TRUE(showsColour(picture, split - 1, y, divider[0], divider[1], divider[2]));
        EXPECT_TRUE(showsColour(picture, split, y, divider[0], divider[1], divider[2]));
        EXPECT_FALSE(showsColour(picture, split - 8, y, divider[0], divider[1], divider[2])) << "the original";
        EXPECT_FALSE(showsColour(picture, split + 8, y, divider[0], divider[1], divider[2])) << "the enhancement";
    }
}

TEST_F(EnhancedLivePreviewTest, TheMinimapGuardOutlinesItsZoneAndTheControllerReportsTheChainActive) {
    const auto card = startPreview({640, 360});
    controller.setMasterEnabled(true, true);
    controller.applyQuickScenario(Controller::QuickScenario::minimapGuard);
    settlePreview();
    ASSERT_NE(renderer(), nullptr);

    deliverFrame(card);
    EXPECT_EQ(renderer()->surface().presentedCount(), 1U);
    EXPECT_FALSE(view().isCapturePreviewVisible());
    EXPECT_EQ(controller.status(), Controller::Status::active());
    EXPECT_FALSE(controller.activeStages().isEmpty());
    {
        const std::lock_guard guard(outputLock);
        ASSERT_TRUE(outputState.has_value());
        EXPECT_EQ(outputState->sourceExtent, (SpatialPreviewExtent{1920, 1080}));
        EXPECT_EQ(outputState->outputExtent, (SpatialPreviewExtent{640, 360})) << "the preview's size";
    }

    // The 16:9 picture fills the 16:9 preview; the zone maps onto it.
    const std::optional<NormalizedRect> zone = controller.profile().resolvedExclusionRect();
    ASSERT_TRUE(zone.has_value());
    const QImage picture = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(640, 360));
    const double left = zone->x * picture.width();
    const double right = (zone->x + zone->width) * picture.width();
    const double top = zone->y * picture.height();
    const double bottom = (zone->y + zone->height) * picture.height();
    const int middleRow = int((top + bottom) / 2);
    const int middleColumn = int((left + right) / 2);
    // The pixel just inside each edge, against the original a little
    // further in (the zone keeps the original).
    const int leftEdge = int(std::floor(left));
    const int rightEdge = int(std::floor(right)) - 1;
    const int topEdge = int(std::floor(top));
    const int bottomEdge = int(std::floor(bottom)) - 1;
    EXPECT_TRUE(showsOutline(picture, leftEdge, middleRow, picture.pixel(leftEdge + 6, middleRow)));
    EXPECT_TRUE(showsOutline(picture, rightEdge, middleRow, picture.pixel(rightEdge - 6, middleRow)));
    EXPECT_TRUE(showsOutline(picture, middleColumn, topEdge, picture.pixel(middleColumn, topEdge + 6)));
    EXPECT_TRUE(showsOutline(picture, middleColumn, bottomEdge, picture.pixel(middleColumn, bottomEdge - 6)));
    for (const QPoint away : {QPoint(leftEdge + 8, middleRow), QPoint(middleColumn, topEdge - 8),
                              QPoint(int(right) + 8, middleRow)}) {
        EXPECT_FALSE(showsOutline(picture, away.x(), away.y(), picture.pixel(away))) << "no band away from the edge";
    }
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
