// The 4K upgrade driven end to end on a synthetic capture card: the card is
// found through CaptureDeviceManager, format switches are applied against the
// card's own format list, and the frames the card then delivers are measured
// by a real FourKFrameVerifier on virtual time.
#include "app/FileLogger.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/ChipFamily.h"
#include "capture/FourKFrameVerifier.h"
#include "capture/Resolution4KCoordinator.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace framewell {
namespace {

using namespace std::chrono_literals;
using State = Resolution4KCoordinator::UpgradeState;
using platform::SyntheticCaptureDevices;

// A plain card (no chip identification) and one whose USB ids name the
// Realtek SAV2503 family, which goes on to 60 fps by itself.
const QString plainCardID = QStringLiteral("ravik-4k-card");
const QString sav2503CardID = QStringLiteral("0x00140bda2c01");

// 4K at 30 and 60 fps, 1080p at 60 fps; running 1080p60.
platform::CaptureDeviceDescription fourKCard(const QString& uniqueID) {
    platform::CaptureDeviceDescription card;
    card.uniqueID = uniqueID;
    card.modelID = QStringLiteral("Ravik 4K Capture");
    card.name = QStringLiteral("Ravik 4K HDMI Capture");
    card.deviceType = platform::CaptureDeviceType::externalCamera;
    card.transportType = platform::captureTransportUSB;
    card.formats = {
        SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {60}),
        SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 3840, 2160, {30}),
        SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 3840, 2160, {60}),
    };
    card.activeFormatIndex = 0;
    card.activeMinFrameDuration = {1, 60};
    return card;
}

// The same card after a replug on a link too slow for 4K.
platform::CaptureDeviceDescription hdOnly(platform::CaptureDeviceDescription card) {
    card.formats.resize(1);
    card.activeFormatIndex = 0;
    return card;
}

// The coordinator's view of a discovered device; a format's id is its index.
FourKCaptureDevice fourKDevice(const platform::CaptureDeviceDescription& description) {
    FourKCaptureDevice device;
    device.uniqueID = description.uniqueID;
    for (std::size_t i = 0; i < description.formats.size(); ++i) {
        const auto& source = description.formats[i];
        FourKCaptureFormat format{QString::number(i), source.width, source.height, {}};
        for (const auto& range : source.frameRateRanges) {
            format.frameRateRanges.push_back({range.minFrameRate, range.maxFrameRate});
        }
        device.formats.push_back(std::move(format));
    }
    if (description.activeFormatIndex) {
        device.activeFormat = device.formats.at(std::size_t(*description.activeFormatIndex));
    }
    if (description.activeMinFrameDuration.isValid() && description.activeMinFrameDuration.numerator > 0) {
        device.activeMinFrameDuration = description.activeMinFrameDuration.seconds();
    }
    return device;
}

FourKChipFacts chipFacts(const CaptureDeviceInfo& info) {
    const ChipFamily family = detectCaptureChipFamily(info.usbInfo, info.id, info.device->modelID);
    return FourKChipFacts{rawValue(family), supports4KCapture(family), family == ChipFamily::realtekSav2503};
}

struct Applied {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double rate = 0;
    // Rates travel as frame durations and back, so they compare with a margin.
    friend bool operator==(const Applied& a, const Applied& b) {
        return a.width == b.width && a.height == b.height && std::abs(a.rate - b.rate) < 1e-6;
    }
};

void PrintTo(const Applied& applied, std::ostream* out) {
    *out << applied.width << "x" << applied.height << "@" << applied.rate;
}

// The capture engine's part, done against the synthetic card: a switch takes
// `switchTime`, fails when the card is gone or no longer lists the format at
// that rate, and otherwise makes the card run it. While a format runs, the
// card delivers frames of its size at `deliveredFPS(width, height, rate)`;
// they are fed to a rolling verifier up to the virtual now whenever the
// coordinator asks for a report.
class SyntheticCardEngine {
public:
    SyntheticCardEngine(SyntheticCaptureDevices& cards, QString uniqueID, platform::ManualScheduler& scheduler,
                        platform::VirtualClock& clock)
        : cards_(cards), uniqueID_(std::move(uniqueID)), scheduler_(scheduler), clock_(clock) {
        const auto card = find();
        const auto* active = card ? card->activeFormat() : nullptr;
        if (active) {
            startStreaming(Applied{active->width, active->height, 1.0 / card->activeMinFrameDuration.seconds()});
        }
    }

