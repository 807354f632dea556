#include "ControllerTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace framewell::test {
namespace {

using Access = CaptureDeviceControllerTestAccess;
using platform::SyntheticCaptureDevices;

void setRate(platform::SyntheticCaptureDevice& device, double rate) {
    ASSERT_TRUE(device.lockForConfiguration().has_value());
    device.setActiveVideoMinFrameDuration(durationFor(rate));
    device.unlockForConfiguration();
}

class FrameRateDriftTest : public ControllerTestFixture {
protected:
    void SetUp() override {
        defaults.set(CaptureDeviceController::audioMutedKey, true);
        // Sustained repairs are 30 s apart from a start of 0: begin past it.
        clock.advance(std::chrono::seconds(100));
    }
    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    // Adds the card, builds engine and window and selects it at `fps`.
    void selectCard(std::vector<platform::CaptureFormatDescription> formats, const QString& model, int fps) {
        card = harness.addCard(QStringLiteral("card-1"), std::move(formats), false, QStringLiteral("USB Capture HDMI"),
                               model);
        makeStore();
        makeWindow();
        info = std::make_shared<CaptureDeviceInfo>();
        info->id = card->uniqueID();
        info->name = card->localizedName();
        info->device = std::make_shared<platform::CaptureDeviceDescription>(card->description());
        Access::driftSetInventory(*window, {*info}, info->id, fps);
        // The engine's device list as the window's reload leaves it.
        store->refreshCaptureDevices();
        drain();
    }

    int checkDrift(ChipFamily chip) {
        int continuations = 0;
        Access::driftCheck(*window, info, chip, [&continuations] { ++continuations; });
        return continuations;
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
    std::shared_ptr<CaptureDeviceInfo> info;
};

// ---- The drift check after a start ----

TEST_F(FrameRateDriftTest, MS2130WithinHalfAFrameRepairsOnlyTheOutputCadence) {
    selectCard({SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {59.94, 60})}, exactModel,
               60);
    ASSERT_TRUE(harness.startRunning(*store, card));
    EXPECT_EQ(checkDrift(ChipFamily::ms2130), 1);
    EXPECT_TRUE(windowLog(QStringLiteral("FPS drift")).isEmpty());
    const int cadenceLines =
        windowLog(QStringLiteral("[MS2130 Stability] repaired stale output connection cadence without UVC format "
                                 "rewrite"))
            .size() +
        windowLog(QStringLiteral("[MS2130 Stability] post-start FPS and output cadence already exact — skipped live "
                                 "timing rewrite"))
            .size();
    EXPECT_EQ(cadenceLines, 1);
    EXPECT_EQ(window->selectedFPSCandidate(), 60);
    EXPECT_TRUE(Access::driftSustainedScheduled(*window));
}

TEST_F(FrameRateDriftTest, MS2130OffByMoreThanHalfAFrameLocksTheExactTiming) {
    selectCard({SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {30, 60})}, exactModel,
               60);
    EXPECT_EQ(checkDrift(ChipFamily::ms2130), 1);
    EXPECT_EQ(
        windowLog(QStringLiteral("FPS drift: actual 30 FPS, expected 60 FPS — locking exact MS2130 output timing"))
            .size(),
        1);
    EXPECT_EQ(windowLog(QStringLiteral("After reapply: 60 FPS")).size(), 1);
    EXPECT_TRUE(windowLog(QStringLiteral("Device rejected")).isEmpty());
    EXPECT_EQ(window->selectedFPSCandidate(), 60);
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(FrameRateDriftTest, MS2130AtThirtyTakesTheGeneralBranch) {
    selectCard({SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {25, 30})}, exactModel,
               30);
    EXPECT_EQ(checkDrift(ChipFamily::ms2130), 1);
    EXPECT_EQ(windowLog(QStringLiteral("FPS drift: actual 25 FPS, expected 30 FPS — reapplying")).size(), 1);
    EXPECT_EQ(windowLog(QStringLiteral("After reapply: 30 FPS")).size(), 1);
    EXPECT_TRUE(windowLog(QStringLiteral("[MS2130 Stability]")).isEmpty());
    EXPECT_FALSE(Access::driftSustainedScheduled(*window));  // 30 is below the sustained check's range
}

