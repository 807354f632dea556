#include "capture/Resolution4KCoordinator.h"

#include "app/FileLogger.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>

namespace framewell {
namespace {

using namespace std::chrono_literals;
using State = Resolution4KCoordinator::UpgradeState;
using Status = FourKVerificationReport::Status;

FourKCaptureFormat format(const char* id, std::int32_t w, std::int32_t h, std::vector<FourKFrameRateRange> ranges) {
    return FourKCaptureFormat{QString::fromLatin1(id), w, h, std::move(ranges)};
}

const FourKCaptureFormat hd = format("hd", 1920, 1080, {{1.0, 60.0}});
const FourKCaptureFormat uhd30 = format("uhd30", 3840, 2160, {{1.0, 30.0}});
const FourKCaptureFormat uhd60 = format("uhd60", 3840, 2160, {{1.0, 60.0}});

FourKCaptureDevice card(std::vector<FourKCaptureFormat> formats, FourKCaptureFormat active = hd,
                        std::optional<double> activeRate = 60.0) {
    FourKCaptureDevice device;
    device.uniqueID = QStringLiteral("card-1");
    device.activeFormat = std::move(active);
    if (activeRate) {
        device.activeMinFrameDuration = 1.0 / *activeRate;
    }
    device.formats = std::move(formats);
    return device;
}

FourKVerificationReport measured(std::int32_t w, std::int32_t h, double fps, std::int64_t frames = 100,
                                 double duration = 3.0, Status status = Status::verified) {
    FourKVerificationReport report;
    report.status = status;
    report.width = w;
    report.height = h;
    report.measuredFPS = fps;
    report.frameCount = frames;
    report.observedDuration = duration;
    return report;
}

// The capture engine as the coordinator sees it: switches wait until the
// test answers them; the report is whatever the test sets.
struct FakeEngine {
    struct Switch {
        FourKCaptureFormat format;
        double rate;
        Resolution4KEngineHooks::SwitchCompletion completion;
    };
    std::deque<Switch> switches;
    std::vector<std::pair<QString, double>> requested;
    FourKVerificationReport report;

    Resolution4KEngineHooks hooks() {
        Resolution4KEngineHooks h;
        h.switchFormat = [this](const FourKCaptureFormat& f, double rate, bool useMax,
                                Resolution4KEngineHooks::SwitchCompletion done) {
            EXPECT_FALSE(useMax);
            requested.emplace_back(f.id, rate);
            switches.push_back(Switch{f, rate, std::move(done)});
        };
        h.report = [this] { return report; };
        h.aggregate = [] { return FourKAggregate{3840, 2160, 12.0}; };
        return h;
    }
    // Answers the oldest pending switch (as the lifecycle queue would).
    void complete(bool success) {
        ASSERT_FALSE(switches.empty());
        auto next = std::move(switches.front());
        switches.pop_front();
        next.completion(success);
    }
};

class CoordinatorTest : public ::testing::Test {
public:
    CoordinatorTest() {
        defaults.set(QStringLiteral("fourKExperimentEnabled"), true);
        coordinator = std::make_unique<Resolution4KCoordinator>(defaults, logger, scheduler);
    }

