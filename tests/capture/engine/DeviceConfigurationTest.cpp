#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/CaptureTelemetry.h"
#include "platform/capture/CaptureSessionPreset.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/FileFixtures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <tuple>

namespace framewell {

// Reaches the engine state that later work owns (the deferred 4K baseline)
// and the engine's queues, so a test can hold or wait on them.
struct DeviceConfigurationTestAccess {
    static void setLateAudioBaseline(PreviewSessionStore& store, std::optional<CaptureLateAudioBaselinePending> pending) {
        store.fourKStartup_.setLatePending(std::move(pending));
    }
    static const std::optional<CaptureLateAudioBaselinePending>& lateAudioBaseline(const PreviewSessionStore& store) {
        return store.fourKStartup_.latePending();
    }
    static void setSessionStartTime(PreviewSessionStore& store, double start) {
        store.lifecycle_.setSessionStartTime(start);
    }
    static void setDeferredStartup(PreviewSessionStore& store, std::optional<double> start) {
        store.fourKStartup_.setDeferredSessionStart(start);
    }
    static std::optional<double> deferredStartup(const PreviewSessionStore& store) {
        return store.fourKStartup_.deferredSessionStart();
    }
    static std::optional<double> attemptedStartup(const PreviewSessionStore& store) {
        return store.fourKStartup_.attemptedSessionStart();
    }
    static std::vector<std::tuple<QString, double, double>> fourKStartupRequests(const PreviewSessionStore& store) {
        std::vector<std::tuple<QString, double, double>> requests;
        // The automatic start-up check that is scheduled and has not run yet.
        if (const auto& request = store.scheduledAutomaticFourKStartup_) {
            requests.emplace_back(request->reason, request->delaySeconds, request->sessionStart);
        }
        return requests;
    }
    static platform::SerialQueue& evaluationQueue(PreviewSessionStore& store) { return *store.utilityQueue_; }
    static platform::SerialQueue* videoFrameQueue(PreviewSessionStore& store) {
        return store.graph_.videoFrameQueue.get();
    }
    static platform::SerialQueue& lifecycleQueue(PreviewSessionStore& store) {
        return *store.lifecycle_.queue();
    }
};

namespace {

using Access = DeviceConfigurationTestAccess;
using platform::CaptureDeviceDescription;
using platform::CaptureFormatDescription;
using platform::SyntheticCaptureDevices;
using Identity = MacPrimarySourceIdentity;

const QString preset1080 = QString::fromLatin1(platform::captureSessionPreset1920x1080);
const QString presetHigh = QString::fromLatin1(platform::captureSessionPresetHigh);

CaptureDeviceDescription cardDescription(const QString& uniqueID, const QString& name,
                                         std::vector<CaptureFormatDescription> formats, int activeIndex) {
    CaptureDeviceDescription d;
    d.uniqueID = uniqueID;
    d.modelID = QStringLiteral("UVC Camera VendorID_0 ProductID_0");
    d.name = name;
    d.deviceType = platform::CaptureDeviceType::externalCamera;
    d.transportType = platform::captureTransportUSB;
    d.formats = std::move(formats);
    d.activeFormatIndex = activeIndex;
    d.activeMinFrameDuration = d.formats[std::size_t(activeIndex)].frameRateRanges.back().minFrameDuration;
    return d;
}

CaptureFormatDescription fixed(const char* fourCC, int width, int height, std::initializer_list<double> rates) {
    return SyntheticCaptureDevices::fixedRateFormat(QString::fromLatin1(fourCC), width, height, rates);
}

class DeviceConfigurationTest : public test::EngineTestFixture {
protected:
    DeviceConfigurationTest() {
        makeStore();
        // Away from time zero, which the engine reads as "no time".
        advance(std::chrono::seconds(10));
    }

