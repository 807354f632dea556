#include "capture/engine/ExternalVideoRenderer.h"
#include "capture/preview/CameraPreviewView.h"
#include "capture/preview/EnhancementStatusReporter.h"
#include "capture/preview/LUTPreviewHubPort.h"
#include "capture/preview/PreviewNSView.h"
#include "capture/preview/PreviewRendererSurface.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/capture/CaptureSession.h"
#include "platform/display/CaptureVideoPreviewLayer.h"
#include "support/CanonicalLooks.h"
#include "support/ScopedMainScheduler.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace framewell {
namespace {

using namespace std::chrono_literals;
using platform::VideoGravity;

// A preview renderer that records what the view asks of it.
class FakeRenderer final : public AppleEffectPreviewRenderer, public PreviewRendererSurface {
public:
    explicit FakeRenderer(bool enhancement) : enhancement_(enhancement) {}

    bool isSpatialEnhancer() const override { return enhancement_; }
    void onFirstFrame(std::function<void()> callback) override { firstFrame = std::move(callback); }
    void onNativeFallback(std::function<void()> callback) override { nativeFallback = std::move(callback); }
    bool requiresPipelineRebuild(const LUTPreviewConfiguration&) const override { return rebuildNext; }
    void update(const LUTPreviewConfiguration& configuration) override {
        ++applyCount;
        lastStrength = configuration.strength;
    }
    void setAspectFill(bool fill) override { aspectFill = fill; }
    void setPresentationEnabled(bool enabled) override { presentationEnabled = enabled; }
    void setPrimaryProducer(bool primary) override { primaryProducer = primary; }
    void resetForNewSession() override { ++resetCount; }
    void stop() override { ++stopCount; }
    void enqueue(const platform::SampleBuffer&) override { ++enqueued; }
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override { return nullptr; }
    void setDrawableSize(QSize pixels) override { drawableSizes.push_back(pixels); }

    std::function<void()> firstFrame;
    std::function<void()> nativeFallback;
    int enqueued = 0;
    bool rebuildNext = false;
    int applyCount = 0;
    float lastStrength = 0;
    std::optional<bool> aspectFill;
    std::optional<bool> presentationEnabled;
    std::optional<bool> primaryProducer;
    int resetCount = 0;
    int stopCount = 0;
    std::vector<QSize> drawableSizes;

private:
    bool enhancement_;
};

LUTPreviewConfiguration lookConfiguration(float strength) {
    LUTPreviewConfiguration configuration;
    static const auto effect = std::make_shared<const LUTCoreImageEffect>(test::liftedLook(0.1F));
    configuration.effect = effect;
    configuration.strength = strength;
    return configuration;
}

LUTPreviewConfiguration enhancementConfiguration(bool fxaa = false, float cas = 0) {
    LUTPreviewConfiguration configuration;
    configuration.enhancementProfile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    configuration.fxaa = fxaa;
    configuration.cas = cas;
    return configuration;
}

ProcessedFrame processedFrame() {
    ProcessedFrame frame;
    frame.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, 64, 36);
    return frame;
}

ProcessedFrameBus& bus() { return ProcessedFrameBus::shared(); }

class PreviewNSViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus().unregister(ProcessedFrameConsumer::externalDisplay);
    }
    void TearDown() override {
        // Render steps still queued would report to this test's scheduler
        // after it is gone: let them finish first.
        for (const auto& view : views_) {
            (void)view->externalRenderer()->statistics();
        }
        views_.clear();
        bus().unregister(ProcessedFrameConsumer::externalDisplay);
    }

    // A view whose renderers come from the fake factory.
    PreviewNSView& makeView() {
        auto view = std::make_unique<PreviewNSView>();
        view->resize(320, 180);
        view->setRendererFactory([this](const LUTPreviewConfiguration& configuration, bool primary) {
            const bool enhancement = configuration.enhancementProfile.enabled && !(configuration.cas > 0) &&
                                     !configuration.fxaa;
            auto renderer = std::make_shared<FakeRenderer>(enhancement);
            renderer->primaryProducer = primary;
            made.push_back(renderer);
            return renderer;
        });
        views_.push_back(std::move(view));
        return *views_.back();
    }

    // A view showing processed bus frames of a session.
    PreviewNSView& makeCleanBusView() {
        PreviewNSView& view = makeView();
        view.setSession(session);
        view.setUsesProcessedBusOutput(true);
        view.refreshLayerRouting(enhancementConfiguration());
        return view;
    }

    void publishFrame(PreviewNSView& view) {
        bus().publish(processedFrame(), ProcessedFrameConsumer::externalDisplay);
        view.waitForCleanBusQueue();
        scheduler.runPending();
    }

    bool tapRegistered() const { return bus().registeredTap(ProcessedFrameConsumer::externalDisplay).has_value(); }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    std::shared_ptr<platform::CaptureSession> session = platform::CaptureSession::make();
    std::vector<std::shared_ptr<FakeRenderer>> made;

