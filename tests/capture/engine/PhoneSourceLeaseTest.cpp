#include "capture/engine/EngineTestFixture.h"
#include "capture/engine/ReplayControlTestAccess.h"

#include "capture/engine/ExternalVideoRenderer.h"
#include "capture/engine/RecordingSampleSink.h"
#include "capture/engine/StudioMacMediaHub.h"
#include "capture/preview/PreviewNSView.h"
#include "platform/capture/SyntheticCaptureDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace framewell {

struct PhoneSourceLeaseTestAccess {
    static bool isCurrent(PreviewSessionStore& store, const ExternalSourceLease& lease) {
        return store.isExternalSourceLeaseCurrentNow(lease);
    }
    static std::uint64_t generation(PreviewSessionStore& store) {
        std::lock_guard video(store.externalVideoSourceLock_);
        return store.externalVideoSourceGeneration_;
    }
    static std::optional<ExternalSourceLease> activeLease(PreviewSessionStore& store) {
        std::lock_guard video(store.externalVideoSourceLock_);
        return store.activeExternalSourceLease_;
    }
    static std::optional<std::uint64_t> audioDeliveryGeneration(PreviewSessionStore& store) {
        std::lock_guard audio(store.externalAudioDeliveryLock_);
        return store.externalAudioDeliveryGeneration_;
    }
    static std::optional<double> preroll(PreviewSessionStore& store) {
        std::lock_guard passthrough(store.passthroughLock_);
        return store.externalSourceAudioPrerollOverrideSeconds_;
    }
    static bool replayStartPending(const PreviewSessionStore& store) { return store.externalReplayStartPending_; }
    static void setReplayStartPending(PreviewSessionStore& store) { store.externalReplayStartPending_ = true; }
    static void setPassthroughEnabled(PreviewSessionStore& store) { store.isAudioPassthroughEnabled_ = true; }
};

namespace {

using Access = PhoneSourceLeaseTestAccess;
using Replay = ReplayControlTestAccess;
using namespace std::chrono_literals;

const QString phoneName = QStringLiteral("Pixel 8 \u00B7 ADB");
const MacPrimarySourceIdentity phoneIdentity = MacPrimarySourceIdentity::androidADB(QStringLiteral("R5CT1234"));

// What the writers and the studio are told and offered.
class BindingSink final : public RecordingSampleSink {
public:
    void recordVideoTelemetry(const platform::SampleBuffer&, double) override {}
    void recordAudioTelemetry(const platform::SampleBuffer&, double) override {}
    void resetVideoTelemetry() override {}
    void resetAudioTelemetry() override { ++audioTelemetryResets; }
    void setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        replayGeneration = generation;
    }
    void setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        fourKGeneration = generation;
    }
    void appendReplaySample(const platform::SampleBuffer&, bool, std::uint64_t) override { ++replayAppends; }
    void appendFourKRecordingSample(const platform::SampleBuffer&, bool, std::uint64_t) override { ++fourKAppends; }
    void enqueuePassthroughAudio(const platform::SampleBuffer&, std::uint64_t) override { ++monitorDeliveries; }

    // Set on the main thread only; the counters are bumped by deliveries.
    std::optional<std::uint64_t> replayGeneration;
    std::optional<std::uint64_t> fourKGeneration;
    std::atomic<int> replayAppends{0};
    std::atomic<int> fourKAppends{0};
    std::atomic<int> monitorDeliveries{0};
    int audioTelemetryResets = 0;
};

class EpochHub final : public StudioMacMediaHub {
public:
    void setExternalEpoch(std::optional<std::uint64_t> epoch) override { epochs.push_back(epoch); }
    void submitVideo(const platform::SampleBuffer&, std::uint64_t) override {}
    void forwardVideo(const platform::SampleBuffer&, std::uint64_t) override {}
    std::vector<std::optional<std::uint64_t>> epochs;
};

platform::SampleBuffer videoFrame(int width, int height) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    return sample;
}

platform::SampleBuffer audioBuffer(float amplitude) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({48000, 2, platform::AudioSampleFormat::float32, true});
    const std::vector<float> values(960, amplitude);
    sample.audioData = QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4));
    return sample;
}

class PhoneSourceLeaseTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        makeStore();
        advance(10s);
        store->setExternalIngestCollaborators(hub, sink, nullptr);
        store->setConfirmedPrimarySource(phoneIdentity);
    }

    ExternalSourceLease activate(const QUuid& owner = QUuid::createUuid()) {
        const std::optional<ExternalSourceLease> lease =
            store->activatePhoneSource(owner, phoneName, phoneIdentity, 0.08, 0);
        EXPECT_TRUE(lease.has_value());
        return lease.value_or(ExternalSourceLease{});
    }

    std::shared_ptr<EpochHub> hub = std::make_shared<EpochHub>();
    std::shared_ptr<BindingSink> sink = std::make_shared<BindingSink>();
};

// ---- Leases ----

TEST_F(PhoneSourceLeaseTest, EachActivationIssuesTheNextGenerationAndRetiresThePreviousLeaseAtOnce) {
    const QUuid owner = QUuid::createUuid();
    const ExternalSourceLease first = activate(owner);
    ASSERT_TRUE(Access::isCurrent(*store, first));

    const ExternalSourceLease second = activate(owner);

    EXPECT_EQ(second.owner, owner);
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_FALSE(Access::isCurrent(*store, first));
    EXPECT_TRUE(Access::isCurrent(*store, second));
    EXPECT_EQ(Access::generation(*store), second.generation);
    EXPECT_EQ(sink->replayGeneration, std::optional<std::uint64_t>(second.generation));
    EXPECT_EQ(sink->fourKGeneration, std::optional<std::uint64_t>(second.generation));
    EXPECT_EQ(Access::audioDeliveryGeneration(*store), std::optional<std::uint64_t>(second.generation));
}

TEST_F(PhoneSourceLeaseTest, ResetRetiresEveryLeaseAndDropsTheirLateSamples) {
    const ExternalSourceLease lease = activate();
    const std::uint64_t generation = Access::generation(*store);

    store->resetExternalVideoSourceState();

    EXPECT_FALSE(Access::isCurrent(*store, lease));
    EXPECT_EQ(Access::generation(*store), generation + 1);
    EXPECT_FALSE(Access::activeLease(*store).has_value());
    EXPECT_FALSE(store->isExternalVideoSourceActive());
    EXPECT_EQ(sink->replayGeneration, std::nullopt);
    EXPECT_EQ(sink->fourKGeneration, std::nullopt);
    EXPECT_EQ(Access::audioDeliveryGeneration(*store), std::nullopt);
    EXPECT_EQ(hub->epochs.back(), std::nullopt) << "the studio returns to the capture device";

    // Whatever the phone still had on its way is turned away.
    store->deliverExternalVideo(videoFrame(64, 36), lease);
    store->deliverExternalAudio(audioBuffer(0.5f), lease);
    drain();
    EXPECT_EQ(sink->replayAppends + sink->fourKAppends + sink->monitorDeliveries, 0);
    EXPECT_FALSE(store->actualResolution().has_value());
    EXPECT_FALSE(store->hasReceivedAudioSample());

    // The next activation starts after the reset's generation.
    EXPECT_EQ(activate().generation, generation + 2);
}

TEST_F(PhoneSourceLeaseTest, DeliveriesOnThePhonesThreadEndCleanlyAtAReset) {
    PreviewNSView view;
    view.setPresentationActive(true);
    store->registerPreviewView(&view, true);
    const ExternalSourceLease lease = activate();
    std::atomic<bool> resetDone{false};
    std::atomic<int> acceptedAfterReset{0};
    std::thread phone([&] {
        for (int i = 0; i < 200; ++i) {
            const bool afterReset = resetDone.load();
            const int before = sink->fourKAppends.load();
            store->deliverExternalVideo(videoFrame(64, 36), lease);
            store->deliverExternalAudio(audioBuffer(0.25f), lease);
            if (afterReset) {
                acceptedAfterReset += sink->fourKAppends.load() - before;
            }
        }
    });
    store->resetExternalVideoSourceState();
    resetDone = true;
    phone.join();
    drain();

    EXPECT_EQ(acceptedAfterReset.load(), 0);
    EXPECT_FALSE(Access::isCurrent(*store, lease));
    EXPECT_FALSE(store->isExternalVideoSourceActive());
    EXPECT_FALSE(view.isExternalVideoShown());
}