TEST_F(FrameRateDriftTest, RejectingDeviceSyncsTheSelectionAndTellsTheUser) {
    struct Case {
        const char* name;
        std::vector<platform::CaptureFormatDescription> formats;
        bool hasSuggestion;
    };
    const std::vector<Case> cases = {
        {"with a suggestion",
         {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {30}),
          SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1280, 720, {60})},
         true},
        {"without one", {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {30})}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        store.reset();
        if (card) {
            backend->removeDevice(card->uniqueID());
        }
        selectCard(c.formats, genericModel, 60);
        int changes = 0;
        QObject::connect(window.get(), &CaptureDeviceController::changed, [&changes] { ++changes; });
        EXPECT_EQ(checkDrift(ChipFamily::unknown), 1);
        EXPECT_EQ(windowLog(QStringLiteral("FPS drift: actual 30 FPS, expected 60 FPS — reapplying")).size(), 1);
        EXPECT_EQ(windowLog(QStringLiteral("After reapply: 30 FPS")).size(), 1);
        EXPECT_EQ(windowLog(QStringLiteral("Device rejected 60 FPS, synced UI to actual 30 FPS")).size(), 1);
        EXPECT_EQ(window->selectedFPSCandidate(), 30);
        EXPECT_GE(changes, 1);
        const std::optional<QString> suggestion = info->frameRateSuggestion(60, l10n);
        ASSERT_EQ(suggestion.has_value(), c.hasSuggestion);
        if (suggestion) {
            EXPECT_EQ(toastTexts(),
                      QStringList{l10n.localized(QStringLiteral("fps.drift_with_suggestion"), {30, *suggestion})});
            EXPECT_EQ(windowLog(QStringLiteral("Smart suggestion: ") + *suggestion).size(), 1);
        } else {
            EXPECT_EQ(toastTexts(), QStringList{l10n.localized(QStringLiteral("fps.drift_synced"), {60, 30})});
            EXPECT_TRUE(windowLog(QStringLiteral("Smart suggestion")).isEmpty());
        }
    }
}

TEST_F(FrameRateDriftTest, NoDriftHandlingWhenTheRateCannotBeReadOrNothingIsSelected) {
    // A format without rates leaves the card's frame duration unset.
    selectCard({platform::CaptureFormatDescription{QStringLiteral("420v"), 1920, 1080, {}, std::nullopt}}, exactModel,
               60);
    ASSERT_FALSE(card->activeVideoMinFrameDuration().isValid() && card->activeVideoMinFrameDuration().seconds() > 0);
    EXPECT_EQ(checkDrift(ChipFamily::ms2130), 1);
    Access::driftSetInventory(*window, {}, QStringLiteral("gone"), 60);
    EXPECT_EQ(checkDrift(ChipFamily::ms2130), 1);
    EXPECT_TRUE(windowLog(QStringLiteral("FPS drift")).isEmpty());
    EXPECT_TRUE(windowLog(QStringLiteral("[MS2130 Stability]")).isEmpty());
    EXPECT_TRUE(Access::driftSustainedScheduled(*window));  // the loop still starts; its own guards stop it
}

TEST_F(FrameRateDriftTest, LostLeaseEndsTheChain) {
    selectCard({SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {30, 60})}, exactModel,
               60);
    store->captureUILeaseRegistry().reset();
    EXPECT_EQ(checkDrift(ChipFamily::ms2130), 0);
    EXPECT_TRUE(reporter.lines.isEmpty());
    EXPECT_FALSE(Access::driftSustainedScheduled(*window));
}

TEST_F(FrameRateDriftTest, SustainedLoopOnlyForMS2130AndMS2131AboveFortyNine) {
    selectCard({SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {60})}, exactModel, 60);
    struct Case {
        ChipFamily chip;
        int target;
        bool scheduled;
    };
    for (const Case& c : std::vector<Case>{{ChipFamily::ms2130, 60, true},
                                           {ChipFamily::ms2131, 50, true},
                                           {ChipFamily::ms2130, 49, false},
                                           {ChipFamily::ms2130s, 60, false},
                                           {ChipFamily::ms2131s, 60, false},
                                           {ChipFamily::unknown, 60, false}}) {
        SCOPED_TRACE(rawValue(c.chip).toStdString() + " " + std::to_string(c.target));
        Access::driftCancelSustained(*window);
        Access::driftScheduleSustained(*window, info->id, c.chip, c.target);
        EXPECT_EQ(Access::driftSustainedScheduled(*window), c.scheduled);
    }
    // An MS2130S card still gets the drift check, but no loop after it.
    Access::driftCancelSustained(*window);
    EXPECT_EQ(checkDrift(ChipFamily::ms2130s), 1);
    EXPECT_FALSE(Access::driftSustainedScheduled(*window));
    EXPECT_EQ(checkDrift(ChipFamily::ms2130), 1);
    EXPECT_TRUE(Access::driftSustainedScheduled(*window));
}

// ---- The sustained check ----

class SustainedFrameRateTest : public FrameRateDriftTest {
protected:
    void SetUp() override {
        FrameRateDriftTest::SetUp();
        selectCard({SyntheticCaptureDevices::rangeFormat(QStringLiteral("420v"), 1920, 1080, 1, 60),
                    SyntheticCaptureDevices::rangeFormat(QStringLiteral("420v"), 3840, 2160, 1, 60)},
                   exactModel, 60);
        ASSERT_TRUE(harness.startRunning(*store, card));
        harness.deliverFrames(*store, card, 3);
        Access::driftScheduleSustained(*window, info->id, ChipFamily::ms2130, 60);
    }
    QStringList repairs() const { return windowLog(QStringLiteral("[FPS Stability] configured duration drift")); }
};

