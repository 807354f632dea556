// 4K delivery verification fed by the per-sample path: the audio rule, the
// throttled report hand-off, which report the user sees, and the verdict of
// a manual verification.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace framewell {

struct FourKVerificationTestAccess {
    struct Reports {
        FourKVerificationReport automatic;
        FourKVerificationReport negotiated;
        bool automaticVerified = false;
    };
    static Reports reports(PreviewSessionStore& store) {
        std::lock_guard lock(store.fourKVerificationLock_);
        return {store.latestAutomaticFourKReport_, store.latestNegotiatedFormatReport_, store.automaticFourKVerified_};
    }
    static void publish(PreviewSessionStore& store, const FourKVerificationReport& automatic,
                        const std::optional<FourKVerificationReport>& manual) {
        store.publishFourKVerificationReport(automatic, manual);
    }
    static void resetAutomaticReport(PreviewSessionStore& store) { store.resetAutomaticFourKReport(); }
};

namespace {

using namespace std::chrono_literals;
using Access = FourKVerificationTestAccess;
using Status = FourKVerificationReport::Status;

platform::SampleBuffer frame(std::int32_t width, std::int32_t height, double pts) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
    sample.presentationTime = platform::MediaTime::fromSeconds(pts, 90000);
    return sample;
}

class FourKVerificationTest : public test::EngineTestFixture {
protected:
    void SetUp() override { makeStore(); }

    // Frames at `fps` for `seconds` from `start` (presentation and callback
    // time alike); answers the time of the next frame.
    double feed(std::int32_t width, std::int32_t height, double fps, double seconds, double start) {
        const int frames = static_cast<int>(std::lround(fps * seconds));
        for (int i = 0; i < frames; ++i) {
            const double t = start + i / fps;
            store->recordFourKVerificationSample(frame(width, height, t), width, height, t);
        }
        return start + frames / fps;
    }

    static FourKVerificationReport report(Status status, bool isManual) {
        FourKVerificationReport r;
        r.status = status;
        r.width = 3840;
        r.height = 2160;
        r.isManual = isManual;
        return r;
    }
};

TEST_F(FourKVerificationTest, AudioCountsForAFrameWhenItArrivedLessThanTwoSecondsBefore) {
    struct Case {
        std::optional<double> audioBefore;  // seconds before the frame; none: no audio ever
        bool detected;
    };
    const std::vector<Case> cases = {{std::nullopt, false}, {0.0, true}, {1.99, true}, {2.0, false}, {5.0, false}};
    double t = 1.0;  // early on the host clock: "no audio yet" must not read as audio at time 0
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "audio before " << c.audioBefore.value_or(-1));
        if (c.audioBefore) {
            store->noteAudioForFourKVerification(t - *c.audioBefore);
        }
        store->recordFourKVerificationSample(frame(3840, 2160, t), 3840, 2160, t);
        const auto reports = Access::reports(*store);
        EXPECT_EQ(reports.negotiated.audioDetected, c.detected);
        EXPECT_EQ(reports.automatic.audioDetected, c.detected);
        EXPECT_FALSE(reports.negotiated.isManual);
        t += 10.0;
    }
}

TEST_F(FourKVerificationTest, FrameWithoutPresentationTimeIsMeasuredAtItsCallbackTime) {
    for (int i = 0; i < 90; ++i) {
        platform::SampleBuffer sample = frame(3840, 2160, 0);
        sample.presentationTime = platform::MediaTime::invalid();
        store->recordFourKVerificationSample(sample, 3840, 2160, 50.0 + i / 30.0);
    }
    const auto reports = Access::reports(*store);
    EXPECT_EQ(reports.automatic.status, Status::verified);
    EXPECT_NEAR(reports.automatic.measuredFPS, 30.0, 0.01);
    EXPECT_TRUE(reports.automaticVerified);
}