    platform::Duration switchTime = 2s;
    std::function<double(const Applied&)> deliveredFPS = [](const Applied& format) { return format.rate; };

    std::vector<Applied> requested;  // every switch asked for, in order
    std::optional<Applied> running;  // what the card runs now

    Resolution4KEngineHooks hooks() {
        Resolution4KEngineHooks hooks;
        hooks.switchFormat = [this](const FourKCaptureFormat& format, double rate, bool useFormatMaximumRate,
                                    Resolution4KEngineHooks::SwitchCompletion completion) {
            EXPECT_FALSE(useFormatMaximumRate);
            requested.push_back({format.width, format.height, rate});
            catchUp();
            stopStreaming();  // the session is reconfigured meanwhile
            scheduler_.postAfter(switchTime, [this, format, rate, completion = std::move(completion)] {
                completion(apply(format, rate));
            });
        };
        hooks.report = [this] {
            catchUp();
            return verifier_.report(false, false);
        };
        hooks.aggregate = [this] {
            catchUp();
            const FourKVerificationReport report = verifier_.report(false, false);
            return FourKAggregate{report.width, report.height, report.measuredFPS};
        };
        return hooks;
    }

    // Delivers every frame due up to now; a card that has gone stops.
    void catchUp() {
        if (!running) {
            return;
        }
        if (!find()) {
            stopStreaming();
            return;
        }
        const double now = seconds();
        const double fps = deliveredFPS(*running);
        while (fps > 0) {
            const double pts = streamStart_ + double(framesDelivered_) / fps;
            if (pts > now) {
                break;
            }
            verifier_.ingest(running->width, running->height, 1, 1, pts);
            ++framesDelivered_;
        }
    }

private:
    std::optional<platform::CaptureDeviceDescription> find() const {
        for (auto& card : cards_.devices()) {
            if (card.uniqueID == uniqueID_) {
                return card;
            }
        }
        return std::nullopt;
    }

    bool apply(const FourKCaptureFormat& format, double rate) {
        auto card = find();
        if (!card) {
            return false;
        }
        for (std::size_t i = 0; i < card->formats.size(); ++i) {
            const auto& offered = card->formats[i];
            if (offered.width != format.width || offered.height != format.height) {
                continue;
            }
            for (const auto& range : offered.frameRateRanges) {
                if (rate >= range.minFrameRate - 0.1 && rate <= range.maxFrameRate + 0.1) {
                    card->activeFormatIndex = int(i);
                    card->activeMinFrameDuration = {1000, std::llround(rate * 1000)};
                    cards_.addDevice(*card);
                    startStreaming(Applied{format.width, format.height, rate});
                    return true;
                }
            }
        }
        return false;
    }

    void startStreaming(Applied format) {
        running = format;
        verifier_.reset();
        streamStart_ = seconds();
        framesDelivered_ = 0;
    }
    void stopStreaming() {
        running.reset();
        verifier_.reset();
    }
    double seconds() const {
        return std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
    }

    SyntheticCaptureDevices& cards_;
    QString uniqueID_;
    platform::ManualScheduler& scheduler_;
    platform::VirtualClock& clock_;
    FourKFrameVerifier verifier_{true};
    double streamStart_ = 0;
    std::int64_t framesDelivered_ = 0;
};

std::string describe(const State& state) {
    return (state.statusTextKey() + QLatin1Char(' ') + state.reason()).toStdString();
}

const Applied hd60{1920, 1080, 60.0};
const Applied uhd30{3840, 2160, 30.0};
const Applied uhd60{3840, 2160, 60.0};

class FourKUpgradeEndToEnd : public ::testing::Test {
protected:
    FourKUpgradeEndToEnd() { coordinator.setEnabled(true); }

    // What the manager finds now for the card with `uniqueID`.
    CaptureDeviceInfo discover(const QString& uniqueID) {
        for (auto& info : manager.listVideoDevices()) {
            if (info.id == uniqueID) {
                return info;
            }
        }
        ADD_FAILURE() << "card not discovered";
        return {};
    }
    // Plugs in the card and returns what the manager discovered for it.
    CaptureDeviceInfo plugIn(const platform::CaptureDeviceDescription& card) {
        cards.addDevice(card);
        return discover(card.uniqueID);
    }

