#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "ReplayControlTestAccess.h"
#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureSessionPreset.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace framewell {

// The 4K verifiers that the frame path feeds (not built yet): seeded and read
// here to see what a format change resets.
struct FormatChangeTestAccess {
    static void seedVerifiers(PreviewSessionStore& store, bool manualActive) {
        std::lock_guard lock(store.fourKVerificationLock_);
        for (int i = 0; i < 5; ++i) {
            store.negotiatedFormatVerifier_.ingest(3840, 2160, 0, 0, 1.0 + i / 30.0);
            store.automaticFourKVerifier_.ingest(3840, 2160, 0, 0, 1.0 + i / 30.0);
        }
        store.latestNegotiatedFormatReport_.frameCount = 5;
        store.latestAutomaticFourKReport_.frameCount = 5;
        store.automaticFourKVerified_ = true;
        store.isManualFourKVerificationActive_ = manualActive;
    }
    static std::int64_t negotiatedFrames(PreviewSessionStore& store) {
        std::lock_guard lock(store.fourKVerificationLock_);
        return store.negotiatedFormatVerifier_.snapshot().frameCount;
    }
    static std::int64_t automaticFrames(PreviewSessionStore& store) {
        std::lock_guard lock(store.fourKVerificationLock_);
        return store.automaticFourKVerifier_.snapshot().frameCount;
    }
    static FourKVerificationReport latestNegotiatedReport(PreviewSessionStore& store) {
        std::lock_guard lock(store.fourKVerificationLock_);
        return store.latestNegotiatedFormatReport_;
    }
    static FourKVerificationReport latestAutomaticReport(PreviewSessionStore& store) {
        std::lock_guard lock(store.fourKVerificationLock_);
        return store.latestAutomaticFourKReport_;
    }
    static bool automaticVerified(PreviewSessionStore& store) {
        std::lock_guard lock(store.fourKVerificationLock_);
        return store.automaticFourKVerified_;
    }
    static void publishReport(PreviewSessionStore& store, FourKVerificationReport report) {
        store.publish(store.fourKVerificationReport_, std::move(report));
    }
};

namespace {

using Access = FormatChangeTestAccess;
using platform::CaptureError;
using platform::CaptureFormatDescription;
using platform::CaptureFrameDuration;
using platform::CaptureFrameRateRange;
using platform::SyntheticCaptureDevices;

const QString presetHigh = QString::fromLatin1(platform::captureSessionPresetHigh);
const QString preset4K = QString::fromLatin1(platform::captureSessionPreset3840x2160);

constexpr CaptureFrameDuration at60{1, 60};
constexpr CaptureFrameDuration at30{1, 30};
constexpr CaptureFrameDuration at25{1, 25};

// ---- Frame-duration chooser and drift check ----

TEST(FrameDurationForRateTest, TakesTheDurationOfTheClosestRange) {
    const CaptureFrameRateRange continuous{24, 60, {1, 60}, {1, 24}};
    const CaptureFrameRateRange fixed30{30, 30, at30, at30};
    const CaptureFrameRateRange ntsc30{29.97, 29.97, {1001, 30000}, {1001, 30000}};
    const CaptureFrameRateRange fixed60{60, 60, at60, at60};
    const CaptureFrameRateRange fixed60Again{60, 60, {1000, 60000}, {1000, 60000}};
    struct Case {
        const char* name;
        std::vector<CaptureFrameRateRange> ranges;
        double rate;
        std::optional<CaptureFrameDuration> expected;
    };
    const std::vector<Case> cases = {
        {"inside a continuous range: computed at nanosecond scale", {continuous}, 30,
         CaptureFrameDuration{33333333, 1000000000}},
        {"at the fastest limit", {continuous}, 60, CaptureFrameDuration{1, 60}},
        {"within 0.1 of the fastest limit", {continuous}, 59.95, CaptureFrameDuration{1, 60}},
        {"at the slowest limit", {continuous}, 24, CaptureFrameDuration{1, 24}},
        {"within 0.1 below the slowest limit", {continuous}, 23.95, CaptureFrameDuration{1, 24}},
        {"further below every range", {continuous}, 23.8, std::nullopt},
        {"further above every range", {continuous}, 60.2, std::nullopt},
        {"fixed rate", {fixed30}, 30, at30},
        {"fixed rate within 0.1", {fixed30}, 29.97, at30},
        {"fixed rate further than 0.1", {fixed30}, 29.85, std::nullopt},
        {"a 29.97 range keeps its exact duration", {fixed30, ntsc30}, 29.97, CaptureFrameDuration{1001, 30000}},
        {"30 prefers the 30 range over 29.97", {ntsc30, fixed30}, 30, at30},
        {"a fixed range beats a continuous range far from its limits", {continuous, fixed30}, 30, at30},
        {"the first of equally close ranges wins", {fixed60, fixed60Again}, 60, at60},
        {"no ranges", {}, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewSessionStore::frameDurationForRate(c.ranges, c.rate), c.expected) << c.name;
    }
}

TEST(ConnectionRatesDeviateTest, OnlyFinitePositiveRatesMoreThanHalfAFrameAwayCount) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<std::optional<double>> rates;
        bool deviates;
    };
    const std::vector<Case> cases = {
        {{60.0, 60.0}, false},
        {{60.5, 59.5}, false},
        {{60.0, 30.0}, true},
        {{std::nullopt, 60.6}, true},
        {{std::nullopt, std::nullopt}, false},
        {{inf, nan, 0.0, -30.0}, false},
        {{}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(PreviewSessionStore::connectionRatesDeviate(cases[i].rates, 60), cases[i].deviates) << "case " << i;
    }
}