TEST_F(FourKVerificationTest, ReportsReachTheWindowAtMostTwiceASecondUntilVerifiedAt4K) {
    store->recordFourKVerificationSample(frame(3840, 2160, 10.0), 3840, 2160, 10.0);
    drain();
    EXPECT_EQ(store->fourKVerificationReport().frameCount, 1);

    // 30 fps: the frames before 10.5 s are not handed over.
    feed(3840, 2160, 30, 14 / 30.0, 10.0 + 1 / 30.0);
    drain();
    EXPECT_EQ(store->fourKVerificationReport().frameCount, 1);
    store->recordFourKVerificationSample(frame(3840, 2160, 10.5), 3840, 2160, 10.5);
    drain();
    EXPECT_EQ(store->fourKVerificationReport().frameCount, 16);
    EXPECT_EQ(store->fourKVerificationReport().status, Status::observing);

    // Once verified at 4K every frame's report goes over.
    const double next = feed(3840, 2160, 30, 2.7, 10.5 + 1 / 30.0);
    drain();
    const FourKVerificationReport verified = store->fourKVerificationReport();
    EXPECT_EQ(verified.status, Status::verified);
    EXPECT_EQ(verified, Access::reports(*store).automatic);
    store->recordFourKVerificationSample(frame(3840, 2160, next), 3840, 2160, next);
    drain();
    EXPECT_EQ(store->fourKVerificationReport().frameCount, verified.frameCount + 1);

    // A smaller frame breaks the run, but the verified report stays shown
    // until another verified report replaces it.
    const double later = next + 1.0;
    store->recordFourKVerificationSample(frame(1920, 1080, later), 1920, 1080, later);
    drain();
    EXPECT_FALSE(Access::reports(*store).automaticVerified);
    EXPECT_EQ(Access::reports(*store).negotiated.width, 1920);
    EXPECT_EQ(store->fourKVerificationReport().status, Status::verified);
    EXPECT_EQ(store->fourKVerificationReport().frameCount, verified.frameCount + 1);
}