TEST_F(PhoneSourceLeaseTest, ResetHidesTheExternalLayersAndResetsTheAudioButLeavesTheRestAlone) {
    PreviewNSView primary;
    PreviewNSView clean;
    store->registerPreviewView(&primary, true);
    store->registerPreviewView(&clean, false);
    Replay::setReplayEnabled(*store, true);
    const ExternalSourceLease lease = activate();
    store->deliverExternalAudio(audioBuffer(0.5f), lease);
    drain();
    ASSERT_TRUE(store->hasReceivedAudioSample());
    ASSERT_GT(store->audioMeter().level(), 0.0);
    ASSERT_TRUE(primary.isExternalVideoShown());
    ASSERT_TRUE(clean.isExternalVideoShown());
    // A ring that buffers and a start still pending when the phone goes.
    Replay::setReplayBuffering(*store, true);
    Access::setReplayStartPending(*store);
    Access::setPassthroughEnabled(*store);
    const int audioResetsBefore = sink->audioTelemetryResets;

    store->resetExternalVideoSourceState();

    EXPECT_FALSE(primary.isExternalVideoShown());
    EXPECT_FALSE(clean.isExternalVideoShown());
    EXPECT_FALSE(store->hasReceivedAudioSample());
    EXPECT_EQ(store->audioMeter().level(), 0.0);
    EXPECT_FALSE(store->isAudioPassthroughEnabled()) << "the monitor stops with the phone";
    EXPECT_EQ(sink->audioTelemetryResets, audioResetsBefore + 1);
    EXPECT_EQ(store->externalVideoSourceName(), QString());
    EXPECT_FALSE(store->externalVideoSourceUnavailable());
    EXPECT_FALSE(Access::replayStartPending(*store));
    // Left as they were.
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_TRUE(store->isRunning());
    EXPECT_EQ(store->currentDeviceName(), phoneName);
    EXPECT_EQ(Access::preroll(*store), std::optional<double>(0.08));
}

TEST_F(PhoneSourceLeaseTest, PublicationsApplyOnlyForTheCurrentLease) {
    struct Case {
        const char* name;
        std::function<void(PreviewSessionStore&, const ExternalSourceLease&)> publish;
        std::function<bool(PreviewSessionStore&)> applied;
    };
    const std::vector<Case> cases{
        {"frame rate",
         [](PreviewSessionStore& s, const ExternalSourceLease& l) { s.applyExternalMeasuredFPS(l, 59.9); },
         [](PreviewSessionStore& s) { return s.measuredFPS() == 59.9; }},
        {"picture size",
         [](PreviewSessionStore& s, const ExternalSourceLease& l) { s.applyExternalResolution(l, QSize(1080, 2400)); },
         [](PreviewSessionStore& s) { return s.actualResolution() == std::optional<QSize>(QSize(1080, 2400)); }},
        {"audio received",
         [](PreviewSessionStore& s, const ExternalSourceLease& l) { s.markExternalAudioReceived(l); },
         [](PreviewSessionStore& s) { return s.hasReceivedAudioSample(); }},
        {"audio level",
         [](PreviewSessionStore& s, const ExternalSourceLease& l) { s.publishExternalAudioLevel(l, 0.4); },
         [](PreviewSessionStore& s) { return s.audioMeter().level() == 0.4; }},
        {"name",
         [](PreviewSessionStore& s, const ExternalSourceLease& l) { s.setExternalSourceName(QStringLiteral("P9"), l); },
         [](PreviewSessionStore& s) {
             const QString name = QStringLiteral("P9");
             return s.externalVideoSourceName() == name && s.currentDeviceName() == name;
         }},
    };
    for (const Case& c : cases) {
        for (const bool current : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (current ? " with the current lease" : " with a stale one"));
            store.reset();
            SetUp();
            const ExternalSourceLease stale = activate();
            const ExternalSourceLease lease = current ? activate() : stale;
            if (!current) {
                activate();
            }
            c.publish(*store, lease);
            drain();
            EXPECT_EQ(c.applied(*store), current);
        }
    }
}