private:
    std::vector<std::unique_ptr<PreviewNSView>> views_;
};

TEST_F(PreviewNSViewTest, ProcessedFramesShowOverThePreviewAndStallFallsBackKeepingTheTap) {
    PreviewNSView& view = makeCleanBusView();
    ASSERT_TRUE(tapRegistered());
    EXPECT_TRUE(made.empty()) << "the bus picture needs no local renderer";
    EXPECT_FALSE(view.isCleanBusLayerVisible()) << "nothing shows before the first processed frame";

    publishFrame(view);
    EXPECT_TRUE(view.isCleanBusLayerVisible());
    EXPECT_FALSE(view.isCapturePreviewVisible());
    EXPECT_NE(view.cleanBusDisplayLayer()->currentFrame(), nullptr);

    scheduler.advance(300ms);
    EXPECT_FALSE(view.isCleanBusLayerVisible());
    EXPECT_TRUE(view.isCapturePreviewVisible());
    EXPECT_TRUE(tapRegistered());

    publishFrame(view);
    EXPECT_TRUE(view.isCleanBusLayerVisible());
}

TEST_F(PreviewNSViewTest, PhoneVideoRemovesTheCleanBusTapAndHidingItRegistersAgain) {
    PreviewNSView& view = makeCleanBusView();
    publishFrame(view);
    ASSERT_TRUE(view.isCleanBusLayerVisible());

    view.setUsesExternalVideo(true);
    EXPECT_FALSE(tapRegistered());
    EXPECT_FALSE(view.isCleanBusLayerVisible());
    EXPECT_TRUE(view.externalRenderer()->acceptsFrames());

    view.setUsesExternalVideo(false);
    EXPECT_TRUE(tapRegistered());
    EXPECT_FALSE(view.isCleanBusLayerVisible()) << "only the next processed frame shows the layer";
    EXPECT_TRUE(view.isCapturePreviewVisible());
    EXPECT_FALSE(view.externalRenderer()->acceptsFrames());

    publishFrame(view);
    EXPECT_TRUE(view.isCleanBusLayerVisible());
}

TEST_F(PreviewNSViewTest, AntiAliasingOnTheBusViewBuildsALookRendererAndKeepsTheTap) {
    PreviewNSView& view = makeCleanBusView();
    publishFrame(view);
    ASSERT_TRUE(view.isCleanBusLayerVisible());
    EXPECT_FALSE(view.isPrimaryProducer());

    view.refreshLayerRouting(enhancementConfiguration(/*fxaa=*/true));
    ASSERT_EQ(made.size(), 1U);
    EXPECT_FALSE(made[0]->isSpatialEnhancer());
    EXPECT_EQ(made[0]->primaryProducer, false);
    EXPECT_FALSE(view.isCleanBusLayerVisible());
    EXPECT_TRUE(tapRegistered());
}

struct KindCase {
    const char* name;
    std::optional<LUTPreviewConfiguration> configuration;
    std::optional<bool> wantsEnhancementRenderer;  // none: no renderer
};