    // A capture card offering 1080p at 30 (active) and 60, and 720p60.
    std::shared_ptr<platform::SyntheticCaptureDevice> addCard(const QString& uniqueID = QStringLiteral("card-1"),
                                                              const QString& name = QStringLiteral("USB3 Video")) {
        return addDevice(cardDescription(uniqueID, name,
                                         {fixed("420v", 1920, 1080, {30}), fixed("420v", 1920, 1080, {60, 30}),
                                          fixed("420v", 1280, 720, {60})},
                                         0));
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> addDevice(const CaptureDeviceDescription& description) {
        auto device = platform::SyntheticCaptureDevice::makeVideo(description, harness.options);
        backend->addDevice(device);
        return device;
    }

    // A USB device on the sysfs tree the engine's device manager reads.
    void addUsbDevice(const QString& sysName, const QByteArray& vendor, const QByteArray& product,
                      const QByteArray& productName) {
        const QString root = temp.path() + QStringLiteral("/sys");
        const QString folder = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb%1/%2").arg(sysName.left(1), sysName);
        const std::pair<const char*, QByteArray> attributes[] = {
            {"idVendor", vendor + "\n"},     {"idProduct", product + "\n"},
            {"manufacturer", "Maker\n"},     {"product", productName + "\n"},
            {"busnum", sysName.left(1).toUtf8() + "\n"}, {"devpath", sysName.mid(2).toUtf8() + "\n"},
            {"speed", "480\n"},
        };
        for (const auto& [name, value] : attributes) {
            test::writeFileUnder(root, folder + "/" + name, value);
        }
        test::makeSymlinkUnder(root, "sys/bus/usb/devices/" + sysName,
                               "../../../devices/pci0000:00/0000:00:14.0/usb" + sysName.left(1) + "/" + sysName);
    }

    void configure(const std::shared_ptr<platform::CaptureDevice>& device,
                   const std::optional<CaptureFormatDescription>& target = std::nullopt, bool exactMS2130 = false) {
        store->configureVideoDevice(device, target, exactMS2130);
    }

    // Configures the device as confirmed and lets everything settle.
    void configureConfirmed(const std::shared_ptr<platform::CaptureDevice>& device,
                            const std::optional<CaptureFormatDescription>& target = std::nullopt,
                            bool exactMS2130 = false) {
        confirm(device);
        configure(device, target, exactMS2130);
        settle();
    }

    bool start() {
        std::optional<bool> result;
        store->startSession({}, [&](bool running) { result = running; });
        settle();
        return result.value_or(false);
    }

    // The engine's queues, the frame queue included, and the main queue,
    // until what they post to each other has run.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            if (platform::SerialQueue* frames = Access::videoFrameQueue(*store)) {
                frames->sync([] {});
            }
            drain();
        }
    }

    QString l10nText(const QString& key) { return l10n.text(key); }

    // Log lines (in order) whose message contains `text`.
    QStringList linesContaining(const QString& text) {
        QStringList found;
        for (const QString& line : logLines()) {
            if (line.contains(text)) {
                found << line;
            }
        }
        return found;
    }
    int count(const QString& text) { return countLines(text); }
};

// ---- Confirmation and lifecycle guards ----

TEST_F(DeviceConfigurationTest, HeldUnlessThisDeviceIsTheConfirmedNativeSource) {
    const auto card = addCard();
    const std::vector<std::pair<const char*, std::optional<Identity>>> cases = {
        {"no confirmed source", std::nullopt},
        {"link phone", Identity::ravikLink(card->uniqueID())},
        {"android phone", Identity::androidADB(card->uniqueID())},
        {"another device", Identity::nativeCapture(QStringLiteral("other-card"))},
    };
    const int committed = store->formatChangeCounter();
    int expectedHeld = 0;
    for (const auto& [label, identity] : cases) {
        SCOPED_TRACE(label);
        store->setConfirmedPrimarySource(identity);
        configure(card);
        settle();
        ++expectedHeld;
        EXPECT_EQ(count(QStringLiteral("[Configure] held — source has not been confirmed")), expectedHeld);
        EXPECT_EQ(count(QStringLiteral("[Configure] entry")), 0);
        EXPECT_EQ(store->currentVideoInput(), nullptr);
        EXPECT_EQ(store->formatChangeCounter(), committed);
        EXPECT_TRUE(store->session()->inputs().empty());
    }
}

TEST_F(DeviceConfigurationTest, RejectedWhileStartingStoppingOrTerminating) {
    const auto card = addCard();
    configureConfirmed(card);
    const int committed = store->formatChangeCounter();

    // Starting: the driver's open is held, so the start stays in flight.
    card->holdNextOpen();
    store->startSession({}, {});
    card->waitUntilOpenIsHeld();
    ASSERT_TRUE(store->isStarting());
    configure(card);
    EXPECT_EQ(count(QStringLiteral("[Configure] rejected during session lifecycle transition")), 1);

    // Stopping: the stop drain waits behind the held start.
    store->stopSession();
    ASSERT_TRUE(store->isStopping());
    configure(card);
    EXPECT_EQ(count(QStringLiteral("[Configure] rejected during session lifecycle transition")), 2);
    card->releaseHeldOpen();
    settle();
    ASSERT_FALSE(store->isStopping());

    // Terminating: nothing may change the graph any more.
    const QUuid operation = QUuid::createUuid();
    store->stopSessionForTermination(operation, [](bool) {});
    settle();
    configure(card);
    EXPECT_EQ(count(QStringLiteral("[Configure] rejected during session lifecycle transition")), 3);
    store->clearTerminationOperation(operation);

    EXPECT_EQ(store->formatChangeCounter(), committed);
}

TEST_F(DeviceConfigurationTest, RecordingGuardLeavesTheRunningGraphAlone) {
    const auto card = addCard();
    configureConfirmed(card);
    ASSERT_TRUE(start());
    const auto generation = store->captureSessionLifecycleGeneration();
    const auto input = store->currentVideoInput();
    const int committed = store->formatChangeCounter();

    harness.startRecordingOrFail(*store, card);
    configure(card);
    settle();

    EXPECT_EQ(store->lastError(), l10nText(QStringLiteral("error.cannot_switch_recording")));
    EXPECT_TRUE(store->isRunning());
    EXPECT_TRUE(store->session()->isRunning());
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), generation);
    EXPECT_EQ(store->currentVideoInput(), input);
    EXPECT_EQ(store->formatChangeCounter(), committed);
    EXPECT_EQ(count(QStringLiteral("[Configure] timing")), 1);  // the first configuration only
    harness.stopRecordingAndSettle(*store);
}

