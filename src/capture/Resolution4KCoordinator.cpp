#include "capture/Resolution4KCoordinator.h"

#include "app/FileLogger.h"
#include "platform/UserDefaults.h"

#include <QPointer>

#include <cmath>

namespace framewell {

namespace {
const QString category = QStringLiteral("Capture");

QString size(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}
}  // namespace

QString Resolution4KCoordinator::UpgradeState::statusTextKey() const {
    switch (kind_) {
    case Kind::idle:
        return QStringLiteral("res4k.status.idle");
    case Kind::probing:
        return QStringLiteral("res4k.status.probing");
    case Kind::upgraded:
        return QStringLiteral("res4k.status.upgraded");
    case Kind::rolledBack:
        return QStringLiteral("res4k.status.rolledback");
    case Kind::failed:
        return QStringLiteral("res4k.status.failed_needunplug");
    case Kind::unsupported:
        return QStringLiteral("res4k.status.unsupported");
    }
    return QStringLiteral("res4k.status.idle");
}

Resolution4KCoordinator::Resolution4KCoordinator(platform::UserDefaults& defaults, FileLogger& logger,
                                                 platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), defaults_(defaults), logger_(logger), scheduler_(scheduler) {
    enabled_ = defaults_.boolValue(QString::fromLatin1(enabledKey)).value_or(false);
}

Resolution4KCoordinator::~Resolution4KCoordinator() = default;

void Resolution4KCoordinator::log(const char* level, const QString& message) {
    logger_.log(QString::fromLatin1(level), category, message);
}

void Resolution4KCoordinator::publishState(UpgradeState state) {
    state_ = std::move(state);
    emit changed();
}
void Resolution4KCoordinator::publishVerifiedFPS(int fps) {
    verifiedFPS_ = fps;
    emit changed();
}
void Resolution4KCoordinator::publishTryingSixty(bool trying) {
    isTryingSixtyFPS_ = trying;
    emit changed();
}
void Resolution4KCoordinator::publishSixtyFailure(std::optional<QString> reason) {
    sixtyFPSFailureReason_ = std::move(reason);
    emit changed();
}
void Resolution4KCoordinator::publishCanTrySixty(bool can) {
    canTrySixtyFPS_ = can;
    emit changed();
}

void Resolution4KCoordinator::setEnabled(bool enabled) {
    const bool old = enabled_;
    enabled_ = enabled;
    emit changed();
    if (suppressEnabledSideEffects) {
        return;
    }
    defaults_.set(QString::fromLatin1(enabledKey), enabled);
    if (enabled && !old) {
        if (onEnabledByUser) {
            onEnabledByUser();
        }
    } else if (!enabled) {
        if (old && onDisabledByUser) {
            onDisabledByUser();
        }
        reset();
    }
}

void Resolution4KCoordinator::setEnabledSilently(bool enabled) {
    enabled_ = enabled;
    emit changed();
    if (!enabled) {
        reset();
    }
}

void Resolution4KCoordinator::schedule(platform::DeferredWork& slot, platform::Duration delay, Step step) {
    const std::uint64_t generation = attemptGeneration_;
    QPointer<Resolution4KCoordinator> self(this);
    slot.schedule(scheduler_, delay, [self, step, generation] {
        Resolution4KCoordinator* const coordinator = self.data();
        if (coordinator != nullptr && generation == coordinator->attemptGeneration_) {
            (coordinator->*step)(generation);
        }
    });
}

void Resolution4KCoordinator::requestSwitch(
    const FourKCaptureFormat& format, double rate,
    std::function<void(Resolution4KCoordinator&, std::uint64_t, bool)> onCompletion) {
    const std::uint64_t generation = attemptGeneration_;
    QPointer<Resolution4KCoordinator> self(this);
    platform::Scheduler* scheduler = &scheduler_;
    auto complete = [self, scheduler, generation, onCompletion = std::move(onCompletion)](bool success) {
        scheduler->post([self, generation, onCompletion, success] {
            if (Resolution4KCoordinator* const coordinator = self.data()) {
                onCompletion(*coordinator, generation, success);
            }
        });
    };
    if (!hooks_.switchFormat) {
        complete(false);  // no engine: every switch fails
        return;
    }
    hooks_.switchFormat(format, rate, false, std::move(complete));
}

void Resolution4KCoordinator::start(const FourKCaptureDevice& device, bool isExternalCaptureCard,
                                    const FourKChipFacts& chip, bool explicitRequest,
                                    Resolution4KEngineHooks hooks) {
    if (!enabled_) {
        publishState(UpgradeState::idle());
        return;
    }
    if (!isExternalCaptureCard || state_.kind() == UpgradeState::Kind::probing) {
        return;
    }
    const FourKCaptureFormat& active = device.activeFormat;
    if (active.width >= fourKMinWidth && active.height >= fourKMinHeight) {
        // Already at 4K, but nothing has measured its delivery yet: the
        // verified rate stays 0 so no view claims verified delivery.
        publishVerifiedFPS(0);
        publishState(UpgradeState::upgraded(active.width, active.height));
        return;
    }
    const auto thirty = bestFourKFormat(device, 30.0);
    if (!thirty) {
        publishState(UpgradeState::unsupported());
        publishCanTrySixty(false);
        log("I", QStringLiteral("[4K] current Mac/firmware/USB link enumerates no >=3840x2160@30 capture descriptor → stay ") +
                     size(active.width, active.height));
        return;
    }
    if (chip.supports4KCapture != std::optional<bool>(true)) {
        const QString profile = chip.supports4KCapture.has_value() ? QStringLiteral("false") : QStringLiteral("nil");
        log("I", QStringLiteral("[4K] descriptor-first ") +
                     (explicitRequest ? QStringLiteral("explicit switch") : QStringLiteral("enabled device preference")) +
                     QStringLiteral(": chip=") + chip.familyRawValue + QStringLiteral(" profile=") + profile +
                     QStringLiteral(" but 4K30 descriptor is present"));
    }
    lastKnownGoodFormat_ = active;
    lastKnownGoodFPS_.reset();
    if (device.activeMinFrameDuration && std::isfinite(*device.activeMinFrameDuration) &&
        *device.activeMinFrameDuration > 0.0) {
        lastKnownGoodFPS_ = 1.0 / *device.activeMinFrameDuration;
    }
    ++attemptGeneration_;
    activeAttemptDeviceID_ = device.uniqueID;
    timedOutFormatCompletionGeneration_.reset();
    timedOutFormatRecoveryGeneration_.reset();
    device_ = device;
    chip_ = chip;
    hooks_ = std::move(hooks);
    fourKThirty_ = thirty;
    fourKSixty_ = bestFourKFormat(device, 60.0);

    publishState(UpgradeState::probing());
    publishVerifiedFPS(0);
    publishTryingSixty(false);
    publishSixtyFailure(std::nullopt);
    publishCanTrySixty(fourKSixty_.has_value());

    const FourKCaptureFormat& target = thirty->first;
    log("I", QStringLiteral("[4K] probing ") + size(active.width, active.height) + QStringLiteral(" → ") +
                 size(target.width, target.height) + QStringLiteral(" @ ") + QString::number(thirty->second, 'f', 2) +
                 QStringLiteral("fps"));

    armedSwitchTimeout_ = chip.isRealtekSav2503 ? sav2503FormatSwitchTimeout : formatSwitchTimeout;
    schedule(formatSwitchTimeoutWorkItem_, armedSwitchTimeout_, &Resolution4KCoordinator::handleFormatSwitchTimeout);
    const QString deviceID = device.uniqueID;
    requestSwitch(target, thirty->second, [deviceID](Resolution4KCoordinator& self, std::uint64_t generation, bool ok) {
        self.handleFormatSwitchCompletion(generation, deviceID, ok);
    });
}

void Resolution4KCoordinator::handleFormatSwitchTimeout(std::uint64_t generation) {
    attemptGeneration_ = generation + 1;
    timedOutFormatCompletionGeneration_ = generation;
    timedOutFormatRecoveryGeneration_ = generation + 1;
    publishState(UpgradeState::failed(QStringLiteral("format_switch_timeout")));
    log("E", QStringLiteral("[4K] format switch exceeded ") +
                 QString::number(std::chrono::duration_cast<std::chrono::seconds>(armedSwitchTimeout_).count()) +
                 QStringLiteral("s; UI remains responsive, physical reconnect may be required"));
}

void Resolution4KCoordinator::handleFormatSwitchCompletion(std::uint64_t generation, const QString& deviceID,
                                                           bool success) {
    if (generation == attemptGeneration_) {
        formatSwitchTimeoutWorkItem_.cancel();
        if (success) {
            beginDeliveryVerification();
        } else {
            log("I", QStringLiteral("[4K] applyFormat(4K) failed → rollback"));
            rollBack(QStringLiteral("apply_failed"));
        }
        return;
    }
    // Stale: only a success arriving after this attempt's own time-out, with
    // nothing newer since and on the same device, still needs recovery.
    const bool lateAfterTimeout = success && state_ == UpgradeState::failed(QStringLiteral("format_switch_timeout")) &&
                                  timedOutFormatCompletionGeneration_ == generation &&
                                  timedOutFormatRecoveryGeneration_ == attemptGeneration_ &&
                                  activeAttemptDeviceID_.has_value() && *activeAttemptDeviceID_ == deviceID;
    if (!lateAfterTimeout) {
        return;
    }
    timedOutFormatCompletionGeneration_.reset();
    timedOutFormatRecoveryGeneration_.reset();
    log("W", QStringLiteral("[4K] late format completion after timeout → scheduling 1080p recovery"));
    rollBack(QStringLiteral("late_format_completion"));
}

bool Resolution4KCoordinator::passesFourKThirty(const FourKVerificationReport& report) const {
    return report.status == FourKVerificationReport::Status::verified && report.width >= fourKMinWidth &&
           report.height >= fourKMinHeight && std::isfinite(report.measuredFPS) &&
           report.measuredFPS >= minFourKThirtyDeliveryFPS && report.frameCount >= 75 &&
           report.observedDuration >= 2.5;
}

void Resolution4KCoordinator::beginDeliveryVerification() {
    verifyWorkItem_.cancel();
    deadline_ = now() + deliveryVerificationTimeout;
    schedule(verifyWorkItem_, verifyDelay, &Resolution4KCoordinator::pollDeliveryVerification);
}

void Resolution4KCoordinator::pollDeliveryVerification(std::uint64_t /*generation*/) {
    const FourKVerificationReport report = hooks_.report ? hooks_.report() : FourKVerificationReport{};
    if (passesFourKThirty(report)) {
        log("I", QStringLiteral("[4K] 30fps delivery verified ✓ ") + size(report.width, report.height) +
                     QStringLiteral(" @ ") + QString::number(report.measuredFPS, 'f', 1) +
                     QStringLiteral("fps frames=") + QString::number(report.frameCount) +
                     QStringLiteral(" duration=") + QString::number(report.observedDuration, 'f', 2) +
                     QStringLiteral("s"));
        if (chip_.isRealtekSav2503 && fourKSixty_) {
            beginSixtyFPSStage();
            return;
        }
        publishTryingSixty(false);
        publishVerifiedFPS(static_cast<int>(std::lround(report.measuredFPS)));
        publishState(UpgradeState::upgraded(report.width, report.height));
        return;
    }
    if (now() < deadline_) {
        schedule(verifyWorkItem_, deliveryVerificationPollInterval, &Resolution4KCoordinator::pollDeliveryVerification);
        return;
    }
    const FourKAggregate aggregate = hooks_.aggregate ? hooks_.aggregate() : FourKAggregate{};
    log("I", QStringLiteral("[4K] verify FAILED after ") +
                 QString::number(std::chrono::duration_cast<std::chrono::seconds>(deliveryVerificationTimeout).count()) +
                 QStringLiteral("s evidence=") + size(report.width, report.height) + QStringLiteral(" fps=") +
                 QString::number(report.measuredFPS, 'f', 1) + QStringLiteral(" frames=") +
                 QString::number(report.frameCount) + QStringLiteral(" duration=") +
                 QString::number(report.observedDuration, 'f', 2) + QStringLiteral("s aggregate=") +
                 size(aggregate.width, aggregate.height) + QLatin1Char('@') +
                 QString::number(aggregate.measuredFPS, 'f', 1) + QStringLiteral(" → rollback 1080p"));
    rollBack(QStringLiteral("no_healthy_4k_frames"));
}

void Resolution4KCoordinator::reset() {
    verifyWorkItem_.cancel();
    formatSwitchTimeoutWorkItem_.cancel();
    sixtyFPSWorkItem_.cancel();
    sixtyFPSTimedOutGeneration_.reset();
    activeAttemptDeviceID_.reset();
    timedOutFormatCompletionGeneration_.reset();
    timedOutFormatRecoveryGeneration_.reset();
    ++attemptGeneration_;
    lastKnownGoodFormat_.reset();
    lastKnownGoodFPS_.reset();
    fourKThirty_.reset();
    fourKSixty_.reset();
    rollbackCandidates_.clear();
    publishVerifiedFPS(0);
    publishTryingSixty(false);
    publishSixtyFailure(std::nullopt);
    publishCanTrySixty(false);
    publishState(UpgradeState::idle());
}

}  // namespace framewell