TEST_F(PreviewNSViewTest, TheConfigurationChoosesTheRendererKind) {
    const std::vector<KindCase> cases = {
        {"no configuration", std::nullopt, std::nullopt},
        {"empty configuration", LUTPreviewConfiguration{}, std::nullopt},
        {"look at zero strength", lookConfiguration(0), std::nullopt},
        {"look", lookConfiguration(0.5F), false},
        {"sharpening alone", enhancementConfiguration(false, 0.3F), false},
        {"enhancement", enhancementConfiguration(), true},
        {"enhancement with anti-aliasing", enhancementConfiguration(true), false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewNSView& view = makeView();
        view.setSession(session);
        made.clear();
        view.refreshLayerRouting(c.configuration);
        if (!c.wantsEnhancementRenderer) {
            EXPECT_EQ(view.currentPreviewRenderer(), nullptr);
            continue;
        }
        ASSERT_EQ(made.size(), 1U);
        EXPECT_EQ(view.currentPreviewRenderer(), made[0]);
        EXPECT_EQ(made[0]->isSpatialEnhancer(), *c.wantsEnhancementRenderer);
        EXPECT_EQ(made[0]->presentationEnabled, true);
        EXPECT_FALSE(view.isRendererLayerVisible()) << "hidden until its first frame";
    }
}

// A hub that keeps the targets registered with it.
class RecordingHubPort final : public LUTPreviewHubPort {
public:
    void submit(const platform::SampleBuffer&) override {}
    void registerTarget(const std::shared_ptr<LUTPreviewTarget>& target) override {
        registered.push_back(target);
        target->apply(std::nullopt, 0);
    }
    void unregisterTarget(const LUTPreviewTarget* target) override { unregistered.push_back(target); }
    std::optional<LUTPreviewConfiguration> activeConfiguration() const override { return std::nullopt; }
    void setLUT(const LUTCanonical&, float) override {}
    void clearLUT() override {}

    std::vector<std::shared_ptr<LUTPreviewTarget>> registered;
    std::vector<const LUTPreviewTarget*> unregistered;
};

TEST_F(PreviewNSViewTest, TheViewFollowsTheInstalledHubAndNeverGoesBackToAnOlderPublication) {
    RecordingHubPort hub;
    LUTPreviewHubPort::install(&hub);
    auto view = std::make_unique<PreviewNSView>();
    view->setRendererFactory([this](const LUTPreviewConfiguration& configuration, bool) {
        auto renderer = std::make_shared<FakeRenderer>(configuration.asksOnlyForEnhancement());
        made.push_back(renderer);
        return renderer;
    });
    view->setSession(session);
    ASSERT_EQ(hub.registered.size(), 1U);
    LUTPreviewTarget& target = *hub.registered[0];

    target.apply(lookConfiguration(0.4F), 5);
    ASSERT_EQ(made.size(), 1U);
    EXPECT_FALSE(made[0]->isSpatialEnhancer());
    target.apply(enhancementConfiguration(), 3);
    target.apply(std::nullopt, 4);
    EXPECT_EQ(made.size(), 1U) << "older publications change nothing";
    EXPECT_EQ(view->currentPreviewRenderer(), made[0]);
    EXPECT_EQ(made[0]->stopCount, 0);

    platform::SampleBuffer sample;
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, 64, 36);
    target.enqueuePreviewSample(sample);
    EXPECT_EQ(made[0]->enqueued, 1);

    // Off the main thread the view takes the configuration on its own queue.
    std::thread([&target] { target.apply(enhancementConfiguration(), 6); }).join();
    EXPECT_EQ(made.size(), 1U);
    scheduler.runPending();
    ASSERT_EQ(made.size(), 2U);
    EXPECT_TRUE(made[1]->isSpatialEnhancer());
    EXPECT_EQ(made[0]->stopCount, 1);

    target.apply(std::nullopt, 6);
    EXPECT_EQ(view->currentPreviewRenderer(), nullptr);
    EXPECT_EQ(made[1]->stopCount, 1);

    const LUTPreviewTarget* const registered = hub.registered[0].get();
    view.reset();
    EXPECT_EQ(hub.unregistered, (std::vector<const LUTPreviewTarget*>{registered}));
    LUTPreviewHubPort::install(nullptr);
}

TEST_F(PreviewNSViewTest, SameKindAppliesInPlaceAndAKindSwitchReplacesTheRenderer) {
    PreviewNSView& view = makeView();
    view.setSession(session);
    view.refreshLayerRouting(lookConfiguration(0.4F));
    ASSERT_EQ(made.size(), 1U);
    const auto look = made[0];
    look->firstFrame();
    scheduler.runPending();
    ASSERT_TRUE(view.isRendererLayerVisible());
    EXPECT_FALSE(view.isCapturePreviewVisible());

    view.refreshLayerRouting(lookConfiguration(0.8F));
    EXPECT_EQ(made.size(), 1U);
    EXPECT_EQ(look->applyCount, 1);
    EXPECT_FLOAT_EQ(look->lastStrength, 0.8F);
    EXPECT_TRUE(view.isRendererLayerVisible()) << "no rebuild asked for, the picture stays";

    view.refreshLayerRouting(enhancementConfiguration());
    ASSERT_EQ(made.size(), 2U);
    EXPECT_EQ(look->stopCount, 1);
    EXPECT_TRUE(made[1]->isSpatialEnhancer());
    EXPECT_EQ(view.currentPreviewRenderer(), made[1]);
    EXPECT_TRUE(view.isCapturePreviewVisible());

    // A renderer that is no longer current cannot reveal itself.
    look->firstFrame();
    scheduler.runPending();
    EXPECT_FALSE(view.isRendererLayerVisible());
}