TEST_F(PhoneSourceLeaseTest, TheFirstPictureSizeStartsTheRingThePhonePaused) {
    const ExternalSourceLease stale = activate();
    const ExternalSourceLease lease = activate();
    Replay::setReplayEnabled(*store, true);
    Replay::setRunning(*store, true);
    Replay::setPrivateTemp(*store, temp.path());
    Access::setReplayStartPending(*store);

    store->applyExternalResolution(stale, QSize(1080, 2400));
    EXPECT_TRUE(Access::replayStartPending(*store)) << "a stale size starts nothing";

    store->applyExternalResolution(lease, QSize(1080, 2400));
    drain();
    EXPECT_FALSE(Access::replayStartPending(*store));
    EXPECT_TRUE(store->isReplayBuffering());
}

// ---- Capture audio route ----

TEST_F(PhoneSourceLeaseTest, CaptureAudioRouteFollowsTheCardsAudio) {
    enum class Audio { cardsOwn, separateDevice, none };
    struct Case {
        const char* name;
        bool builtInCamera;
        Audio audio;
        PhoneSourceCaptureAudioRouteKind::Kind kind;
        const char* deviceName;  // null: the "audio disabled" text
    };
    const std::vector<Case> cases{
        {"card with its own sound", false, Audio::cardsOwn, PhoneSourceCaptureAudioRouteKind::Kind::embedded, ""},
        {"card with a separate audio device", false, Audio::separateDevice,
         PhoneSourceCaptureAudioRouteKind::Kind::standalone, "USB Audio"},
        {"card without sound", false, Audio::none, PhoneSourceCaptureAudioRouteKind::Kind::disabled, nullptr},
        {"built-in camera with a microphone", true, Audio::separateDevice,
         PhoneSourceCaptureAudioRouteKind::Kind::disabled, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        SetUp();
        const QString id = QStringLiteral("0x1420000345f%1").arg(++n, 4, 10, QLatin1Char('0'));
        std::shared_ptr<platform::SyntheticCaptureDevice> video;
        if (c.builtInCamera) {
            platform::CaptureDeviceDescription description;
            description.uniqueID = id;
            description.name = QStringLiteral("FaceTime HD Camera");
            description.modelID = QStringLiteral("FaceTime HD Camera");
            description.deviceType = platform::CaptureDeviceType::builtInCamera;
            description.formats = {
                platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1280, 720, {30.0})};
            description.activeFormatIndex = 0;
            description.activeMinFrameDuration = description.formats[0].frameRateRanges[0].minFrameDuration;
            video = platform::SyntheticCaptureDevice::makeVideo(description, harness.options);
            backend->addDevice(video);
        } else {
            video = harness.addDefaultCard(id, c.audio == Audio::cardsOwn);
        }
        ASSERT_TRUE(harness.startRunning(*store, video));
        if (c.audio == Audio::cardsOwn) {
            store->attachAudioInput(platform::SyntheticCaptureDevice::makeAudio(id, QStringLiteral("Card Audio")),
                                    false);
        } else if (c.audio == Audio::separateDevice) {
            store->attachAudioInput(addAudioDevice(id + QStringLiteral("-uac"), QStringLiteral("USB Audio")), false);
        }
        drain();

        const PhoneSourceCaptureAudioRouteState route = store->currentCaptureAudioRouteState();

        EXPECT_EQ(route.kind.kind(), c.kind);
        if (c.deviceName) {
            EXPECT_EQ(route.deviceName, store->currentAudioDeviceName());
            EXPECT_EQ(route.passthroughEnabled, store->isAudioPassthroughEnabled());
            if (*c.deviceName) {
                EXPECT_EQ(route.deviceName, QString::fromUtf8(c.deviceName));
            }
            EXPECT_EQ(route.kind.videoDeviceID(), id);
        } else {
            EXPECT_EQ(route.deviceName, l10n.text(QStringLiteral("device.audio_disabled")));
            EXPECT_FALSE(route.passthroughEnabled);
        }
        if (c.kind == PhoneSourceCaptureAudioRouteKind::Kind::standalone) {
            EXPECT_EQ(route.kind.audioDeviceID(), id + QStringLiteral("-uac"));
        }
    }
}

}  // namespace
}  // namespace framewell