TEST_F(SustainedFrameRateTest, TwoLowWindowsRepairAndRepairsStayThirtySecondsApart) {
    setRate(*card, 55);  // not low: 55 is not below 60 - 5
    advanceSeconds(10);
    EXPECT_EQ(Access::driftLowWindows(*window), 0);
    EXPECT_TRUE(repairs().isEmpty());

    setRate(*card, 54);
    advanceSeconds(5);
    EXPECT_EQ(Access::driftLowWindows(*window), 1);
    EXPECT_TRUE(repairs().isEmpty());
    advanceSeconds(5);  // the second low window repairs
    ASSERT_EQ(repairs().size(), 1);
    EXPECT_TRUE(repairs().front().startsWith(
        QStringLiteral("[FPS Stability] configured duration drift configured=54 measured=")));
    EXPECT_TRUE(repairs().front().endsWith(QStringLiteral(" target=60 chip=ms2130 — reapplying device duration")));
    EXPECT_EQ(windowLog(QStringLiteral("[FPS Stability] repair committed configured=60")).size(), 1);
    EXPECT_EQ(Access::driftLowWindows(*window), 0);

    setRate(*card, 54);  // drifts again at once
    advanceSeconds(10);  // third and fourth low windows, within 30 s of the repair
    EXPECT_EQ(Access::driftLowWindows(*window), 2);
    EXPECT_EQ(repairs().size(), 1);
    advanceSeconds(20);  // 30 s after the repair: the next low window repairs again
    EXPECT_EQ(repairs().size(), 2);
    EXPECT_TRUE(Access::driftSustainedScheduled(*window));
}

TEST_F(SustainedFrameRateTest, LowWindowCountStaysZeroWhileTheRateIsExpectedToDiffer) {
    struct Case {
        const char* name;
        std::function<void()> apply;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"recording", [&] { harness.startRecordingOrFail(*store, card); },
         [&] { harness.stopRecordingAndSettle(*store); }},
        {"4K upgraded", [&] { driveFourKCoordinator(*store, true); }, [&] { store->resolution4K().reset(); }},
        {"4K probing", [&] { driveFourKCoordinator(*store, false); }, [&] { store->resolution4K().reset(); }},
        {"active format above 1080p",
         [&] {
             ASSERT_TRUE(card->lockForConfiguration().has_value());
             card->setActiveFormat(card->formats()[1]);
             card->setActiveVideoMinFrameDuration(durationFor(54));
             card->unlockForConfiguration();
         },
         [&] {
             ASSERT_TRUE(card->lockForConfiguration().has_value());
             card->setActiveFormat(card->formats()[0]);
             card->unlockForConfiguration();
         }},
    };
    // One window per case: a low rate would count it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.apply();
        setRate(*card, 54);
        advanceSeconds(5);
        EXPECT_EQ(Access::driftLowWindows(*window), 0);
        EXPECT_TRUE(repairs().isEmpty());
        c.undo();
    }
    // Without those conditions the same rate counts.
    setRate(*card, 54);
    advanceSeconds(5);
    EXPECT_EQ(Access::driftLowWindows(*window), 1);
}

TEST_F(SustainedFrameRateTest, PendingMS2130EndpointIsRoutedOnceTheSignalIsLocked) {
    Access::driftSetPendingAudio(*window, QStringLiteral("embedded"));
    store->resolution4K().setEnabledSilently(true);
    advanceSeconds(4.5);
    harness.deliverFrames(*store, card, 3);
    ASSERT_TRUE(store->hasLiveFrame());
    advanceSeconds(0.5);
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] HDMI signal locked — routing pending MS2130 UAC through "
                                       "verified attach: embedded"))
                  .size(),
              1);
    // The claim holds the automatic 4K start-up until the baseline is checked.
    EXPECT_EQ(store->automaticFourKStartupDeferredSessionStart(), std::optional<double>(store->sessionStartTime()));
    advanceSeconds(10);  // later checks find nothing pending
    EXPECT_EQ(windowLog(QStringLiteral("HDMI signal locked")).size(), 1);
}

TEST_F(SustainedFrameRateTest, LoopStopsWhenTheSelectionMovesOn) {
    window->setSelectedDeviceID(QStringLiteral("other"));
    advanceSeconds(5);  // the check runs, does nothing and is not rescheduled
    setRate(*card, 54);
    window->setSelectedDeviceID(info->id);
    advanceSeconds(15);
    EXPECT_EQ(Access::driftLowWindows(*window), 0);  // no loop left to count
    EXPECT_TRUE(repairs().isEmpty());
}

}  // namespace
}  // namespace framewell::test