// ---- The engine ----

// A 1080p card offering 420v at 60 only, yuvs at 30, a 720p format and a 4K
// format. The unique id decides whether the card pins its output connections
// (the 345F:2130 identity does).
class FormatChangeTest : public test::EngineTestFixture {
protected:
    static inline const QString pinningCardID = QStringLiteral("0x1420000345f2130");
    static inline const QString plainCardID = QStringLiteral("0x1420000534d2109");

    const CaptureFormatDescription nv12At60 = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {60});
    const CaptureFormatDescription yuvsAt30 = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("yuvs"), 1920, 1080, {30});
    const CaptureFormatDescription hdAt30 = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1280, 720, {30});
    const CaptureFormatDescription uhdAt30 = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 3840, 2160, {30});

    // Adds the card (by default offering the four formats above), confirms
    // and configures it on `active`.
    std::shared_ptr<platform::SyntheticCaptureDevice> configureCard(
        const QString& uniqueID, const CaptureFormatDescription& active,
        std::optional<std::vector<CaptureFormatDescription>> formats = std::nullopt) {
        if (!store) {
            makeStore();
        }
        auto device = addCard(uniqueID, formats.value_or(std::vector{nv12At60, hdAt30, yuvsAt30, uhdAt30}));
        confirm(device);
        store->configureVideoDevice(device, active, false);
        drain();
        configuredCounter_ = store->formatChangeCounter();
        return device;
    }

    // Format changes counted since the card was configured.
    int formatChanges() const { return store->formatChangeCounter() - configuredCounter_; }

    void setConnections(CaptureFrameDuration videoData, CaptureFrameDuration movie) {
        for (const auto& [output, duration] : {std::pair{store->videoDataOutput(), videoData},
                                               std::pair{store->movieOutput(), movie}}) {
            ASSERT_TRUE(output);
            output->videoConnection()->setVideoMinFrameDuration(duration);
            output->videoConnection()->setVideoMaxFrameDuration(duration);
        }
    }

    // Minimum and maximum of the video-data connection, then of the movie one.
    std::vector<CaptureFrameDuration> connectionDurations() const {
        std::vector<CaptureFrameDuration> durations;
        for (const auto& output : {store->videoDataOutput(), store->movieOutput()}) {
            if (output) {
                durations.push_back(output->videoConnection()->videoMinFrameDuration());
                durations.push_back(output->videoConnection()->videoMaxFrameDuration());
            }
        }
        return durations;
    }

    static std::vector<CaptureFrameDuration> all(CaptureFrameDuration duration) {
        return {duration, duration, duration, duration};
    }

    static void expectDevice(const platform::SyntheticCaptureDevice& device, const CaptureFormatDescription& format,
                             CaptureFrameDuration duration) {
        EXPECT_EQ(device.activeFormat(), format);
        EXPECT_EQ(device.activeVideoMinFrameDuration(), duration);
        EXPECT_EQ(device.activeVideoMaxFrameDuration(), duration);
    }

    QString text(const char* key) const { return l10n.text(QString::fromLatin1(key)); }

private:
    int configuredCounter_ = 0;
};