TEST_F(DeviceConfigurationTest, RunningSessionIsStoppedThroughTheLifecycleAndStaysStopped) {
    const auto card = addCard();
    configureConfirmed(card);
    ASSERT_TRUE(start());
    const auto generation = store->captureSessionLifecycleGeneration();
    const int committed = store->formatChangeCounter();

    configure(card);
    // The stop is a lifecycle stop: flags and generation say so at once, and
    // the graph is untouched until the stop has drained.
    EXPECT_TRUE(store->isStopping());
    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), generation + 1);
    EXPECT_EQ(store->formatChangeCounter(), committed);

    // A second request while the stop is in flight is refused, not queued.
    configure(card);
    EXPECT_EQ(count(QStringLiteral("[Configure] rejected during session lifecycle transition")), 1);

    settle();
    EXPECT_FALSE(store->session()->isRunning());
    EXPECT_FALSE(store->isRunning());
    EXPECT_FALSE(store->isStopping());
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), generation + 1);
    EXPECT_EQ(store->formatChangeCounter(), committed + 1);
    EXPECT_EQ(count(QStringLiteral("[Configure] timing")), 2);
    EXPECT_EQ(count(QStringLiteral("session.isRunning=true")), 1);
    ASSERT_NE(store->currentVideoInput(), nullptr);
    EXPECT_EQ(store->currentVideoInput()->device(), card);
    EXPECT_TRUE(store->lastError().isEmpty());
}

TEST_F(DeviceConfigurationTest, ConfigurationAfterTheStopRechecksTheConfirmedSource) {
    const auto card = addCard();
    configureConfirmed(card);
    ASSERT_TRUE(start());
    const int committed = store->formatChangeCounter();

    configure(card);
    // The user picks another source while the session stops.
    store->setConfirmedPrimarySource(Identity::ravikLink(QStringLiteral("peer")));
    settle();

    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(store->formatChangeCounter(), committed);
    EXPECT_EQ(count(QStringLiteral("[Configure] held — source has not been confirmed")), 1);
}

// ---- Identity rules ----

TEST_F(DeviceConfigurationTest, StandaloneAudioTimingFollowsTheExactFlagOrTheIdentifierSuffix) {
    struct Case {
        const char* uniqueID;
        bool exactFlag;
        bool expected;
    };
    const Case cases[] = {
        {"0x01400000345f2130", false, true},
        {"usb-0x01400000345F2130 ", false, true},  // upper case and a trailing blank
        {"uac-345f2130\n", false, true},
        {"0x01400000534d2109", false, false},
        {"345f2130-extra", false, false},
        {"0x01400000534d2109", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniqueID);
        const auto card = addCard(QString::fromLatin1(c.uniqueID));
        configureConfirmed(card, std::nullopt, c.exactFlag);
        EXPECT_EQ(store->stabilizesStandaloneUACOutputTiming(), c.expected);
        backend->removeDevice(card->uniqueID());
    }
}