    void start(const FourKCaptureDevice& device, FourKChipFacts chip = {}) {
        coordinator->start(device, true, chip, false, engine.hooks());
        scheduler.runPending();
    }
    void advance(platform::Duration by) { scheduler.advance(by); }
    void complete(bool success) {
        engine.complete(success);
        scheduler.runPending();
    }
    QString logText() {
        logger.flush();
        QFile file(dir.file(QStringLiteral("log.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Drives a plain card to a verified 4K30.
    void reachVerifiedFourKThirty(const FourKCaptureDevice& device) {
        start(device);
        complete(true);
        engine.report = measured(3840, 2160, 29.97);
        advance(1s);
        ASSERT_EQ(coordinator->state(), State::upgraded(3840, 2160));
        ASSERT_EQ(coordinator->verifiedFPS(), 30);
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    test::TempDir dir;
    FileLogger logger{dir.file(QStringLiteral("log.txt")), clock};
    platform::UserDefaults defaults;
    FakeEngine engine;
    std::unique_ptr<Resolution4KCoordinator> coordinator;
};

TEST_F(CoordinatorTest, StartPreconditionsTable) {
    struct Case {
        const char* name;
        bool enabled;
        bool external;
        FourKCaptureDevice device;
        State expected;
        std::size_t switches;
        bool canTrySixty;
    };
    const std::vector<Case> cases = {
        {"disabled", false, true, card({hd, uhd30}), State::idle(), 0, false},
        {"notCaptureCard", true, false, card({hd, uhd30}), State::idle(), 0, false},
        {"no4K30", true, true, card({hd}), State::unsupported(), 0, false},
        {"onlySixtyAtFourK", true, true, card({hd, format("u", 3840, 2160, {{50.0, 60.0}})}), State::unsupported(), 0,
         false},
        {"alreadyAt4K", true, true, card({uhd30}, uhd30, 30.0), State::upgraded(3840, 2160), 0, false},
        {"chip4K30", true, true, card({hd, uhd30}), State::probing(), 1, false},
        {"chip4K60", true, true, card({hd, uhd30, uhd60}), State::probing(), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = FakeEngine{};
        coordinator->setEnabledSilently(c.enabled);
        coordinator->reset();
        coordinator->start(c.device, c.external, FourKChipFacts{}, false, engine.hooks());
        EXPECT_EQ(coordinator->state(), c.expected);
        EXPECT_EQ(engine.switches.size(), c.switches);
        EXPECT_EQ(coordinator->canTrySixtyFPS(), c.canTrySixty);
        EXPECT_EQ(coordinator->verifiedFPS(), 0);
    }
    EXPECT_TRUE(logText().contains(QStringLiteral(
        "[4K] current Mac/firmware/USB link enumerates no >=3840x2160@30 capture descriptor → stay 1920x1080")));
}

TEST_F(CoordinatorTest, DeviceAlreadyAtFourKIsNotReportedAsMeasured) {
    reachVerifiedFourKThirty(card({hd, uhd30}));
    // The engine re-configures and the card now comes up at 4K: nothing has
    // measured it in this configuration.
    coordinator->start(card({uhd30}, uhd30, 30.0), true, {}, false, engine.hooks());
    EXPECT_EQ(coordinator->state(), State::upgraded(3840, 2160));
    EXPECT_EQ(coordinator->verifiedFPS(), 0);
}

TEST_F(CoordinatorTest, StartWhileProbingDoesNotStartASecondSwitch) {
    start(card({hd, uhd30}));
    const auto generation = coordinator->attemptGeneration();
    start(card({hd, uhd30}));
    EXPECT_EQ(engine.requested.size(), 1u);
    EXPECT_EQ(coordinator->attemptGeneration(), generation);
}

TEST_F(CoordinatorTest, MeasuredRateBecomesVerifiedFPS) {
    for (const auto& [fps, expected] : {std::pair{29.97, 30}, std::pair{27.4, 27}}) {
        coordinator->reset();
        engine = FakeEngine{};
        start(card({hd, uhd30}));
        ASSERT_EQ(engine.requested.at(0), std::make_pair(QStringLiteral("uhd30"), 30.0));
        complete(true);
        engine.report = measured(3840, 2160, fps);
        advance(999ms);
        EXPECT_EQ(coordinator->state(), State::probing());
        advance(1ms);
        EXPECT_EQ(coordinator->state(), State::upgraded(3840, 2160));
        EXPECT_EQ(coordinator->verifiedFPS(), expected);
    }
}

TEST_F(CoordinatorTest, SwitchTimeoutDependsOnChipFamily) {
    for (const auto& [sav, limit] : {std::pair{false, 8s}, std::pair{true, 15s}}) {
        SCOPED_TRACE(sav);
        coordinator->reset();
        engine = FakeEngine{};
        FourKChipFacts chip;
        chip.isRealtekSav2503 = sav;
        start(card({hd, uhd30}), chip);
        advance(limit - 1ms);
        EXPECT_EQ(coordinator->state(), State::probing());
        advance(1ms);
        EXPECT_EQ(coordinator->state(), State::failed(QStringLiteral("format_switch_timeout")));
        EXPECT_TRUE(logText().contains(QStringLiteral("[4K] format switch exceeded ") +
                                       QString::number(std::chrono::seconds(limit).count()) + QStringLiteral("s;")));
    }
}

TEST_F(CoordinatorTest, LateSuccessAfterTimeoutRollsBackToLastKnownGood) {
    start(card({hd, uhd30}));
    advance(20s);
    ASSERT_EQ(coordinator->state(), State::failed(QStringLiteral("format_switch_timeout")));
    complete(true);
    // The rollback switches back to the remembered 1080p format at its rate;
    // the state shows the time-out until the rollback ends.
    ASSERT_EQ(engine.requested.back(), std::make_pair(QStringLiteral("hd"), 60.0));
    EXPECT_EQ(coordinator->state(), State::failed(QStringLiteral("format_switch_timeout")));
    complete(true);
    engine.report = measured(1920, 1080, 59.9, 120, 2.0);
    advance(1s);
    EXPECT_EQ(coordinator->state(), State::rolledBack(QStringLiteral("late_format_completion")));
    EXPECT_TRUE(logText().contains(QStringLiteral("[4K] ACT rollback verified 1920x1080 @ 59.9fps target=60.00 (last-known-good)")));
}

TEST_F(CoordinatorTest, OtherLateCompletionsAreIgnored) {
    struct Case {
        const char* name;
        std::function<void(CoordinatorTest&)> between;
        bool success;
    };
    const std::vector<Case> cases = {
        {"failureAfterTimeout", [](CoordinatorTest&) {}, false},
        {"successAfterReset", [](CoordinatorTest& t) { t.coordinator->reset(); }, true},
        {"successAfterNewStart",
         [](CoordinatorTest& t) {
             t.coordinator->start(card({hd, uhd30}), true, {}, false, t.engine.hooks());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator->reset();
        engine = FakeEngine{};
        start(card({hd, uhd30}));
        advance(8s);
        c.between(*this);
        const State before = coordinator->state();
        const auto requests = engine.requested.size();
        complete(c.success);  // the first, timed-out switch answers now
        advance(30s);
        EXPECT_EQ(engine.requested.size(), requests);
        if (std::string(c.name) != "successAfterNewStart") {
            EXPECT_EQ(coordinator->state(), before);
        }
    }
}

TEST_F(CoordinatorTest, UnhealthyDeliveryRollsBackAtTheDeadline) {
    struct Case {
        const char* name;
        FourKVerificationReport report;
    };
    for (const Case& c : {Case{"slow", measured(3840, 2160, 26.9)}, Case{"fewFrames", measured(3840, 2160, 30, 74)},
                          Case{"short", measured(3840, 2160, 30, 100, 2.49)},
                          Case{"notVerified", measured(3840, 2160, 30, 100, 3.0, Status::observing)}}) {
        SCOPED_TRACE(c.name);
        coordinator->reset();
        engine = FakeEngine{};
        start(card({hd, uhd30}));
        complete(true);
        engine.report = c.report;
        advance(12s);
        EXPECT_EQ(engine.requested.size(), 1u);
        advance(750ms);
        ASSERT_EQ(engine.requested.size(), 2u);
        EXPECT_EQ(engine.requested.back().first, QStringLiteral("hd"));
        EXPECT_EQ(coordinator->state(), State::probing());  // no state of its own while rolling back
        complete(true);
        engine.report = measured(1920, 1080, 60.0, 100, 2.0);
        advance(1s);
        EXPECT_EQ(coordinator->state(), State::rolledBack(QStringLiteral("no_healthy_4k_frames")));
        EXPECT_EQ(coordinator->verifiedFPS(), 0);
    }
}

TEST_F(CoordinatorTest, ApplyFailureRollsBackAndBothCandidatesFailingEndsFailed) {
    start(card({hd, uhd30}, hd, 30.0));  // ran at 30: candidates 30 then 60
    complete(false);
    ASSERT_EQ(engine.requested.back(), std::make_pair(QStringLiteral("hd"), 30.0));
    complete(true);
    engine.report = measured(1280, 720, 30.0);  // wrong size never passes
    advance(9s);
    ASSERT_EQ(engine.requested.back(), std::make_pair(QStringLiteral("hd"), 60.0));
    EXPECT_TRUE(logText().contains(QStringLiteral("[4K] rollback ACT timeout path=last-known-good evidence=1280x720@30.0")));
    complete(false);
    EXPECT_EQ(coordinator->state(), State::failed(QStringLiteral("rollback_failed:apply_failed")));
}

TEST(Resolution4KCoordinatorFormats, RollbackCandidatesTable) {
    EXPECT_EQ(Resolution4KCoordinator::rollbackFrameRateCandidates(60.0, format("f", 1920, 1080, {{1, 59.94}})),
              std::vector<double>{60.0});
    EXPECT_EQ(Resolution4KCoordinator::rollbackFrameRateCandidates(30.0, hd), (std::vector<double>{30.0, 60.0}));
    EXPECT_EQ(Resolution4KCoordinator::rollbackFrameRateCandidates(std::nullopt, format("f", 1, 1, {{1, 120}})),
              std::vector<double>{60.0});
    EXPECT_TRUE(Resolution4KCoordinator::rollbackFrameRateCandidates(std::nullopt, format("f", 1, 1, {})).empty());
}

TEST(Resolution4KCoordinatorFormats, BestFourKFormatPrefersTheClosestTop) {
    const auto device = card({hd, uhd30, uhd60, format("fixed", 3840, 2160, {{29.97, 29.97}})});
    const auto thirty = Resolution4KCoordinator::bestFourKFormat(device, 30.0);
    ASSERT_TRUE(thirty);
    EXPECT_EQ(thirty->first.id, QStringLiteral("uhd30"));
    EXPECT_EQ(thirty->second, 30.0);
    const auto sixty = Resolution4KCoordinator::bestFourKFormat(device, 60.0);
    ASSERT_TRUE(sixty);
    EXPECT_EQ(sixty->first.id, QStringLiteral("uhd60"));
    const auto fixed = Resolution4KCoordinator::bestFourKFormat(card({format("fixed", 3840, 2160, {{29.97, 29.97}})}), 30.0);
    ASSERT_TRUE(fixed);
    EXPECT_DOUBLE_EQ(fixed->second, 29.97);
}

TEST_F(CoordinatorTest, RollbackThresholdFollowsTheCandidateRate) {
    struct Case {
        double lastRate;
        double fps;
        bool passes;
    };
    for (const Case& c : {Case{60, 52, true}, Case{60, 51.9, false}, Case{30, 21, true}, Case{30, 20.9, false},
                          Case{25, 20, true}, Case{25, 19.9, false}}) {
        SCOPED_TRACE(c.fps);
        coordinator->reset();
        engine = FakeEngine{};
        start(card({format("hd", 1920, 1080, {{1, c.lastRate}}), uhd30}, format("hd", 1920, 1080, {{1, c.lastRate}}),
                   c.lastRate));
        complete(false);
        complete(true);
        engine.report = measured(1920, 1080, c.fps, 40, 1.25);
        advance(1s);
        EXPECT_EQ(coordinator->state() == State::rolledBack(QStringLiteral("apply_failed")), c.passes);
    }
}

TEST_F(CoordinatorTest, SixtyFPSFailureRestoresVerifiedFourKThirty) {
    struct Case {
        const char* name;
        FourKVerificationReport sixty;
        const char* reason;
    };
    for (const Case& c : {Case{"lostSize", measured(1920, 1080, 60), "lost_4k_resolution"},
                          Case{"slow", measured(3840, 2160, 50), "delivery_below_52fps"}}) {
        SCOPED_TRACE(c.name);
        coordinator->reset();
        engine = FakeEngine{};
        const auto device = card({hd, uhd30, uhd60});
        reachVerifiedFourKThirty(device);
        coordinator->trySixtyFPS(device, engine.hooks());
        EXPECT_EQ(coordinator->state(), State::probing());
        EXPECT_TRUE(coordinator->isTryingSixtyFPS());
        advance(2s);
        ASSERT_EQ(engine.requested.back(), std::make_pair(QStringLiteral("uhd60"), 60.0));
        complete(true);
        engine.report = c.sixty;
        advance(13s);
        ASSERT_EQ(engine.requested.back(), std::make_pair(QStringLiteral("uhd30"), 30.0));
        EXPECT_EQ(coordinator->sixtyFPSFailureReason(), QString::fromLatin1(c.reason));
        complete(true);
        engine.report = measured(3840, 2160, 30.0);
        advance(1s);
        EXPECT_EQ(coordinator->state(), State::upgraded(3840, 2160));
        EXPECT_EQ(coordinator->verifiedFPS(), 30);
        EXPECT_FALSE(coordinator->isTryingSixtyFPS());
        EXPECT_EQ(coordinator->sixtyFPSFailureReason(), QString::fromLatin1(c.reason));
    }
}

TEST_F(CoordinatorTest, SixtyFPSSuccessAndFailedRestoreRollsBackToLastKnownGood) {
    const auto device = card({hd, uhd30, uhd60});
    reachVerifiedFourKThirty(device);
    coordinator->trySixtyFPS(device, engine.hooks());
    advance(2s);
    complete(false);  // 60 fps switch refused
    ASSERT_EQ(engine.requested.back().first, QStringLiteral("uhd30"));
    complete(false);  // and the 4K30 restore fails too
    ASSERT_EQ(engine.requested.back().first, QStringLiteral("hd"));
    complete(true);
    engine.report = measured(1920, 1080, 60.0);
    advance(1s);
    EXPECT_EQ(coordinator->state(), State::rolledBack(QStringLiteral("4k30_restore_failed:apply_60_failed")));

    // A fresh attempt that reaches 60 fps.
    coordinator->reset();
    reachVerifiedFourKThirty(device);
    coordinator->trySixtyFPS(device, engine.hooks());
    advance(2s);
    complete(true);
    engine.report = measured(3840, 2160, 59.94);
    advance(1s);
    EXPECT_EQ(coordinator->state(), State::upgraded(3840, 2160));
    EXPECT_EQ(coordinator->verifiedFPS(), 60);
}

TEST_F(CoordinatorTest, SixtyFPSTimeoutRestoresAndIgnoresTheLateCompletion) {
    const auto device = card({hd, uhd30, uhd60});
    reachVerifiedFourKThirty(device);
    coordinator->trySixtyFPS(device, engine.hooks());
    advance(2s);
    advance(15s);
    ASSERT_EQ(engine.switches.size(), 2u);  // the hung 60 fps switch and the restore
    EXPECT_EQ(coordinator->sixtyFPSFailureReason(), QStringLiteral("format_switch_timeout"));
    complete(true);  // the hung switch finally answers
    EXPECT_TRUE(logText().contains(QStringLiteral("[4K60] late format completion ignored")));
    complete(true);  // the restore
    engine.report = measured(3840, 2160, 30.0);
    advance(1s);
    EXPECT_EQ(coordinator->state(), State::upgraded(3840, 2160));
    EXPECT_EQ(coordinator->verifiedFPS(), 30);
}

TEST_F(CoordinatorTest, TrySixtyFPSGuardsTable) {
    const auto device = card({hd, uhd30, uhd60});
    reachVerifiedFourKThirty(device);
    const auto generation = coordinator->attemptGeneration();
    coordinator->trySixtyFPS(card({hd, uhd30}), engine.hooks());  // no 60 fps format
    EXPECT_EQ(coordinator->attemptGeneration(), generation);
    coordinator->trySixtyFPS(device, engine.hooks());
    EXPECT_EQ(coordinator->attemptGeneration(), generation + 1);
    coordinator->trySixtyFPS(device, engine.hooks());  // already running
    EXPECT_EQ(coordinator->attemptGeneration(), generation + 1);
}

TEST_F(CoordinatorTest, Sav2503GoesStraightIntoTheSixtyFPSStage) {
    FourKChipFacts chip;
    chip.isRealtekSav2503 = true;
    chip.familyRawValue = QStringLiteral("realtekSav2503");
    start(card({hd, uhd30, uhd60}), chip);
    complete(true);
    engine.report = measured(3840, 2160, 30.0);
    advance(1s);
    EXPECT_EQ(coordinator->state(), State::probing());
    EXPECT_TRUE(coordinator->isTryingSixtyFPS());
    advance(2s);
    EXPECT_EQ(engine.requested.back().first, QStringLiteral("uhd60"));
}

TEST_F(CoordinatorTest, EnabledIsStoredAndReported) {
    int on = 0;
    int off = 0;
    coordinator->onEnabledByUser = [&] { ++on; };
    coordinator->onDisabledByUser = [&] {
        ++off;
        EXPECT_NE(coordinator->state(), State::idle());  // restore runs before the reset
    };
    start(card({hd, uhd30}));
    coordinator->setEnabled(false);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(coordinator->state(), State::idle());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("fourKExperimentEnabled")), false);
    complete(true);  // the abandoned attempt answers late
    advance(30s);
    EXPECT_EQ(coordinator->state(), State::idle());
    EXPECT_EQ(engine.requested.size(), 1u);

    coordinator->setEnabled(true);
    coordinator->setEnabled(true);
    EXPECT_EQ(on, 1);
    coordinator->suppressEnabledSideEffects = true;
    coordinator->setEnabled(false);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("fourKExperimentEnabled")), true);
}

TEST_F(CoordinatorTest, EveryAssignmentIsAnnounced) {
    int announcements = 0;
    QObject::connect(coordinator.get(), &Resolution4KCoordinator::changed, [&] { ++announcements; });
    coordinator->setEnabledSilently(true);
    EXPECT_GE(announcements, 1);
    const int before = announcements;
    coordinator->start(card({hd}), true, {}, false, engine.hooks());
    coordinator->start(card({hd}), true, {}, false, engine.hooks());
    EXPECT_GE(announcements, before + 2);  // equal values announced again
}

}  // namespace
}  // namespace framewell