TEST_F(FormatChangeTest, FrameRateWithinHalfAFrameOfAnActiveRangeKeepsTheFormat) {
    for (const bool pinsConnections : {false, true}) {
        SCOPED_TRACE(pinsConnections ? "pinning card" : "plain card");
        store.reset();
        // Another 1080p format offers 59.94 exactly, yet the active one is
        // close enough.
        CaptureFormatDescription ntsc{QStringLiteral("yuvs"), 1920, 1080, {}, std::nullopt};
        ntsc.frameRateRanges.push_back({59.94, 59.94, {1001, 60000}, {1001, 60000}});
        auto device = configureCard(pinsConnections ? pinningCardID : plainCardID, nv12At60,
                                    std::vector{nv12At60, ntsc, yuvsAt30});
        setConnections(at25, at25);
        Access::seedVerifiers(*store, false);

        ASSERT_TRUE(store->changeFrameRate(59.94, device));

        expectDevice(*device, nv12At60, at60);
        EXPECT_EQ(connectionDurations(), all(pinsConnections ? at60 : at25));
        EXPECT_EQ(Access::negotiatedFrames(*store), 0);
        EXPECT_EQ(Access::latestNegotiatedReport(*store), FourKVerificationReport{});
        EXPECT_EQ(Access::automaticFrames(*store), 5) << "only the negotiated-format measurement starts over";
        EXPECT_EQ(formatChanges(), 0);
    }
}

TEST_F(FormatChangeTest, FrameRateOfAnotherFormatOfTheSameSizeSwitchesFormatButLeavesConnections) {
    auto device = configureCard(pinningCardID, nv12At60);
    setConnections(at25, at25);

    ASSERT_TRUE(store->changeFrameRate(30, device));

    expectDevice(*device, yuvsAt30, at30);
    EXPECT_EQ(connectionDurations(), all(at25));
    EXPECT_EQ(formatChanges(), 0);
}

TEST_F(FormatChangeTest, FrameRateNoFormatOffersTakesTheNearestRangeAtItsFastest) {
    const auto dual = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {60, 30});
    auto device = configureCard(plainCardID, dual, std::vector{dual, hdAt30});

    ASSERT_TRUE(store->changeFrameRate(25, device));

    expectDevice(*device, dual, at30);
}

TEST_F(FormatChangeTest, RefusedChangesTouchNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int frameRateCode;
        QString frameRateText;
        int formatCode;
        QString formatText;
    };
    const QString transition = QStringLiteral("Capture session lifecycle transition is still in progress");
    const std::vector<Case> cases = {
        {"director program owns the capture",
         [this] { ASSERT_TRUE(store->reserveStudioOutput(QUuid::createUuid())); },
         CaptureEngineError::studioCaptureIsBusy, text("mac.inline.9bac194ea909a931"),
         CaptureEngineError::studioCaptureIsBusy, text("mac.inline.9bac194ea909a931")},
        {"a recording path is busy", [this] { ReplayControlTestAccess::setRecordingFlags(*store, false, true, false); }, 21,
         text("error.fps_change_recording"), 20, text("error.format_change_recording")},
        {"a start is in progress", [this] { store->startSession({}, {}); }, 27, transition, 27, transition},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.frameRateText.startsWith(QStringLiteral("error.")) ||
                     c.formatText.startsWith(QStringLiteral("error.")))
            << "English texts are shipped";
        store.reset();
        auto device = configureCard(plainCardID, nv12At60);
        setConnections(at25, at25);
        c.arrange();

        const auto rateResult = store->changeFrameRate(30, device);
        const auto formatResult = store->applyFourKFormatChoice(uhdAt30, device, 30, false);

        ASSERT_FALSE(rateResult);
        EXPECT_EQ(rateResult.error().errorDomain, QStringLiteral("RavikFramewell"));
        EXPECT_EQ(rateResult.error().code, c.frameRateCode);
        EXPECT_EQ(rateResult.error().localizedDescription, c.frameRateText);
        ASSERT_FALSE(formatResult);
        EXPECT_EQ(formatResult.error().code, c.formatCode);
        EXPECT_EQ(formatResult.error().localizedDescription, c.formatText);
        expectDevice(*device, nv12At60, at60);
        EXPECT_EQ(connectionDurations(), all(at25));
        EXPECT_EQ(store->session()->sessionPreset(), presetHigh);
        EXPECT_EQ(formatChanges(), 0);
        drain();
    }
}

