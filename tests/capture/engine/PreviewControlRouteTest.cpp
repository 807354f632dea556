#include "capture/engine/EngineTestFixture.h"

#include "capture/engine/AndroidControlMessage.h"
#include "capture/engine/AndroidUSBPhoneSource.h"
#include "capture/engine/ExternalVideoRenderer.h"
#include "capture/engine/IOSRemoteControlManager.h"
#include "capture/engine/PhoneSourceCoordinator.h"
#include "capture/preview/PreviewNSView.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace framewell {

struct PreviewControlRouteTestAccess {
    static std::size_t rendererEntries(PreviewSessionStore& store) {
        std::lock_guard video(store.externalVideoSourceLock_);
        return store.externalRenderers_.size();
    }
    static void setInitializing(PreviewSessionStore& store, bool initializing) {
        store.isInitializing_ = initializing;
    }
    static void setHasLiveFrame(PreviewSessionStore& store, bool live) { store.hasLiveFrame_ = live; }
    // What a press, drag or release on the view's phone picture does.
    static void touch(PreviewSessionStore* store, PreviewNSView* view, std::uint8_t action, QPointF point) {
        PreviewSessionStore::routePreviewPointer(action, QPointer<PreviewSessionStore>(store),
                                                 QPointer<PreviewNSView>(view), point);
    }
};

namespace {

using Access = PreviewControlRouteTestAccess;
using namespace std::chrono_literals;
using Owner = PhoneSourceCoordinator::AndroidControlOwner;

const MacPrimarySourceIdentity phoneIdentity = MacPrimarySourceIdentity::androidADB(QStringLiteral("R5CT1234"));

class RecordingControlSource final : public AndroidUSBPhoneSource {
public:
    void sendControlMessage(const QByteArray& bytes) override { sent.push_back(bytes); }
    std::vector<QByteArray> sent;
};

class ScriptedCoordinator final : public PhoneSourceCoordinator {
public:
    bool isUSBControlAvailable() const override { return usbControlAvailable; }
    Owner androidControlOwner() const override { return owner; }
    std::function<void()> onHumanControl() const override {
        return [this] { ++humanControlCalls; };
    }
    std::shared_ptr<AndroidUSBPhoneSource> currentAndroidControlSource() const override { return control; }

    bool usbControlAvailable = true;
    Owner owner = Owner::manual();
    mutable int humanControlCalls = 0;
    std::shared_ptr<RecordingControlSource> control = std::make_shared<RecordingControlSource>();
};

class RecordingIOSControl final : public IOSRemoteControlManager {
public:
    struct Pointer {
        std::uint8_t action = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        double x = 0;
        double y = 0;
    };
    bool isManualControlAvailable() const override { return manual; }
    void handlePreviewPointer(std::uint8_t action, std::int32_t width, std::int32_t height, double x,
                              double y) override {
        pointers.push_back({action, width, height, x, y});
    }
    bool manual = false;
    std::vector<Pointer> pointers;
};

platform::SampleBuffer videoFrame(int width, int height) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    return sample;
}

class PreviewControlRouteTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        makeStore();
        advance(10s);
        store->setConfirmedPrimarySource(phoneIdentity);
        store->setPreviewControlRoutes(coordinator, ios);
    }

    ExternalSourceLease activate() {
        const std::optional<ExternalSourceLease> lease =
            store->activatePhoneSource(QUuid::createUuid(), QStringLiteral("Pixel 8"), phoneIdentity, 0.08, 0);
        EXPECT_TRUE(lease.has_value());
        return lease.value_or(ExternalSourceLease{});
    }

    std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();
    std::shared_ptr<RecordingIOSControl> ios = std::make_shared<RecordingIOSControl>();
};

// ---- Registration and delivery ----

TEST_F(PreviewControlRouteTest, RegisteringAViewTwiceKeepsOneEntryForIt) {
    PreviewNSView view;
    store->registerPreviewView(&view, true);
    store->registerPreviewView(&view, true);
    EXPECT_EQ(Access::rendererEntries(*store), 1u);
    EXPECT_EQ(store->previewView(), &view);

    activate();
    EXPECT_EQ(countLines(QStringLiteral("[PhoneSource] activated Pixel 8 previews=1")), 1);

    // A view registered while the phone is the source shows it at once; a
    // secondary view leaves the primary one in place.
    PreviewNSView clean;
    store->registerPreviewView(&clean, false);
    EXPECT_TRUE(clean.isExternalVideoShown());
    EXPECT_EQ(Access::rendererEntries(*store), 2u);
    EXPECT_EQ(store->previewView(), &view);
}