TEST_F(DeviceConfigurationTest, ExternalCaptureCardRule) {
    struct Case {
        const char* name;
        const char* modelID;
        platform::CaptureDeviceType type;
        bool expected;
    };
    using Type = platform::CaptureDeviceType;
    const Case cases[] = {
        {"USB3 Video", "UVC Camera", Type::externalCamera, true},
        {"Integrated Camera", "Integrated Camera", Type::builtInCamera, false},
        {"HDMI Capture", "UVC Camera", Type::builtInCamera, true},  // typed built-in, named like a card
        {"Phone Camera", "iPhone15,2", Type::externalCamera, false},
        {"Tablet", "iPad13,4", Type::externalCamera, false},
        {"FaceTime HD Camera", "UVC Camera", Type::externalCamera, false},
        {"Built-in Webcam", "UVC Camera", Type::externalCamera, false},
        {"Camo Virtual Camera", "UVC Camera", Type::externalCamera, false},
    };
    EXPECT_FALSE(PreviewSessionStore::isExternalCaptureCard(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto description = cardDescription(QStringLiteral("dev"), QString::fromLatin1(c.name),
                                           {fixed("420v", 1280, 720, {30})}, 0);
        description.modelID = QString::fromLatin1(c.modelID);
        description.deviceType = c.type;
        const auto device = platform::SyntheticCaptureDevice::makeVideo(description);
        EXPECT_EQ(PreviewSessionStore::isExternalCaptureCard(device), c.expected);
    }
}

// ---- Preset, format and outputs ----

TEST_F(DeviceConfigurationTest, ExactMS2130GetsTheExplicit1080PresetAndTheNextDeviceReturnsToHigh) {
    const auto ms2130 = addCard(QStringLiteral("0x01400000345f2130"), QStringLiteral("USB3 Video"));
    const CaptureFormatDescription target = fixed("420v", 1920, 1080, {60, 30});
    configureConfirmed(ms2130, target, /*exactMS2130=*/true);

    EXPECT_EQ(store->session()->sessionPreset(), preset1080);
    EXPECT_EQ(ms2130->activeFormat(), target);
    EXPECT_EQ(ms2130->activeVideoMinFrameDuration(), target.frameRateRanges.front().minFrameDuration);
    EXPECT_EQ(ms2130->activeVideoMaxFrameDuration(), target.frameRateRanges.front().minFrameDuration);
    // "420v" as a four-character code, most significant byte first.
    EXPECT_EQ(count(QStringLiteral("[MS2130 Stability] pre-commit preset=AVCaptureSessionPreset1920x1080 "
                                   "active=1920x1080 subtype=875704438")),
              1);
    EXPECT_EQ(count(QStringLiteral("[MS2130 Stability] commit preset=AVCaptureSessionPreset1920x1080 "
                                   "target=1920x1080 active=1920x1080 subtype=875704438 duration=0.016")),
              1);
    EXPECT_EQ(store->movieOutput(), nullptr);

    const auto other = addCard(QStringLiteral("card-2"));
    configureConfirmed(other);
    EXPECT_EQ(store->session()->sessionPreset(), presetHigh);
    EXPECT_NE(store->movieOutput(), nullptr);
    EXPECT_EQ(count(QStringLiteral("[MS2130 Stability] commit preset=")), 1);
}

TEST_F(DeviceConfigurationTest, RefusedPresetRejectsTheStartupButStillCommits) {
    struct Case {
        const char* label;
        bool exactMS2130;  // asks for the explicit 1080p preset; otherwise leaves it
        QString refused;
        QString errorLine;
    };
    const Case cases[] = {
        {"explicit 1080p", true, preset1080,
         QStringLiteral("[MS2130 Stability] explicit 1080p preset unavailable; startup rejected")},
        {"back to high", false, presetHigh,
         QStringLiteral("[Capture] automatic preset unavailable; startup rejected")},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Sessions made from now on refuse the preset: replace the session.
        backend->setSessionScript({QStringList{c.refused}, false, false});
        store->resetSession();
        settle();
        if (!c.exactMS2130) {
            // As an earlier exact 345F:2130 configuration leaves it.
            store->session()->setSessionPreset(preset1080);
        }
        const int committed = store->formatChangeCounter();
        const auto card = addCard(QStringLiteral("0x01400000345f213%1").arg(index++));
        const CaptureFormatDescription target = fixed("420v", 1920, 1080, {60, 30});
        configureConfirmed(card, c.exactMS2130 ? std::optional(target) : std::nullopt, c.exactMS2130);

        EXPECT_EQ(store->lastError(), l10nText(QStringLiteral("error.video_input_failed")));
        EXPECT_EQ(count(c.errorLine), 1);
        EXPECT_EQ(store->currentVideoInput(), nullptr);
        EXPECT_TRUE(store->session()->inputs().empty());
        EXPECT_EQ(store->formatChangeCounter(), committed + 1);
    }
}

TEST_F(DeviceConfigurationTest, AutomaticFormatUpgradeOnlyBeatsTheReferenceByMoreThanHalfAFrame) {
    struct Case {
        const char* label;
        std::vector<CaptureFormatDescription> formats;
        int active;
        int expectedActive;
        QString line;
    };
    const Case cases[] = {
        {"faster format of the same size",
         {fixed("420v", 1920, 1080, {30}), fixed("yuvs", 1280, 720, {60}), fixed("420v", 1920, 1080, {60, 30}),
          fixed("dmb1", 1920, 1080, {60})},
         0,
         2,
         QStringLiteral("★ Auto-format-upgrade: 1920x1080 refMaxFps=30.0 → bestMaxFps=60.0 (scanned 3/4 formats, "
                        "target=nil)")},
        {"already the fastest",
         {fixed("420v", 1920, 1080, {60, 30}), fixed("420v", 1920, 1080, {30})},
         0,
         0,
         QStringLiteral("★ Auto-format-upgrade: no better format found (1920x1080 maxFps=60.0, scanned 2/2) → "
                        "re-apply referenceFormat to lock fps duration")},
        {"60 beside 59.94",
         {fixed("420v", 1920, 1080, {59.94}), fixed("420v", 1920, 1080, {60})},
         0,
         0,
         QStringLiteral("★ Auto-format-upgrade: no better format found (1920x1080 maxFps=59.94, scanned 2/2) → "
                        "re-apply referenceFormat to lock fps duration")},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto description = cardDescription(QStringLiteral("card-%1").arg(index++), QStringLiteral("USB3 Video"),
                                           c.formats, c.active);
        // The device runs its slowest rate, so re-applying a format shows.
        description.activeMinFrameDuration = c.formats[std::size_t(c.active)].frameRateRanges.back().minFrameDuration;
        const auto card = addDevice(description);
        configureConfirmed(card);

        const CaptureFormatDescription& expected = c.formats[std::size_t(c.expectedActive)];
        EXPECT_EQ(count(c.line), 1);
        EXPECT_EQ(card->activeFormat(), expected);
        // Pinned to the fastest range of the format.
        EXPECT_EQ(card->activeVideoMinFrameDuration(), expected.frameRateRanges.front().minFrameDuration);
        EXPECT_EQ(card->activeVideoMaxFrameDuration(), expected.frameRateRanges.front().minFrameDuration);
    }
    EXPECT_EQ(count(QStringLiteral("★ Format applied (pre-commit): activeFormat maxFps=60.0, minDuration=0.0167s")), 2);
}

TEST_F(DeviceConfigurationTest, BuiltInCameraWithoutTargetKeepsItsFormat) {
    auto description = cardDescription(QStringLiteral("builtin"), QStringLiteral("Integrated Camera"),
                                       {fixed("yuvs", 1280, 720, {30}), fixed("yuvs", 1280, 720, {60})}, 0);
    description.deviceType = platform::CaptureDeviceType::builtInCamera;
    const auto camera = addDevice(description);
    configureConfirmed(camera);

    EXPECT_EQ(camera->activeFormat(), description.formats[0]);
    EXPECT_EQ(count(QStringLiteral("Auto-format-upgrade")), 0);
    EXPECT_EQ(count(QStringLiteral("★ Format applied")), 0);
    EXPECT_EQ(store->currentVideoInput()->device(), camera);
    EXPECT_EQ(store->currentDeviceName(), QStringLiteral("Integrated Camera"));
}

TEST_F(DeviceConfigurationTest, MovieOutputIsRemovedForTheExactMS2130AndAddedForOtherDevices) {
    const auto card = addCard();
    configureConfirmed(card);
    const auto movie = store->movieOutput();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(store->session()->containsOutput(movie));
    EXPECT_EQ(count(QStringLiteral("[CaptureGraph] add AVCaptureMovieFileOutput (recording=false)")), 1);
    const auto videoOutput = store->videoDataOutput();
    ASSERT_NE(videoOutput, nullptr);
    EXPECT_TRUE(videoOutput->alwaysDiscardsLateVideoFrames());
    EXPECT_TRUE(videoOutput->hasSampleBufferDelegate());

    // Another ordinary configuration keeps both outputs as they are.
    configureConfirmed(card);
    EXPECT_EQ(store->movieOutput(), movie);
    EXPECT_EQ(store->videoDataOutput(), videoOutput);
    EXPECT_EQ(count(QStringLiteral("[CaptureGraph] add AVCaptureMovieFileOutput")), 1);

    const auto ms2130 = addCard(QStringLiteral("0x01400000345f2130"));
    configureConfirmed(ms2130, std::nullopt, true);
    EXPECT_EQ(store->movieOutput(), nullptr);
    EXPECT_FALSE(store->session()->containsOutput(movie));
    EXPECT_EQ(store->videoDataOutput(), videoOutput);  // the sample-buffer path stays
    EXPECT_EQ(count(QStringLiteral("[CaptureGraph] remove idle AVCaptureMovieFileOutput for exact 345F:2130 "
                                   "sample-buffer path")),
              1);
    ASSERT_EQ(store->session()->inputs().size(), 1u);
    EXPECT_EQ(store->session()->inputs().front()->device(), ms2130);
}

TEST_F(DeviceConfigurationTest, FailuresToAttachTheDeviceStillCommit) {
    struct Case {
        const char* label;
        std::function<void(platform::SyntheticCaptureDevice&)> script;
        QString expectedError;  // empty: the localized "video input failed" text
    };
    const platform::CaptureError gone{QString::fromLatin1(platform::captureFrameworkErrorDomain),
                                      platform::captureErrorDeviceNotConnected, QStringLiteral("The device is gone")};
    const platform::CaptureError locked{QString::fromLatin1(platform::captureFrameworkErrorDomain), -11817,
                                        QStringLiteral("The device is in use")};
    const Case cases[] = {
        {"input cannot be created",
         [&](platform::SyntheticCaptureDevice& device) { backend->setDeviceInputFailure(device.uniqueID(), gone); },
         gone.localizedDescription},
        {"device cannot be locked",
         [&](platform::SyntheticCaptureDevice& device) { device.setLockFailure(locked); },
         locked.localizedDescription},
        {"input cannot be added",
         [&](platform::SyntheticCaptureDevice&) {
             backend->setSessionScript({QStringList{}, /*refusesInputs=*/true, false});
             store->resetSession();
             settle();
         },
         QString()},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto card = addCard(QStringLiteral("failing-%1").arg(index++));
        c.script(*card);
        const int committed = store->formatChangeCounter();
        const int timingLines = count(QStringLiteral("[Configure] timing"));
        const int evidenceLines = count(QStringLiteral("Runtime evidence phase=capture_connect"));
        configureConfirmed(card);

        const bool connectFailure = !c.expectedError.isEmpty();
        EXPECT_EQ(store->lastError(),
                  connectFailure ? c.expectedError : l10nText(QStringLiteral("error.video_input_failed")));
        if (connectFailure) {
            EXPECT_EQ(count(QStringLiteral("AVCapture connect failed | ") + c.expectedError), 1);
        } else {
            EXPECT_EQ(store->currentVideoInput(), nullptr);
        }
        EXPECT_EQ(count(QStringLiteral("Runtime evidence phase=capture_connect")),
                  evidenceLines + (connectFailure ? 1 : 0));
        EXPECT_EQ(store->formatChangeCounter(), committed + 1);
        EXPECT_EQ(count(QStringLiteral("[Configure] timing")), timingLines + 1);
        backend->setSessionScript({});
    }
}

TEST_F(DeviceConfigurationTest, ThrowingFormatSetterIsCaughtAsAConnectFailure) {
    const auto card = addCard();
    card->setSettersThrow(true);
    const int committed = store->formatChangeCounter();
    configureConfirmed(card);

    EXPECT_FALSE(store->lastError().isEmpty());
    EXPECT_EQ(count(QStringLiteral("AVCapture connect failed | ")), 1);
    EXPECT_EQ(store->formatChangeCounter(), committed + 1);
    // The device was unlocked again: a later configuration can change it.
    card->setSettersThrow(false);
    configureConfirmed(card);
    EXPECT_TRUE(store->lastError().isEmpty());
    EXPECT_EQ(card->activeFormat(), card->formats()[1]);
}

// ---- Commit ----

TEST_F(DeviceConfigurationTest, CommitWritesTheTimingLineAndCountsEachConfiguration) {
    const auto card = addCard();
    const int committed = store->formatChangeCounter();
    confirm(card);
    configure(card);
    settle();
    EXPECT_EQ(store->formatChangeCounter(), committed + 1);
    const QStringList timing = linesContaining(QStringLiteral("[Configure] timing"));
    ASSERT_EQ(timing.size(), 1);
    EXPECT_TRUE(timing.front().contains(
        QRegularExpression(QStringLiteral("\\[Configure\\] timing — stopRunning=\\d+ms remove=\\d+ms preCommit=\\d+ms "
                                          "commit=\\d+ms TOTAL=\\d+ms device=USB3 Video$"))))
        << timing.front().toStdString();
    EXPECT_EQ(count(QStringLiteral("Capture lifecycle stage=graph_commit_begin")), 1);
    EXPECT_EQ(count(QStringLiteral("Capture lifecycle stage=graph_commit_returned")), 1);
    EXPECT_EQ(count(QStringLiteral("[Configure] entry — device=USB3 Video (uid=card-1, modelID=UVC Camera "
                                   "VendorID_0 ProductID_0), targetFormat=nil, session.isRunning=false, "
                                   "isActivelyRecording=false")),
              1);
}

TEST_F(DeviceConfigurationTest, StabilityCommitLineNeedsBothTargetAndExactFlag) {
    const CaptureFormatDescription target = fixed("420v", 1920, 1080, {60, 30});
    struct Case {
        bool withTarget;
        bool exact;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target=" << c.withTarget << " exact=" << c.exact);
        const auto card = addCard(QStringLiteral("0x01400000345f2130"));
        configureConfirmed(card, c.withTarget ? std::optional(target) : std::nullopt, c.exact);
        expected += c.withTarget && c.exact ? 1 : 0;
        EXPECT_EQ(count(QStringLiteral("[MS2130 Stability] commit preset=")), expected);
    }
}

// ---- Device-open evaluation ----

class DeviceOpenEvaluationTest : public DeviceConfigurationTest {
protected:
    ~DeviceOpenEvaluationTest() override { releaseEvaluation(); }

    // Holds the utility queue until releaseEvaluation(), so the test decides
    // what the engine looks like when the evaluation looks at it.
    void holdEvaluation() {
        {
            std::lock_guard lock(holdMutex_);
            held_ = true;
        }
        Access::evaluationQueue(*store).async([this] {
            std::unique_lock lock(holdMutex_);
            holdCondition_.wait(lock, [this] { return !held_; });
        });
    }
    void releaseEvaluation() {
        {
            std::lock_guard lock(holdMutex_);
            held_ = false;
        }
        holdCondition_.notify_all();
    }
    // settle() without waiting on the held utility queue.
    void settleAroundHeldEvaluation() {
        for (int round = 0; round < 3; ++round) {
            Access::lifecycleQueue(*store).sync([] {});
            if (platform::SerialQueue* frames = Access::videoFrameQueue(*store)) {
                frames->sync([] {});
            }
            scheduler.runPending();
        }
    }

    std::mutex holdMutex_;
    std::condition_variable holdCondition_;
    bool held_ = false;
};

TEST_F(DeviceOpenEvaluationTest, OpenStateIsJudgedWhenTheStartHasAnswered) {
    struct Case {
        const char* label;
        bool opens;
        bool frame;
        std::chrono::seconds ageAfterFrame;
        QString state;
        QString signal;
    };
    const Case cases[] = {
        {"enumerated, the stream did not open", false, false, std::chrono::seconds(0),
         QStringLiteral("enumerated_not_open"), QStringLiteral("unknown")},
        {"open, no frame yet", true, false, std::chrono::seconds(0), QStringLiteral("open_no_frames"),
         QStringLiteral("unknown")},
        {"running with a fresh frame", true, true, std::chrono::seconds(0), QStringLiteral("streaming"),
         QStringLiteral("present")},
        {"running, last frame too old", true, true, std::chrono::seconds(30), QStringLiteral("open_no_frames"),
         QStringLiteral("unknown")},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new day for the reporter's once-a-day rule.
        telemetry.reportedDevices.clear();
        const auto card = addCard(QStringLiteral("card-%1").arg(index++));
        card->setOpenThrows(!c.opens);
        const std::size_t reports = telemetry.deviceReports.size();
        confirm(card);
        configure(card);
        settle();
        // Configured but not started: nothing is judged yet, however long
        // the start takes to come.
        EXPECT_EQ(telemetry.deviceReports.size(), reports);

        holdEvaluation();
        std::optional<bool> running;
        store->startSession({}, [&](bool ok) { running = ok; });
        settleAroundHeldEvaluation();
        ASSERT_EQ(running, std::optional<bool>(c.opens));
        if (c.frame) {
            // Two frames a second apart: a fresh signal needs a measured rate.
            card->emitVideoFrames(1);
            settleAroundHeldEvaluation();
            clock.advance(std::chrono::seconds(1));
            card->emitVideoFrames(1);
            settleAroundHeldEvaluation();
            clock.advance(c.ageAfterFrame);
        }
        releaseEvaluation();
        settle();

        ASSERT_EQ(telemetry.deviceReports.size(), reports + 1);
        const auto& report = telemetry.deviceReports.back();
        EXPECT_EQ(report.openState.value(QStringLiteral("state")).toString(), c.state);
        EXPECT_EQ(report.openState.value(QStringLiteral("signalStatus")).toString(), c.signal);
        EXPECT_EQ(report.openState.value(QStringLiteral("captureOpen")).toBool(), c.opens);
        EXPECT_EQ(report.openState.value(QStringLiteral("frameFresh")).toBool(), c.state == "streaming");
        EXPECT_EQ(report.openState.size(), 4);
        card->setOpenThrows(false);
        store->stopSession();
        settle();
    }
}

TEST_F(DeviceOpenEvaluationTest, AStartRightAfterTheConfigurationIsSeenOpen) {
    // The way the main window runs it: configure, then start at once. The
    // evaluation queue is free, so only the order of the steps decides.
    const auto card = addCard();
    confirm(card);
    configure(card);
    store->startSession({}, {});
    settle();
    ASSERT_TRUE(store->isRunning());
    ASSERT_EQ(telemetry.deviceReports.size(), 1u);
    EXPECT_EQ(telemetry.deviceReports.front().openState.value(QStringLiteral("state")).toString(),
              QStringLiteral("open_no_frames"));
    EXPECT_TRUE(telemetry.deviceReports.front().openState.value(QStringLiteral("captureOpen")).toBool());

    // A later start of the same configuration evaluates nothing again.
    store->stopSession();
    settle();
    telemetry.reportedDevices.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(telemetry.deviceReports.size(), 1u);
}

TEST_F(DeviceOpenEvaluationTest, ReportsTheUsbIdentityOncePerModelAndPublishesTheChipWarning) {
    // An Actions AM8352 card (vendor 0x01D1) on the USB tree of the fixture.
    addUsbDevice(QStringLiteral("1-4"), "01d1", "8352", "USB Video");
    const auto card = addCard(QStringLiteral("0x0140000001d18352"), QStringLiteral("USB Video"));
    configureConfirmed(card);
    ASSERT_TRUE(start());

    ASSERT_EQ(telemetry.deviceReports.size(), 1u);
    const auto& report = telemetry.deviceReports.front();
    EXPECT_EQ(report.vendorID, "0x01D1");
    EXPECT_EQ(report.productID, "0x8352");
    EXPECT_TRUE(report.chipLabel.contains(QStringLiteral("Actions AM8352")));
    EXPECT_EQ(report.deviceName, "USB Video");
    EXPECT_EQ(report.resolution, "1920x1080");
    EXPECT_EQ(report.frameRate, 60);  // the upgraded format's rate
    EXPECT_EQ(store->chipQualityWarning(), std::optional<QString>(QStringLiteral("capture.chip_quality.low_end")));
    EXPECT_EQ(count(QStringLiteral("DeviceProfile formats[3]: ")), 1);

    // The same model again the same day: not sent again.
    store->stopSession();
    settle();
    configureConfirmed(card);
    ASSERT_TRUE(start());
    EXPECT_EQ(telemetry.reportedDevices, QSet<QString>{QStringLiteral("0x01D1:0x8352")});
    EXPECT_EQ(telemetry.deviceReports.size(), 1u);
}

TEST_F(DeviceOpenEvaluationTest, WithoutUsbIdentityTheReportIsGenericAndTheWarningStays) {
    (*store);  // the engine with no USB device behind the card
    const auto card = addCard(QStringLiteral("plain-card"), QStringLiteral("HDMI Capture"));
    configureConfirmed(card);
    ASSERT_TRUE(start());
    ASSERT_EQ(telemetry.deviceReports.size(), 1u);
    const auto& report = telemetry.deviceReports.front();
    EXPECT_EQ(report.vendorID, "");
    EXPECT_EQ(report.productID, "");
    EXPECT_EQ(report.chipLabel, "unknown");
    EXPECT_EQ(report.vendorName, "generic");
    EXPECT_EQ(store->chipQualityWarning(), std::nullopt);
}

TEST_F(DeviceOpenEvaluationTest, TelemetryOffStillPublishesTheChipWarning) {
    telemetry.enabled = false;
    addUsbDevice(QStringLiteral("1-4"), "01d1", "8352", "USB Video");
    const auto card = addCard(QStringLiteral("0x0140000001d18352"), QStringLiteral("USB Video"));
    configureConfirmed(card);
    ASSERT_TRUE(start());

    EXPECT_EQ(store->chipQualityWarning(), std::optional<QString>(QStringLiteral("capture.chip_quality.low_end")));
    EXPECT_TRUE(telemetry.reportedDevices.isEmpty());
    EXPECT_TRUE(telemetry.deviceReports.empty());
}

// ---- Late-audio baseline ----

class LateAudioBaselineTest : public DeviceConfigurationTest {
protected:
    void SetUp() override {
        card_ = addCard();
        configureConfirmed(card_);
        store->resolution4K().setEnabledSilently(true);
        Access::setSessionStartTime((*store), sessionStart_);
        Access::setDeferredStartup((*store), sessionStart_);
        Access::setLateAudioBaseline((*store), CaptureLateAudioBaselinePending{sessionStart_, card_->uniqueID()});
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card_;
    const double sessionStart_ = 42.5;
};

TEST_F(LateAudioBaselineTest, RestoredBaselineSchedulesTheAutomaticFourKStart) {
    store->resolveLateAudioBaseline(card_->uniqueID(), true, sessionStart_);

    EXPECT_EQ(Access::lateAudioBaseline((*store)), std::nullopt);
    EXPECT_EQ(Access::deferredStartup((*store)), std::nullopt);
    const auto requests = Access::fourKStartupRequests((*store));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), std::make_tuple(QStringLiteral("post-audio-baseline"), 0.5, sessionStart_));
    EXPECT_EQ(Access::attemptedStartup((*store)), std::nullopt);
}