TEST_F(FormatChangeTest, StoppingRefusesTheRepairs) {
    makeStore();
    auto device = addCard(pinningCardID, {nv12At60, yuvsAt30});
    ASSERT_TRUE(harness.startRunning(*store, device));
    setConnections(at30, at30);

    store->stopSession();
    ASSERT_TRUE(store->isStopping());

    const auto repaired = store->repairFormatAfterStart(yuvsAt30, device, 30);
    ASSERT_FALSE(repaired);
    EXPECT_EQ(repaired.error().code, 27);
    EXPECT_EQ(repaired.error().localizedDescription, QStringLiteral("Capture session is stopping"));
    EXPECT_EQ(store->repairOutputFrameRate(60, device), false);
    EXPECT_EQ(connectionDurations(), all(at30));
    expectDevice(*device, nv12At60, at60);
    drain();
}

TEST_F(FormatChangeTest, SmallerFormatLeavesTheFourKPreset) {
    auto device = configureCard(plainCardID, nv12At60);
    store->session()->setSessionPreset(preset4K);

    ASSERT_TRUE(store->applyFourKFormatChoice(yuvsAt30, device, 30, false));

    EXPECT_EQ(store->session()->sessionPreset(), presetHigh);
    expectDevice(*device, yuvsAt30, at30);
    EXPECT_EQ(connectionDurations(), all(at30));
    EXPECT_EQ(formatChanges(), 1);
    EXPECT_EQ(countLines(QStringLiteral("[4K] format commit target=1920x1080 active=1920x1080 "
                                        "preset=AVCaptureSessionPresetHigh connectionFPS=30.000...30.000")),
              1);
}

TEST_F(FormatChangeTest, FourKFormatTakesTheFourKPresetOrIsRefusedWithTheConfigurationCommitted) {
    for (const bool sessionRefuses : {false, true}) {
        SCOPED_TRACE(sessionRefuses ? "session refuses the 4K preset" : "session accepts it");
        store.reset();
        platform::SyntheticSessionScript script;
        if (sessionRefuses) {
            script.refusedPresets << preset4K;
        }
        backend->setSessionScript(script);
        makeStore();
        auto device = configureCard(plainCardID, nv12At60);

        const auto result = store->applyFourKFormatChoice(uhdAt30, device, 30, false);

        if (sessionRefuses) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, 23);
            EXPECT_EQ(result.error().localizedDescription,
                      QStringLiteral("Capture session cannot honor an explicit 4K input format"));
            expectDevice(*device, nv12At60, at60);
            EXPECT_EQ(store->session()->sessionPreset(), presetHigh);
            EXPECT_EQ(formatChanges(), 0);
            EXPECT_EQ(countLines(QStringLiteral("[4K] format commit target=3840x2160 active=1920x1080 "
                                                "preset=AVCaptureSessionPresetHigh connectionFPS=unlimited...unlimited")),
                      1);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(store->session()->sessionPreset(), preset4K);
            expectDevice(*device, uhdAt30, at30);
            EXPECT_EQ(formatChanges(), 1);
        }
    }
}

TEST_F(FormatChangeTest, FormatMaximumNeedsNoOfferedRate) {
    const auto slowFirst = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("yuvs"), 1920, 1080, {30, 60});
    auto device = configureCard(plainCardID, nv12At60, std::vector{nv12At60, slowFirst});
    setConnections(at25, at25);

    const auto refused = store->applyFourKFormatChoice(slowFirst, device, 45, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 22);
    EXPECT_EQ(refused.error().localizedDescription, QStringLiteral("Requested format does not support the safe 4K frame rate"));
    expectDevice(*device, nv12At60, at60);

    ASSERT_TRUE(store->applyFourKFormatChoice(slowFirst, device, 45, true));
    expectDevice(*device, slowFirst, at60);
    EXPECT_EQ(connectionDurations(), all(at25)) << "the format's own rate leaves the connections alone";
    EXPECT_EQ(formatChanges(), 1);
}

