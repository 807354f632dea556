#include "capture/engine/EngineFormatRepair.h"

#include "app/FileLogger.h"
#include "platform/ObjCExceptionCatcher.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace framewell {

namespace {

// Error codes of the repairs in the "RavikFramewell" domain.
constexpr int postStartRepairNotEnabledCode = 24;
constexpr int noStartupDurationCode = 25;
constexpr int driverKeptOtherFormatCode = 26;
constexpr int lifecycleTransitionCode = 27;

// The chooser's own tolerance around a range's limits.
constexpr double durationMatchTolerance = 0.1;
// A connection rate further than this from the wanted rate has drifted.
constexpr double connectionDriftTolerance = 0.5;
// A driver's frame duration is the one asked for when it lies within this
// fraction of it; an NTSC-timed driver's 1001/1000 stretch does not.
constexpr double driverDurationTolerance = 1e-4;
// The time scale of a computed (not listed) frame duration.
constexpr std::int64_t computedDurationTimescale = 1'000'000'000;

const QString captureCategory = QStringLiteral("Capture");

// The rate a connection duration stands for, when it is a usable duration.
std::optional<double> rateOf(platform::CaptureFrameDuration duration) {
    if (!duration.isValid() || duration.seconds() <= 0) {
        return std::nullopt;
    }
    return 1.0 / duration.seconds();
}

QString formatText(const platform::CaptureFormatDescription& format, double rate) {
    return QStringLiteral("%1x%2@%3").arg(format.width).arg(format.height).arg(rate, 0, 'f', 2);
}

}  // namespace

EngineFormatRepair::EngineFormatRepair(Host host) : host_(std::move(host)) {}

std::optional<platform::CaptureFrameDuration> EngineFormatRepair::frameDurationForRate(
    const std::vector<platform::CaptureFrameRateRange>& ranges, double rate) {
    const platform::CaptureFrameRateRange* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& range : ranges) {
        if (range.minFrameRate > rate + durationMatchTolerance || range.maxFrameRate < rate - durationMatchTolerance) {
            continue;
        }
        const double distance = std::min(std::abs(rate - range.minFrameRate), std::abs(rate - range.maxFrameRate));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &range;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    const bool isFixed = std::abs(best->maxFrameRate - best->minFrameRate) <= durationMatchTolerance;
    if (isFixed || std::abs(rate - best->maxFrameRate) <= durationMatchTolerance) {
        return best->minFrameDuration;
    }
    if (std::abs(rate - best->minFrameRate) <= durationMatchTolerance) {
        return best->maxFrameDuration;
    }
    const double clamped = std::min(std::max(rate, best->minFrameRate), best->maxFrameRate);
    return platform::CaptureFrameDuration{
        std::llround(double(computedDurationTimescale) / clamped), computedDurationTimescale};
}

bool EngineFormatRepair::connectionRatesDeviate(const std::vector<std::optional<double>>& rates, double rate) {
    for (const auto& present : rates) {
        if (present && std::isfinite(*present) && *present > 0 &&
            std::abs(*present - rate) > connectionDriftTolerance) {
            return true;
        }
    }
    return false;
}

std::expected<void, CaptureEngineError> EngineFormatRepair::pinConnections(platform::CaptureFrameDuration duration) {
    const std::vector<platform::CaptureConnection*> connections = host_.videoConnections();
    if (connections.empty()) {
        return {};
    }
    if (const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn([&] {
            for (auto* connection : connections) {
                if (connection->isVideoMinFrameDurationSupported()) {
                    connection->setVideoMinFrameDuration(duration);
                }
                if (connection->isVideoMaxFrameDurationSupported()) {
                    connection->setVideoMaxFrameDuration(duration);
                }
            }
        })) {
        return std::unexpected(CaptureEngineError::fromException(*caught));
    }
    return {};
}