TEST_F(PreviewNSViewTest, TheRendererLearnsTheViewsPixelSizeWhenInstalledAndOnEveryResize) {
    PreviewNSView& view = makeView();
    view.setSession(session);
    view.refreshLayerRouting(enhancementConfiguration());
    ASSERT_EQ(made.size(), 1U);
    const auto pixels = [&view] { return view.size() * view.devicePixelRatioF(); };
    ASSERT_FALSE(made[0]->drawableSizes.empty()) << "told on installation";
    EXPECT_EQ(made[0]->drawableSizes.back(), pixels());
    EXPECT_EQ(pixels(), QSize(320, 180) * view.devicePixelRatioF());

    const QSize before = view.size();
    view.resize(641, 361);
    QResizeEvent resized(view.size(), before);
    QCoreApplication::sendEvent(&view, &resized);
    EXPECT_EQ(made[0]->drawableSizes.back(), pixels());
    EXPECT_EQ(made[0]->drawableSizes.back(), QSize(641, 361) * view.devicePixelRatioF());
}

TEST_F(PreviewNSViewTest, ARendererMadeWithoutASessionHasPresentationDisabled) {
    PreviewNSView& view = makeView();
    view.refreshLayerRouting(lookConfiguration(1));
    ASSERT_EQ(made.size(), 1U);
    EXPECT_EQ(made[0]->presentationEnabled, false);
}

TEST_F(PreviewNSViewTest, TheSameSessionTwiceDoesNothingAndNoneRetiresTheLayer) {
    PreviewNSView& view = makeView();
    std::vector<std::shared_ptr<platform::CaptureVideoPreviewLayer>> retired;
    view.setSessionLayerRetirementHandler(
        [&retired](std::shared_ptr<platform::CaptureVideoPreviewLayer> layer) { retired.push_back(std::move(layer)); });

    view.setSession(session);
    ASSERT_EQ(retired.size(), 1U);
    const auto bound = view.capturePreviewLayer();
    EXPECT_EQ(bound->session(), session);
    EXPECT_EQ(session->previewLayerCount(), 1U);

    view.setSession(session);
    EXPECT_EQ(retired.size(), 1U);
    EXPECT_EQ(view.capturePreviewLayer(), bound);

    view.setSession(nullptr);
    ASSERT_EQ(retired.size(), 2U);
    EXPECT_EQ(retired[1], bound);
    EXPECT_EQ(view.capturePreviewLayer()->session(), nullptr);
    EXPECT_TRUE(view.isCapturePreviewVisible());
    // Detaching is the handler's business: the retired layer still feeds
    // from the session until it does.
    retired[1]->setSession(nullptr);
    EXPECT_EQ(session->previewLayerCount(), 0U);
    view.setSessionLayerRetirementHandler({});
}

TEST_F(PreviewNSViewTest, TwoBusViewsShareOneRegistrationAndEitherFullDeactivationRemovesIt) {
    PreviewNSView& first = makeCleanBusView();
    PreviewNSView& second = makeCleanBusView();
    ASSERT_TRUE(tapRegistered());

    // The later registration took the handler: frames reach the second view.
    publishFrame(second);
    EXPECT_TRUE(second.isCleanBusLayerVisible());
    EXPECT_FALSE(first.isCleanBusLayerVisible());

    first.setUsesProcessedBusOutput(false);
    EXPECT_FALSE(tapRegistered());
}

TEST_F(PreviewNSViewTest, ARendererThatCannotBeBuiltReportsTheBypassOnlyFromThePrimaryView) {
    struct RecordingReporter final : EnhancementStatusReporter {
        void postRendererStatus(const EnhancementRendererStatus& status) override { statuses.push_back(status); }
        void postActiveStages(const QStringList&) override {}
        void postTelemetry(const std::optional<EnhancementLiveTelemetry>&) override {}
        std::vector<EnhancementRendererStatus> statuses;
    } reporter;
    EnhancementStatusReporter::install(&reporter);
    for (const bool busView : {true, false}) {
        SCOPED_TRACE(busView ? "processed-bus view" : "primary view");
        reporter.statuses.clear();
        PreviewNSView& view = makeView();
        view.setRendererFactory([](const LUTPreviewConfiguration&, bool) { return nullptr; });
        view.setSession(session);
        if (busView) {
            // Still not a producer after it leaves the processed presentation.
            view.setUsesProcessedBusOutput(true);
            view.setUsesProcessedBusOutput(false);
        }
        view.refreshLayerRouting(enhancementConfiguration());
        if (busView) {
            EXPECT_TRUE(reporter.statuses.empty());
        } else {
            EXPECT_EQ(reporter.statuses,
                      std::vector{EnhancementRendererStatus::bypass(SpatialPreviewBypass::resourceCreationFailed)});
        }
        EXPECT_TRUE(view.isCapturePreviewVisible());
    }
    EnhancementStatusReporter::install(nullptr);
}