TEST_F(LateAudioBaselineTest, LostBaselineSuppressesTheAutomaticFourKStart) {
    store->resolveLateAudioBaseline(card_->uniqueID(), false, sessionStart_);

    EXPECT_TRUE(Access::fourKStartupRequests((*store)).empty());
    EXPECT_EQ(Access::attemptedStartup((*store)), sessionStart_);
    EXPECT_EQ(count(QStringLiteral("[4K] automatic startup suppressed — deferred 1080p60 baseline was not restored")),
              1);
}

TEST_F(LateAudioBaselineTest, StaleOrForeignRequestsChangeNothing) {
    struct Case {
        const char* label;
        QString deviceID;
        double sessionStart;
    };
    const Case cases[] = {
        {"older session start", card_->uniqueID(), sessionStart_ - 1},
        {"another device", QStringLiteral("card-9"), sessionStart_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        store->resolveLateAudioBaseline(c.deviceID, true, c.sessionStart);
        EXPECT_EQ(Access::lateAudioBaseline((*store)),
                  std::optional(CaptureLateAudioBaselinePending{sessionStart_, card_->uniqueID()}));
        EXPECT_EQ(Access::deferredStartup((*store)), sessionStart_);
        EXPECT_TRUE(Access::fourKStartupRequests((*store)).empty());
    }
}

TEST_F(LateAudioBaselineTest, FourKNotIdleClearsThePendingBaselineOnly) {
    store->resolution4K().setEnabledSilently(false);
    store->resolveLateAudioBaseline(card_->uniqueID(), true, sessionStart_);

    EXPECT_EQ(Access::lateAudioBaseline((*store)), std::nullopt);
    EXPECT_EQ(Access::deferredStartup((*store)), sessionStart_);
    EXPECT_TRUE(Access::fourKStartupRequests((*store)).empty());
}

// ---- Samples ----

TEST_F(DeviceConfigurationTest, FirstFrameMarksTheSessionLiveAndReportsTheConnectOnce) {
    const auto card = addCard();
    configureConfirmed(card);
    ASSERT_TRUE(start());

    // 30 frames over one second, one at a time (late frames are discarded).
    for (int frame = 0; frame < 30; ++frame) {
        advance(std::chrono::microseconds(1'000'000 / 30 + 1));
        card->emitVideoFrames(1);
        settle();
    }
    EXPECT_TRUE(store->hasLiveFrame());
    EXPECT_EQ(store->actualResolution(), std::optional<QSize>(QSize(1920, 1080)));
    EXPECT_NEAR(store->measuredFPS(), 30.0, 0.1);
    EXPECT_TRUE(store->hasFreshVideoSignal());
    EXPECT_EQ(telemetry.events.filter(QStringLiteral("finished")), QStringList{QStringLiteral("finished ok ")});

    // A frame that reaches the main queue after a stop changes nothing.
    advance(std::chrono::milliseconds(40));
    card->emitVideoFrames(1);
    Access::videoFrameQueue(*store)->sync([] {});
    store->stopSession();
    settle();
    EXPECT_FALSE(store->hasFreshVideoSignal());
    EXPECT_EQ(store->actualResolution(), std::nullopt);
}

}  // namespace
}  // namespace framewell