std::expected<void, CaptureEngineError> EngineFormatRepair::repairAfterStart(
    const platform::CaptureFormatDescription& format, const std::shared_ptr<platform::CaptureDevice>& device,
    double rate, Verdict verdict) {
    if (host_.isStopping()) {
        return std::unexpected(
            CaptureEngineError::engine(lifecycleTransitionCode, QStringLiteral("Capture session is stopping")));
    }
    std::lock_guard graphLock(*host_.graphLock);
    if (!host_.pinsOutputTiming()) {
        return std::unexpected(CaptureEngineError::engine(
            postStartRepairNotEnabledCode,
            QStringLiteral("Device-level post-start format repair is not enabled for this capture card")));
    }
    const auto duration = frameDurationForRate(format.frameRateRanges, rate);
    if (!duration) {
        return std::unexpected(CaptureEngineError::engine(
            noStartupDurationCode, QStringLiteral("The safe startup format does not expose the requested frame rate")));
    }
    if (!device) {
        return {};
    }
    if (auto locked = device->lockForConfiguration(); !locked) {
        return std::unexpected(CaptureEngineError::fromDevice(locked.error()));
    }
    const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn([&] {
        device->setActiveFormat(format);
        device->setActiveVideoMinFrameDuration(*duration);
        device->setActiveVideoMaxFrameDuration(*duration);
    });
    device->unlockForConfiguration();
    if (caught) {
        return std::unexpected(CaptureEngineError::fromException(*caught));
    }
    if (auto pinned = pinConnections(*duration); !pinned) {
        return pinned;
    }

    // A running stream takes the change when it restarts, on its own
    // thread; only then is what the device reads back the driver's answer.
    // Whoever comes second of this call and the device's "applied" decides
    // where the verdict is made: here, or on the main queue afterwards.
    enum Phase { waiting, appliedInline, answerLater };
    const auto phase = std::make_shared<std::atomic<int>>(waiting);
    device->whenConfigurationApplied([phase, scheduler = host_.mainScheduler, owner = std::weak_ptr(self_), format,
                                      duration = *duration, rate, verdict,
                                      weakDevice = std::weak_ptr<platform::CaptureDevice>(device)] {
        int expected = waiting;
        if (phase->compare_exchange_strong(expected, appliedInline)) {
            return;
        }
        scheduler->post([owner, weakDevice, format, duration, rate, verdict] {
            const auto alive = owner.lock();
            const auto repaired = weakDevice.lock();
            if (!alive || !repaired) {
                return;
            }
            const auto result = (*alive)->verifyLater(format, duration, *repaired, rate);
            if (verdict) {
                verdict(result);
            }
        });
    });
    int expected = waiting;
    if (phase->compare_exchange_strong(expected, answerLater)) {
        host_.logger->log(QStringLiteral("I"), captureCategory,
                          QStringLiteral("[MS2130 Stability] post-start format ") + formatText(format, rate) +
                              QStringLiteral(" requested; waiting for the driver's answer"));
        return {};
    }
    auto result = verify(format, *duration, *device, rate);
    if (verdict) {
        verdict(result);
    }
    return result;
}

std::unexpected<CaptureEngineError> EngineFormatRepair::notVerified(CaptureEngineError refusal) const {
    host_.logger->log(QStringLiteral("W"), captureCategory,
                      QStringLiteral("[MS2130 Stability] post-start format not verified: ") + refusal.localizedDescription);
    return std::unexpected(std::move(refusal));
}

std::expected<void, CaptureEngineError> EngineFormatRepair::verifyLater(
    const platform::CaptureFormatDescription& format, platform::CaptureFrameDuration duration,
    const platform::CaptureDevice& device, double rate) {
    if (host_.isStopping() || !host_.isRunning()) {
        return notVerified(CaptureEngineError::engine(
            driverKeptOtherFormatCode, QStringLiteral("The capture stream ended before the driver answered")));
    }
    return verify(format, duration, device, rate);
}

std::expected<void, CaptureEngineError> EngineFormatRepair::verify(const platform::CaptureFormatDescription& format,
                                                                   platform::CaptureFrameDuration duration,
                                                                   const platform::CaptureDevice& device, double rate) {
    const auto active = device.activeFormat();
    std::optional<CaptureEngineError> refusal;
    if (!active || active->width != format.width || active->height != format.height || active->fourCC != format.fourCC) {
        // The driver already has the new request; report what it kept and
        // leave the device as it is.
        refusal = CaptureEngineError::engine(
            driverKeptOtherFormatCode, QStringLiteral("Driver rejected exact post-start format: expected %1x%2, got %3x%4")
                                           .arg(format.width)
                                           .arg(format.height)
                                           .arg(active ? active->width : 0)
                                           .arg(active ? active->height : 0));
    } else if (const auto running = rateOf(device.activeVideoMinFrameDuration());
               running && std::abs(1.0 / *running - duration.seconds()) > driverDurationTolerance * duration.seconds()) {
        refusal = CaptureEngineError::engine(driverKeptOtherFormatCode,
                                             QStringLiteral("Driver runs another post-start frame rate: expected %1, got %2")
                                                 .arg(rate, 0, 'f', 2)
                                                 .arg(*running, 0, 'f', 3));
    }
    if (refusal) {
        return notVerified(std::move(*refusal));
    }
    host_.formatApplied();
    host_.logger->log(QStringLiteral("I"), captureCategory,
                      QStringLiteral("[MS2130 Stability] verified device-level post-start format ") +
                          formatText(format, rate));
    return {};
}

std::expected<bool, CaptureEngineError> EngineFormatRepair::repairOutputFrameRate(
    double rate, const std::shared_ptr<platform::CaptureDevice>& device) {
    if (host_.isStopping()) {
        return false;
    }
    std::lock_guard graphLock(*host_.graphLock);
    const auto active = device ? device->activeFormat() : std::nullopt;
    if (!active) {
        return false;
    }
    const auto duration = frameDurationForRate(active->frameRateRanges, rate);
    if (!duration) {
        return false;
    }
    std::vector<std::optional<double>> connectionRates;
    for (const auto* connection : host_.videoConnections()) {
        connectionRates.push_back(rateOf(connection->videoMinFrameDuration()));
        connectionRates.push_back(rateOf(connection->videoMaxFrameDuration()));
    }
    if (!connectionRatesDeviate(connectionRates, rate)) {
        return false;
    }
    if (auto pinned = pinConnections(*duration); !pinned) {
        return std::unexpected(pinned.error());
    }
    return true;
}

}  // namespace framewell