TEST_F(PreviewControlRouteTest, AClosedViewsRendererGoesAtTheNextFrameAndOnlyOpenDoorsAreCounted) {
    PreviewNSView open;
    PreviewNSView hidden;
    auto closed = std::make_unique<PreviewNSView>();
    open.setPresentationActive(true);
    hidden.setPresentationActive(false);
    closed->setPresentationActive(true);
    store->registerPreviewView(&open, true);
    store->registerPreviewView(&hidden, false);
    store->registerPreviewView(closed.get(), false);
    const ExternalSourceLease lease = activate();
    ASSERT_TRUE(open.externalRenderer()->acceptsFrames());
    ASSERT_FALSE(hidden.externalRenderer()->acceptsFrames());

    closed.reset();
    EXPECT_EQ(Access::rendererEntries(*store), 3u) << "dead entries stay until the next frame";
    store->deliverExternalVideo(videoFrame(16, 16), lease);
    EXPECT_EQ(Access::rendererEntries(*store), 2u);

    // Six frames a second apart: one line for the first five seconds.
    for (int i = 0; i < 5; ++i) {
        clock.advance(1s);
        store->deliverExternalVideo(videoFrame(16, 16), lease);
    }
    EXPECT_EQ(countLines(QStringLiteral("[RavikLinkDisplayDelivery] submitFPS=1.2 renderers=1 queue=dedicated")), 1);
}

TEST_F(PreviewControlRouteTest, TheFirstFrameOfAGenerationMarksThePictureLiveOnce) {
    const ExternalSourceLease first = activate();
    ASSERT_TRUE(store->isInitializing());
    store->deliverExternalVideo(videoFrame(16, 16), first);
    drain();
    EXPECT_TRUE(store->hasLiveFrame());
    EXPECT_FALSE(store->isInitializing());

    // Later frames of the same generation queue nothing more.
    Access::setInitializing(*store, true);
    Access::setHasLiveFrame(*store, false);
    store->deliverExternalVideo(videoFrame(16, 16), first);
    drain();
    EXPECT_TRUE(store->isInitializing());
    EXPECT_FALSE(store->hasLiveFrame());

    // A new generation is live again with its own first frame...
    const ExternalSourceLease second = activate();
    store->deliverExternalVideo(videoFrame(16, 16), second);
    drain();
    EXPECT_TRUE(store->hasLiveFrame());
    EXPECT_FALSE(store->isInitializing());

    // ...unless the source is gone before the mark lands.
    const ExternalSourceLease third = activate();
    store->deliverExternalVideo(videoFrame(16, 16), third);
    store->resetExternalVideoSourceState();
    drain();
    EXPECT_FALSE(store->hasLiveFrame());
    EXPECT_TRUE(store->isInitializing());
}

// ---- Pointer on the phone picture ----