TEST_F(PreviewNSViewTest, AGravityChangeReachesTheRendererAndAllLayers) {
    PreviewNSView& view = makeView();
    view.setSession(session);
    view.refreshLayerRouting(lookConfiguration(1));
    ASSERT_EQ(made.size(), 1U);
    EXPECT_EQ(made[0]->aspectFill, false);
    view.setVideoGravity(VideoGravity::resizeAspectFill);
    EXPECT_EQ(made[0]->aspectFill, true);
    EXPECT_EQ(view.videoGravity(), VideoGravity::resizeAspectFill);
}

TEST_F(PreviewNSViewTest, TheWrapperPushesSettingsAndDismantlingLeavesTheBusAndTheSession) {
    CameraPreviewView::Settings settings;
    settings.session = session;
    settings.usesProcessedBusOutput = true;
    settings.allowsExternalControl = true;
    settings.externalControlRoute = ExternalPreviewControlRoute::iosRemoteControl;
    settings.videoGravity = VideoGravity::resize;
    PreviewNSView* ready = nullptr;
    CameraPreviewView wrapper(settings, [&ready](PreviewNSView* view) { ready = view; });
    PreviewNSView& view = *wrapper.previewView();
    EXPECT_EQ(ready, nullptr) << "handed over from the main queue";
    scheduler.runPending();
    EXPECT_EQ(ready, &view);
    EXPECT_EQ(view.session(), session);
    EXPECT_TRUE(view.isExternalControlEnabled());
    EXPECT_EQ(view.externalControlRoute(), ExternalPreviewControlRoute::iosRemoteControl);
    EXPECT_EQ(view.videoGravity(), VideoGravity::resize);
    view.refreshLayerRouting(enhancementConfiguration());
    ASSERT_TRUE(tapRegistered());

    // While the engine swaps sessions the view keeps the one it shows.
    settings.session = platform::CaptureSession::make();
    settings.sessionLifecycleTransitioning = true;
    wrapper.update(settings);
    EXPECT_EQ(view.session(), session);

    wrapper.dismantle();
    EXPECT_FALSE(tapRegistered());
    EXPECT_FALSE(view.usesProcessedBusOutput());
    EXPECT_FALSE(view.isPresentationActive());
    EXPECT_EQ(view.session(), nullptr);
}

// Pointer input on phone video.
class PressRecorder final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

void sendMouse(QWidget& target, QEvent::Type type, QPointF position) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, target.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

struct PressCase {
    const char* name;
    bool phoneVideo;
    bool controlEnabled;
    bool blockedHandler;
    bool touchHandler;
    int expectedBasePresses;
    int expectedBlocked;
    int expectedTouches;
};

TEST_F(PreviewNSViewTest, PressesOnPhoneVideoGoWhereControlAllows) {
    const std::vector<PressCase> cases = {
        {"no phone video", false, true, true, true, 1, 0, 0},
        {"control off, no blocked handler", true, false, false, true, 1, 0, 0},
        {"control off, blocked handler", true, false, true, true, 0, 1, 0},
        {"control on", true, true, true, true, 0, 0, 1},
        {"control on, no touch handler", true, true, true, false, 1, 0, 0},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        PressRecorder parent;
        parent.resize(320, 180);
        auto* view = new PreviewNSView(&parent);
        view->resize(320, 180);
        int blocked = 0;
        std::vector<std::pair<std::uint8_t, QPointF>> touches;
        view->setUsesExternalVideo(c.phoneVideo);
        view->setExternalControlEnabled(c.controlEnabled);
        if (c.blockedHandler) {
            view->setExternalControlBlockedHandler([&blocked] { ++blocked; });
        }
        if (c.touchHandler) {
            view->setExternalTouchHandler(
                [&touches](std::uint8_t action, QPointF point) { touches.emplace_back(action, point); });
        }
        sendMouse(*view, QEvent::MouseButtonPress, QPointF(10, 30));
        EXPECT_EQ(parent.presses, c.expectedBasePresses);
        EXPECT_EQ(blocked, c.expectedBlocked);
        ASSERT_EQ(int(touches.size()), c.expectedTouches);
        if (c.expectedTouches == 1) {
            EXPECT_EQ(touches[0].first, 0);
            EXPECT_EQ(touches[0].second, QPointF(10, 150)) << "origin at the bottom left";
            EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
            sendMouse(*view, QEvent::MouseMove, QPointF(20, 40));
            sendMouse(*view, QEvent::MouseButtonRelease, QPointF(20, 40));
            ASSERT_EQ(touches.size(), 3U);
            EXPECT_EQ(touches[1].first, 2);
            EXPECT_EQ(touches[2].first, 1);
            EXPECT_EQ(touches[2].second, QPointF(20, 140));
            EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
        }
    }
}