TEST_F(FormatChangeTest, AppliedFormatRestartsEveryMeasurement) {
    struct Case {
        const char* name;
        bool manualActive;
        FourKVerificationReport published;
        bool publishedCleared;
    };
    FourKVerificationReport observing;
    observing.status = FourKVerificationReport::Status::observing;
    observing.frameCount = 40;
    FourKVerificationReport manual = observing;
    manual.isManual = true;
    const std::vector<Case> cases = {
        {"automatic report", false, observing, true},
        {"manual verification running", true, manual, false},
        {"manual report after its verification ended", false, manual, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        auto device = configureCard(plainCardID, nv12At60);
        Access::seedVerifiers(*store, c.manualActive);
        Access::publishReport(*store, c.published);

        ASSERT_TRUE(store->applyFourKFormatChoice(yuvsAt30, device, 30, false));
        drain();

        EXPECT_EQ(Access::negotiatedFrames(*store), 0);
        EXPECT_EQ(Access::automaticFrames(*store), 0);
        EXPECT_FALSE(Access::automaticVerified(*store));
        EXPECT_EQ(Access::latestNegotiatedReport(*store), FourKVerificationReport{});
        EXPECT_EQ(Access::latestAutomaticReport(*store), FourKVerificationReport{});
        EXPECT_EQ(store->fourKVerificationReport(), c.publishedCleared ? FourKVerificationReport{} : c.published);
    }
}

TEST_F(FormatChangeTest, StartAndStopRestartTheNegotiatedFormatMeasurement) {
    clock.advance(std::chrono::seconds(100));
    auto device = configureCard(plainCardID, nv12At60);

    Access::seedVerifiers(*store, false);
    std::optional<bool> running;
    store->startSession({}, [&running](bool ok) { running = ok; });
    drain();
    ASSERT_EQ(running, std::optional<bool>(true));
    EXPECT_EQ(Access::negotiatedFrames(*store), 0);
    EXPECT_EQ(Access::latestNegotiatedReport(*store), FourKVerificationReport{});

    Access::seedVerifiers(*store, false);
    store->stopSession();
    drain();
    EXPECT_EQ(Access::negotiatedFrames(*store), 0);
    EXPECT_EQ(Access::latestNegotiatedReport(*store), FourKVerificationReport{});
}

TEST_F(FormatChangeTest, QueuedMutationAppliesOnlyToTheGraphItWasMadeFor) {
    struct Case {
        const char* name;
        // Changes the engine after the mutation was captured; false: nothing.
        std::function<void(const std::shared_ptr<platform::SyntheticCaptureDevice>&)> change;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"unchanged graph", [](const auto&) {}, true},
        {"after a reset", [this](const auto&) { store->resetSession(); }, false},
        {"after a device switch",
         [this](const auto&) {
             auto other = addCard(QStringLiteral("other-card"), {nv12At60, yuvsAt30});
             confirm(other);
             store->configureVideoDevice(other, nv12At60, false);
         },
         false},
        {"after a start on the same session", [this](const auto&) { store->startSession({}, {}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        auto device = configureCard(plainCardID, nv12At60);
        PreviewSessionStore::FormatMutation mutation;
        mutation.expectedGeneration = store->captureSessionLifecycleGeneration();
        mutation.expectedDeviceID = device->uniqueID();
        mutation.expectedSession = store->session();
        mutation.expectedDevice = device;
        mutation.logTag = QStringLiteral("4K");
        mutation.format = yuvsAt30;
        mutation.rate = 30;
        const int discardedBefore = countLines(QStringLiteral("[4K] discarded stale format mutation for device=") + plainCardID);

        c.change(device);
        std::optional<bool> completion;
        store->performFormatMutation(mutation, [&completion](bool applied) { completion = applied; });
        drain();

        ASSERT_TRUE(completion.has_value());
        EXPECT_EQ(*completion, c.applied);
        const int discarded = countLines(QStringLiteral("[4K] discarded stale format mutation for device=") + plainCardID);
        EXPECT_EQ(discarded - discardedBefore, c.applied ? 0 : 1);
        if (c.applied) {
            expectDevice(*device, yuvsAt30, at30);
            EXPECT_EQ(formatChanges(), 1) << "counted on the main queue";
        } else {
            EXPECT_EQ(device->activeFormat(), nv12At60);
        }
    }
}

TEST_F(FormatChangeTest, QueuedMutationThatFailsLogsAndCompletesFalse) {
    auto device = configureCard(plainCardID, nv12At60);
    PreviewSessionStore::FormatMutation mutation;
    mutation.expectedGeneration = store->captureSessionLifecycleGeneration();
    mutation.expectedDeviceID = device->uniqueID();
    mutation.expectedSession = store->session();
    mutation.expectedDevice = device;
    mutation.logTag = QStringLiteral("4K60");
    mutation.format = uhdAt30;
    mutation.rate = 60;
    std::optional<bool> completion;

    store->performFormatMutation(mutation, [&completion](bool applied) { completion = applied; });
    drain();

    EXPECT_EQ(completion, std::optional<bool>(false));
    EXPECT_EQ(countLines(QStringLiteral(
                  "[4K60] applyFormat failed: Requested format does not support the safe 4K frame rate")),
              1);
    EXPECT_EQ(device->activeFormat(), nv12At60);
}

TEST_F(FormatChangeTest, PostStartRepairPinsDeviceAndConnections) {
    auto device = configureCard(pinningCardID, nv12At60);
    setConnections(at25, at25);
    Access::seedVerifiers(*store, false);

    ASSERT_TRUE(store->repairFormatAfterStart(yuvsAt30, device, 30));

    expectDevice(*device, yuvsAt30, at30);
    EXPECT_EQ(connectionDurations(), all(at30));
    EXPECT_EQ(formatChanges(), 1);
    EXPECT_EQ(Access::negotiatedFrames(*store), 0);
    EXPECT_EQ(countLines(QStringLiteral("[MS2130 Stability] verified device-level post-start format 1920x1080@30.00")), 1);
}

TEST_F(FormatChangeTest, PostStartRepairFailures) {
    const CaptureError lockError{QStringLiteral("AVFoundationErrorDomain"), -11852, QStringLiteral("Cannot lock device")};
    struct Case {
        const char* name;
        QString cardID;
        std::function<void(platform::SyntheticCaptureDevice&)> arrange;
        double rate;
        QString domain;
        int code;
        QString description;
        // The device keeps its format unless the driver already took the request.
        std::optional<CaptureFormatDescription> formatAfter;
    };
    const std::vector<Case> cases = {
        {"card without stable output timing", plainCardID, [](auto&) {}, 30, QStringLiteral("RavikFramewell"), 24,
         QStringLiteral("Device-level post-start format repair is not enabled for this capture card"), nv12At60},
        {"rate the format does not offer", pinningCardID, [](auto&) {}, 50, QStringLiteral("RavikFramewell"), 25,
         QStringLiteral("The safe startup format does not expose the requested frame rate"), nv12At60},
        {"device cannot be locked", pinningCardID, [&](auto& device) { device.setLockFailure(lockError); }, 30,
         lockError.domain, lockError.code, lockError.localizedDescription, nv12At60},
        {"device setter raises", pinningCardID, [](auto& device) { device.setSettersThrow(true); }, 30,
         QString::fromLatin1(platform::CaughtExceptionError::domain), platform::CaughtExceptionError::code,
         QStringLiteral("activeFormat: the device refused the change"), nv12At60},
        {"driver keeps another format", pinningCardID,
         [this](auto& device) { device.setDriverOverridesFormatTo(hdAt30); }, 30, QStringLiteral("RavikFramewell"), 26,
         QStringLiteral("Driver rejected exact post-start format: expected 1920x1080, got 1280x720"), hdAt30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        auto device = configureCard(c.cardID, nv12At60);
        setConnections(at25, at25);
        c.arrange(*device);

        const auto result = store->repairFormatAfterStart(yuvsAt30, device, c.rate);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().errorDomain, c.domain);
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(result.error().localizedDescription, c.description);
        EXPECT_EQ(device->activeFormat(), c.formatAfter);
        EXPECT_EQ(formatChanges(), 0);
        if (c.code != 26) {
            EXPECT_EQ(connectionDurations(), all(at25));
        }
    }
}

TEST_F(FormatChangeTest, OutputFrameRateRepairPinsOnlyDriftedConnections) {
    struct Case {
        const char* name;
        CaptureFrameDuration videoData;
        CaptureFrameDuration movie;
        bool repinned;
    };
    const std::vector<Case> cases = {
        {"both on the rate", at60, at60, false},
        {"durations not set", {}, {}, false},
        {"one connection at 30", at60, at30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        auto device = configureCard(plainCardID, nv12At60);
        setConnections(c.videoData, c.movie);

        const auto result = store->repairOutputFrameRate(60, device);

        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.repinned);
        if (c.repinned) {
            EXPECT_EQ(connectionDurations(), all(at60));
        } else {
            EXPECT_EQ(connectionDurations(),
                      (std::vector<CaptureFrameDuration>{c.videoData, c.videoData, c.movie, c.movie}));
        }
    }
}

}  // namespace
}  // namespace framewell