TEST_F(PreviewControlRouteTest, PointerActionsReachThePhoneOnlyThroughAnOpenRoute) {
    struct Case {
        const char* name;
        ExternalPreviewControlRoute route;
        bool iosManual;
        bool usbControl;
        Owner owner;
        std::optional<AndroidControlDisplayGeometry> geometry;
        bool pictureKnown;
        std::uint8_t action;
        // The screen size of the one Android message expected (the position
        // maps one to one), none when nothing goes to Android.
        std::optional<QSize> androidScreen;
        bool humanControlAnnounced;
        bool iosPointer;
    };
    using Route = ExternalPreviewControlRoute;
    const QSize picture(1920, 1080);
    const std::vector<Case> cases{
        {"press without a display geometry", Route::phoneSource, false, true, Owner::manual(), std::nullopt, true,
         AndroidTouchAction::press, picture, true, false},
        {"release", Route::phoneSource, false, true, Owner::manual(), std::nullopt, true, AndroidTouchAction::release,
         picture, true, false},
        {"portrait display turned to the picture", Route::phoneSource, false, true, Owner::manual(),
         AndroidControlDisplayGeometry{1080, 1920}, true, AndroidTouchAction::drag, picture, true, false},
        {"display aspect too far from the picture's", Route::phoneSource, false, true, Owner::manual(),
         AndroidControlDisplayGeometry{1080, 2400}, true, AndroidTouchAction::press, std::nullopt, true, false},
        {"the AI drives the phone", Route::phoneSource, false, true, Owner::ai(), std::nullopt, true,
         AndroidTouchAction::press, std::nullopt, false, false},
        {"hand-over still under way", Route::phoneSource, false, true,
         Owner::switchingToManual(QUuid::createUuid(), 3), std::nullopt, true, AndroidTouchAction::press,
         std::nullopt, false, false},
        {"no Android control", Route::phoneSource, false, false, Owner::manual(), std::nullopt, true,
         AndroidTouchAction::press, std::nullopt, false, false},
        {"no picture size yet", Route::phoneSource, false, true, Owner::manual(), std::nullopt, false,
         AndroidTouchAction::press, std::nullopt, false, false},
        {"iOS route in manual mode", Route::iosRemoteControl, true, false, Owner::manual(), std::nullopt, true,
         AndroidTouchAction::drag, std::nullopt, false, true},
        {"iOS route without manual iOS control falls back to Android", Route::iosRemoteControl, false, true,
         Owner::manual(), std::nullopt, true, AndroidTouchAction::press, picture, true, false},
        {"phone route ignores a manual iPhone", Route::phoneSource, true, true, Owner::manual(), std::nullopt, true,
         AndroidTouchAction::press, picture, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        coordinator = std::make_shared<ScriptedCoordinator>();
        ios = std::make_shared<RecordingIOSControl>();
        SetUp();
        coordinator->usbControlAvailable = c.usbControl;
        coordinator->owner = c.owner;
        {
            std::lock_guard lifecycle(coordinator->control->lifecycleLock());
            coordinator->control->setControlOnlyDisplayGeometry(c.geometry);
        }
        ios->manual = c.iosManual;
        PreviewNSView view;
        view.resize(192, 108);
        view.setExternalControlRoute(c.route);
        store->registerPreviewView(&view, true);
        const ExternalSourceLease lease = activate();
        if (c.pictureKnown) {
            store->deliverExternalVideo(videoFrame(picture.width(), picture.height()), lease);
            drain();
        }

        // A quarter across, a quarter up from the bottom.
        const QPointF point(48, 27);
        Access::touch(store.get(), &view, c.action, point);

        // The pixel under the point, when the view maps it at all.
        const std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel =
            videoPixelPoint(view.videoGravity(), point.x(), point.y(), view.bounds(), picture.width(),
                            picture.height());
        std::vector<QByteArray> expectedAndroid;
        if (pixel && c.androidScreen) {
            expectedAndroid.push_back(androidInjectTouchMessage(
                c.action, pixel->first, pixel->second, std::uint16_t(c.androidScreen->width()),
                std::uint16_t(c.androidScreen->height())));
        }
        EXPECT_EQ(coordinator->control->sent, expectedAndroid);
        EXPECT_EQ(coordinator->humanControlCalls, pixel && c.humanControlAnnounced ? 1 : 0);
        ASSERT_EQ(ios->pointers.size(), pixel && c.iosPointer ? 1u : 0u);
        if (!ios->pointers.empty()) {
            const RecordingIOSControl::Pointer& sent = ios->pointers.front();
            EXPECT_EQ(sent.action, c.action);
            EXPECT_EQ(sent.width, picture.width());
            EXPECT_EQ(sent.height, picture.height());
            EXPECT_DOUBLE_EQ(sent.x, pixel->first / 1920.0);
            EXPECT_DOUBLE_EQ(sent.y, pixel->second / 1080.0);
        }
    }
}

TEST_F(PreviewControlRouteTest, PressDragAndReleaseOnARegisteredViewReachThePhone) {
    PreviewNSView view;
    view.resize(192, 108);
    view.setExternalControlEnabled(true);
    store->registerPreviewView(&view, true);
    const ExternalSourceLease lease = activate();
    store->deliverExternalVideo(videoFrame(1920, 1080), lease);
    drain();

    // Widget coordinates grow downwards; the route takes them upwards.
    const QPointF at(48, 81);
    const QPointF upwards(48, 108 - 81);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }

    const std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel =
        videoPixelPoint(view.videoGravity(), upwards.x(), upwards.y(), view.bounds(), 1920, 1080);
    ASSERT_TRUE(pixel.has_value());
    std::vector<QByteArray> expected;
    using namespace AndroidTouchAction;
    for (const std::uint8_t action : {press, drag, release}) {
        expected.push_back(androidInjectTouchMessage(action, pixel->first, pixel->second, 1920, 1080));
    }
    EXPECT_EQ(coordinator->control->sent, expected);
    EXPECT_EQ(coordinator->humanControlCalls, 3);
}

TEST_F(PreviewControlRouteTest, APointerForAGoneStoreOrViewDoesNothing) {
    auto view = std::make_unique<PreviewNSView>();
    view->resize(192, 108);
    store->registerPreviewView(view.get(), true);
    const ExternalSourceLease lease = activate();
    store->deliverExternalVideo(videoFrame(1920, 1080), lease);
    drain();

    Access::touch(nullptr, view.get(), AndroidTouchAction::press, QPointF(48, 27));
    Access::touch(store.get(), nullptr, AndroidTouchAction::press, QPointF(48, 27));

    EXPECT_TRUE(coordinator->control->sent.empty());
    EXPECT_EQ(coordinator->humanControlCalls, 0);
}

}  // namespace
}  // namespace framewell