TEST(VideoPixelPointTest, MapsPointsIntoThePictureAndRefusesBlackBars) {
    const QRectF rect(0, 0, 400, 400);  // a square view showing 16:9 video
    // Aspect: the picture spans y 87.5...312.5.
    EXPECT_EQ(videoPixelPoint(VideoGravity::resizeAspect, 200, 50, rect, 1920, 1080), std::nullopt);
    EXPECT_EQ(videoPixelPoint(VideoGravity::resizeAspect, 200, 450, rect, 1920, 1080), std::nullopt);
    const auto centre = videoPixelPoint(VideoGravity::resizeAspect, 200, 200, rect, 1920, 1080);
    ASSERT_TRUE(centre);
    EXPECT_EQ(*centre, (std::pair<std::uint32_t, std::uint32_t>{960, 540}));
    // The top edge of the picture is row 0, the bottom-right corner the last pixel.
    EXPECT_EQ(videoPixelPoint(VideoGravity::resizeAspect, 0, 312.5, rect, 1920, 1080),
              (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_EQ(videoPixelPoint(VideoGravity::resizeAspect, 400, 87.5, rect, 1920, 1080),
              (std::pair<std::uint32_t, std::uint32_t>{1919, 1079}));
    // Resize stretches the video over the whole rectangle.
    EXPECT_EQ(videoPixelPoint(VideoGravity::resize, 100, 300, rect, 1920, 1080),
              (std::pair<std::uint32_t, std::uint32_t>{480, 270}));
    // Degenerate inputs.
    EXPECT_EQ(videoPixelPoint(VideoGravity::resize, 10, 10, QRectF(0, 0, 0, 100), 1920, 1080), std::nullopt);
    EXPECT_EQ(videoPixelPoint(VideoGravity::resize, 10, 10, rect, 0, 1080), std::nullopt);
    EXPECT_EQ(videoPixelPoint(VideoGravity::resizeAspectFill, 401, 10, rect, 1920, 1080), std::nullopt);
}

TEST(VideoPixelPointTest, AspectFillAnswersEveryPointInsideTheView) {
    const QRectF rect(0, 0, 400, 400);
    for (double x = 0; x <= 400; x += 12.5) {
        for (double y = 0; y <= 400; y += 12.5) {
            const auto pixel = videoPixelPoint(VideoGravity::resizeAspectFill, x, y, rect, 1920, 1080);
            ASSERT_TRUE(pixel) << x << "," << y;
            EXPECT_LT(pixel->first, 1920U);
            EXPECT_LT(pixel->second, 1080U);
        }
    }
}

TEST(CompactPreviewSizeTest, FitsTheVideoOrAPhoneShapeIntoTheScreen) {
    EXPECT_EQ(compactPreviewSize(1920, 1080, 1440, 900), QSizeF(480, 270));
    // Portrait video keeps the narrower cap.
    const QSizeF portrait = compactPreviewSize(1080, 1920, 1440, 900);
    EXPECT_DOUBLE_EQ(portrait.width(), 320);
    EXPECT_DOUBLE_EQ(portrait.height(), 320 / (1080.0 / 1920.0));
    // Unknown size: a 9 : 19.5 phone on the default 1000 x 800 screen.
    const QSizeF unknown = compactPreviewSize(0, 0, 1000, 800);
    EXPECT_NEAR(unknown.width(), 295.3846, 1e-3);
    EXPECT_NEAR(unknown.height(), 640, 1e-9);
}

}  // namespace
}  // namespace framewell