TEST_F(FourKVerificationTest, ManualReportsOnlyReplaceManualReportsAndAutomaticOnesNeverDo) {
    enum class Shown { manualRunning, manualVerdict, automaticObserving, automaticVerified };
    struct Case {
        const char* name;
        Shown shown;
        std::optional<FourKVerificationReport> manual;
        FourKVerificationReport automatic;
        enum { unchanged, manualShown, automaticShown } outcome;
    };
    auto withFrames = [](FourKVerificationReport r, int frames) {
        r.frameCount = frames;
        return r;
    };
    const auto manualProgress = withFrames(report(Status::observing, true), 40);
    const auto verifiedAutomatic = withFrames(report(Status::verified, false), 90);
    const auto observingAutomatic = withFrames(report(Status::observing, false), 30);
    const std::vector<Case> cases = {
        {"manual progress over the running check", Shown::manualRunning, manualProgress, verifiedAutomatic,
         Case::manualShown},
        {"late manual progress over the verdict", Shown::manualVerdict, manualProgress, observingAutomatic,
         Case::unchanged},
        {"verified automatic over the verdict", Shown::manualVerdict, std::nullopt, verifiedAutomatic,
         Case::unchanged},
        {"automatic over automatic", Shown::automaticObserving, std::nullopt, verifiedAutomatic,
         Case::automaticShown},
        {"observing automatic over verified 4K", Shown::automaticVerified, std::nullopt, observingAutomatic,
         Case::unchanged},
        {"verified automatic over verified 4K", Shown::automaticVerified, std::nullopt,
         withFrames(verifiedAutomatic, 120), Case::automaticShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        switch (c.shown) {
        case Shown::manualRunning:
            store->startManualFourKVerification(60.0);
            break;
        case Shown::manualVerdict:
            store->startManualFourKVerification(1.0);
            advance(1s);
            break;
        case Shown::automaticObserving:
            Access::publish(*store, observingAutomatic, std::nullopt);
            break;
        case Shown::automaticVerified:
            Access::publish(*store, verifiedAutomatic, std::nullopt);
            break;
        }
        const FourKVerificationReport shown = store->fourKVerificationReport();
        Access::publish(*store, c.automatic, c.manual);
        switch (c.outcome) {
        case Case::unchanged:
            EXPECT_EQ(store->fourKVerificationReport(), shown);
            break;
        case Case::manualShown:
            EXPECT_EQ(store->fourKVerificationReport(), *c.manual);
            break;
        case Case::automaticShown:
            EXPECT_EQ(store->fourKVerificationReport(), c.automatic);
            break;
        }
    }
}

TEST_F(FourKVerificationTest, ManualVerdictNamesTheFirstShortfall) {
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        double fps;
        double seconds;      // of frames in all
        double holeSeconds;  // one pause in the middle
        bool audio;
        Status status;
        std::optional<QString> reason;
        QString line;
    };
    const std::vector<Case> cases = {
        {"4K30 with audio", 3840, 2160, 30, 8, 0, true, Status::verified, std::nullopt,
         QStringLiteral("status=verified 3840x2160 fps=30.0 frames=240 duration=8.0s maxPTSGap=33ms audio=true")},
        {"4K at 19.9 fps", 3840, 2160, 19.9, 8, 0, false, Status::failed, QStringLiteral("insufficient_frame_delivery"),
         QStringLiteral("status=failed 3840x2160 fps=19.9 frames=159 duration=7.9s maxPTSGap=50ms audio=false")},
        {"1080p60", 1920, 1080, 60, 8, 0, false, Status::failed, QStringLiteral("resolution_below_4k"),
         QStringLiteral("status=failed 1920x1080 fps=60.0")},
        {"1080p with a 2 s hole", 1920, 1080, 10, 8, 2.0, false, Status::failed, QStringLiteral("resolution_below_4k"),
         QStringLiteral("status=failed 1920x1080 ")},
        {"4K30 with a 600 ms hole", 3840, 2160, 30, 8, 0.6, false, Status::failed,
         QStringLiteral("unstable_frame_timing"), QStringLiteral("maxPTSGap=633ms audio=false")},
        {"4K30 with a 468 ms hole", 3840, 2160, 30, 8, 0.468, false, Status::failed,
         QStringLiteral("unstable_frame_timing"), QStringLiteral("maxPTSGap=501ms")},
        {"4K30 with a 467 ms hole", 3840, 2160, 30, 8, 0.467, false, Status::verified, std::nullopt,
         QStringLiteral("status=verified 3840x2160 ")},
        {"4K30 for two seconds", 3840, 2160, 30, 2, 0, false, Status::failed, QStringLiteral("insufficient_evidence"),
         QStringLiteral("status=failed 3840x2160 fps=30.0 frames=60 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        store->startManualFourKVerification(8.0);
        // Audio before the start does not count; audio during it does.
        if (c.audio) {
            store->noteAudioForFourKVerification(99.0);
        }
        const double first = c.holeSeconds > 0 ? c.seconds / 2 : c.seconds;
        const double t = feed(c.width, c.height, c.fps, first, 100.0);
        if (c.holeSeconds > 0) {
            feed(c.width, c.height, c.fps, c.seconds - first, t + c.holeSeconds);
        }
        advance(8s);
        const FourKVerificationReport& verdict = store->fourKVerificationReport();
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.failureReason, c.reason);
        EXPECT_TRUE(verdict.isManual);
        EXPECT_EQ(verdict.audioDetected, c.audio);
        const QStringList lines = logLines().filter(QStringLiteral("[4K Verify] manual result "));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().contains(c.line)) << lines.last().toStdString();
        EXPECT_TRUE(lines.last().contains(QStringLiteral("[4K Verify] manual result status=")));
    }
}

TEST_F(FourKVerificationTest, FrameAfterTheVerdictDoesNotReplaceIt) {
    store->startManualFourKVerification(2.0);
    feed(1920, 1080, 30, 2.0, 10.0);
    advance(2s);
    const FourKVerificationReport verdict = store->fourKVerificationReport();
    ASSERT_EQ(verdict.status, Status::failed);
    feed(3840, 2160, 30, 4.0, 20.0);
    drain();
    EXPECT_EQ(store->fourKVerificationReport(), verdict);
    EXPECT_TRUE(Access::reports(*store).automaticVerified);
}

TEST_F(FourKVerificationTest, FormatResetShowsWaitingUnlessAManualReportIsShown) {
    feed(3840, 2160, 30, 1.0, 10.0);
    drain();
    ASSERT_EQ(store->fourKVerificationReport().status, Status::observing);
    Access::resetAutomaticReport(*store);
    EXPECT_EQ(store->fourKVerificationReport(), FourKVerificationReport{});

    store->startManualFourKVerification(5.0);
    const FourKVerificationReport manual = store->fourKVerificationReport();
    Access::resetAutomaticReport(*store);
    EXPECT_EQ(store->fourKVerificationReport(), manual);
}

}  // namespace
}  // namespace framewell