    void startOn(const CaptureDeviceInfo& info) {
        EXPECT_FALSE(info.isCamera());  // a capture card, so it is tried
        coordinator.start(fourKDevice(*info.device), !info.isCamera(), chipFacts(info), false, engine->hooks());
    }

    // Lets virtual time run for `duration`, in small steps.
    void runFor(platform::Duration duration) {
        for (platform::Duration elapsed{}; elapsed < duration; elapsed += 100ms) {
            scheduler.advance(100ms);
        }
    }

    QString logText() {
        logger.flush();
        QFile file(dir.file(QStringLiteral("log.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    test::TempDir dir;
    FileLogger logger{dir.file(QStringLiteral("log.txt")), clock};
    platform::UserDefaults defaults;
    SyntheticCaptureDevices cards;
    const platform::InMemoryAudioDevices noAudio{platform::AudioSourceList{}};
    CaptureDeviceManager manager{cards, noAudio, platform::UsbDevices(QStringLiteral("/nonexistent"))};
    Resolution4KCoordinator coordinator{defaults, logger, scheduler};
    std::unique_ptr<SyntheticCardEngine> engine;
};

TEST_F(FourKUpgradeEndToEnd, MeasuredDeliveryDecidesWhereTheCardEnds) {
    struct Case {
        const char* name;
        QString cardID;
        std::function<double(const Applied&)> delivers;
        bool userAsksForSixty;
        State expected;
        int verifiedFPS;
        std::optional<QString> sixtyFailure;
        std::vector<Applied> switches;
        Applied endsRunning;
        const char* logged;
    };
    const auto nominal = [](const Applied& format) { return format.rate; };
    const std::vector<Case> cases = {
        {"healthy 4K30 stops there on a plain card", plainCardID, nominal, false, State::upgraded(3840, 2160), 30,
         std::nullopt, {uhd30}, uhd30, "[4K] 30fps delivery verified ✓ 3840x2160 @ 30.0fps"},
        {"user asks for 60 on a healthy card", plainCardID, nominal, true, State::upgraded(3840, 2160), 60,
         std::nullopt, {uhd30, uhd60}, uhd60, "[4K60] verified ✓ actual=60.0fps"},
        {"SAV2503 too slow at 60 returns to the verified 4K30", sav2503CardID,
         [](const Applied& format) { return format.rate > 50 && format.width >= 3840 ? 40.0 : format.rate; }, false,
         State::upgraded(3840, 2160), 30, QStringLiteral("delivery_below_52fps"), {uhd30, uhd60, uhd30}, uhd30,
         "[4K60] safely restored verified 4K30 after delivery_below_52fps"},
        {"too few 4K frames rolls back to 1080p60", plainCardID,
         [](const Applied& format) { return format.width >= 3840 ? 12.0 : format.rate; }, false,
         State::rolledBack(QStringLiteral("no_healthy_4k_frames")), 0, std::nullopt, {uhd30, hd60}, hd60,
         "[4K] ACT rollback verified 1920x1080 @ 60.0fps target=60.00 (last-known-good)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        cards.removeDevice(plainCardID);
        cards.removeDevice(sav2503CardID);
        const CaptureDeviceInfo info = plugIn(fourKCard(c.cardID));
        engine = std::make_unique<SyntheticCardEngine>(cards, c.cardID, scheduler, clock);
        engine->deliveredFPS = c.delivers;

        startOn(info);
        EXPECT_EQ(coordinator.state(), State::probing());
        EXPECT_TRUE(coordinator.canTrySixtyFPS());
        runFor(60s);
        if (c.userAsksForSixty) {
            ASSERT_EQ(coordinator.state(), State::upgraded(3840, 2160));
            coordinator.trySixtyFPS(fourKDevice(*discover(c.cardID).device), engine->hooks());
            runFor(60s);
        }
        EXPECT_EQ(coordinator.state(), c.expected) << describe(coordinator.state());
        EXPECT_EQ(coordinator.verifiedFPS(), c.verifiedFPS);
        EXPECT_EQ(coordinator.sixtyFPSFailureReason(), c.sixtyFailure);
        EXPECT_FALSE(coordinator.isTryingSixtyFPS());
        EXPECT_EQ(engine->requested, c.switches);
        EXPECT_EQ(engine->running, c.endsRunning);
        EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logged))) << c.logged;
        // The card itself now runs what the engine applied.
        EXPECT_EQ(discover(c.cardID).activeDimensions, QSize(c.endsRunning.width, c.endsRunning.height));
    }
}

TEST_F(FourKUpgradeEndToEnd, CardThatChangesUnderTheAttempt) {
    struct Case {
        const char* name;
        platform::Duration after;  // from the start of the attempt; the 4K switch completes at 2 s
        std::function<void(SyntheticCaptureDevices&)> change;
        State expected;
        std::vector<Applied> switches;
        std::optional<Applied> endsRunning;
    };
    const std::vector<Case> cases = {
        {"unplugged during the switch", 1s, [](SyntheticCaptureDevices& c) { c.removeDevice(plainCardID); },
         State::failed(QStringLiteral("rollback_failed:apply_failed")), {uhd30, hd60}, std::nullopt},
        {"unplugged while its 4K frames are measured", 4s,
         [](SyntheticCaptureDevices& c) { c.removeDevice(plainCardID); },
         State::failed(QStringLiteral("rollback_failed:no_healthy_4k_frames")), {uhd30, hd60}, std::nullopt},
        {"replugged on a link without 4K during the switch", 1s,
         [](SyntheticCaptureDevices& c) { c.addDevice(hdOnly(fourKCard(plainCardID))); },
         State::rolledBack(QStringLiteral("apply_failed")), {uhd30, hd60}, hd60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        cards.removeDevice(plainCardID);
        const CaptureDeviceInfo info = plugIn(fourKCard(plainCardID));
        engine = std::make_unique<SyntheticCardEngine>(cards, plainCardID, scheduler, clock);

        startOn(info);
        runFor(c.after);
        engine->catchUp();  // frames up to the change were delivered
        c.change(cards);
        runFor(60s);

        EXPECT_EQ(coordinator.state(), c.expected) << describe(coordinator.state());
        EXPECT_EQ(coordinator.verifiedFPS(), 0);
        EXPECT_EQ(engine->requested, c.switches);
        EXPECT_EQ(engine->running, c.endsRunning);
        EXPECT_EQ(scheduler.pendingCount(), 0u);  // nothing of the attempt is left waiting
    }

    // Plugged back in with 4K, a fresh attempt on the same coordinator succeeds.
    coordinator.reset();
    cards.removeDevice(plainCardID);
    const CaptureDeviceInfo info = plugIn(fourKCard(plainCardID));
    engine = std::make_unique<SyntheticCardEngine>(cards, plainCardID, scheduler, clock);
    startOn(info);
    runFor(60s);
    EXPECT_EQ(coordinator.state(), State::upgraded(3840, 2160));
    EXPECT_EQ(coordinator.verifiedFPS(), 30);
}

TEST_F(FourKUpgradeEndToEnd, SwitchThatHangsTimesOutAndALateCompletionRecovers) {
    const CaptureDeviceInfo info = plugIn(fourKCard(plainCardID));
    engine = std::make_unique<SyntheticCardEngine>(cards, plainCardID, scheduler, clock);
    engine->switchTime = 20s;  // longer than the 8 s time-out

    startOn(info);
    runFor(9s);
    EXPECT_EQ(coordinator.state(), State::failed(QStringLiteral("format_switch_timeout")));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[4K] format switch exceeded 8s; UI remains responsive, physical reconnect may be required")));

    // The card finally takes 4K at 20 s; the late success is rolled back to
    // the 1080p the card ran before, and that is measured.
    engine->switchTime = 1s;
    runFor(60s);
    EXPECT_EQ(coordinator.state(), State::rolledBack(QStringLiteral("late_format_completion")));
    EXPECT_EQ(engine->requested, (std::vector<Applied>{uhd30, hd60}));
    EXPECT_EQ(engine->running, hd60);
}

}  // namespace
}  // namespace framewell
