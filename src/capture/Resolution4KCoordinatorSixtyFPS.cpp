// The 60 fps second stage: probe, measure, and on failure return to the
// verified 4K30 format before falling back to the last-known-good one.
#include "capture/Resolution4KCoordinator.h"

#include <cmath>

namespace framewell {

namespace {
QString size(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}
}  // namespace

void Resolution4KCoordinator::trySixtyFPS(const FourKCaptureDevice& device, Resolution4KEngineHooks hooks) {
    if (!enabled_ || state_.kind() != UpgradeState::Kind::upgraded || verifiedFPS_ > 51 || isTryingSixtyFPS_) {
        return;
    }
    auto thirty = bestFourKFormat(device, 30.0);
    auto sixty = bestFourKFormat(device, 60.0);
    if (!thirty || !sixty) {
        return;
    }
    ++attemptGeneration_;
    activeAttemptDeviceID_ = device.uniqueID;
    timedOutFormatCompletionGeneration_.reset();
    timedOutFormatRecoveryGeneration_.reset();
    device_ = device;
    hooks_ = std::move(hooks);
    fourKThirty_ = std::move(thirty);
    fourKSixty_ = std::move(sixty);
    publishState(UpgradeState::probing());
    publishSixtyFailure(std::nullopt);
    publishTryingSixty(true);
    schedule(sixtyFPSWorkItem_, sixtyFPSSettleDelay, &Resolution4KCoordinator::probeSixtyFPS);
}

void Resolution4KCoordinator::beginSixtyFPSStage() {
    // Automatic stage after a verified 4K30: same attempt, the 4K30 format
    // just measured is the restore point.
    publishTryingSixty(true);
    schedule(sixtyFPSWorkItem_, sixtyFPSSettleDelay, &Resolution4KCoordinator::probeSixtyFPS);
}

void Resolution4KCoordinator::probeSixtyFPS(std::uint64_t /*generation*/) {
    if (!fourKSixty_) {
        restoreVerifiedFourKThirty(QStringLiteral("apply_60_failed"));
        return;
    }
    const auto& [format, rate] = *fourKSixty_;
    log("I", QStringLiteral("[4K60] probing ") + size(format.width, format.height) + QStringLiteral(" @ ") +
                 QString::number(rate, 'f', 3) + QStringLiteral("fps"));
    schedule(formatSwitchTimeoutWorkItem_, sixtyFPSSwitchTimeout, &Resolution4KCoordinator::handleSixtyFPSSwitchTimeout);
    requestSwitch(format, rate, [](Resolution4KCoordinator& self, std::uint64_t generation, bool ok) {
        self.handleSixtyFPSSwitchCompletion(generation, ok);
    });
}

void Resolution4KCoordinator::handleSixtyFPSSwitchTimeout(std::uint64_t generation) {
    sixtyFPSTimedOutGeneration_ = generation;
    publishSixtyFailure(QStringLiteral("format_switch_timeout"));
    log("W", QStringLiteral("[4K60] format switch timeout → restore verified 4K30"));
    restoreVerifiedFourKThirty(QStringLiteral("format_switch_timeout"));
}

void Resolution4KCoordinator::handleSixtyFPSSwitchCompletion(std::uint64_t generation, bool success) {
    if (generation != attemptGeneration_) {
        return;
    }
    if (sixtyFPSTimedOutGeneration_ == generation) {
        log("W", QStringLiteral("[4K60] late format completion ignored; queued 4K30 restore owns recovery"));
        return;
    }
    formatSwitchTimeoutWorkItem_.cancel();
    if (!success) {
        restoreVerifiedFourKThirty(QStringLiteral("apply_60_failed"));
        return;
    }
    sixtyFPSWorkItem_.cancel();
    deadline_ = now() + deliveryVerificationTimeout;
    schedule(sixtyFPSWorkItem_, verifyDelay, &Resolution4KCoordinator::pollSixtyFPSVerification);
}

void Resolution4KCoordinator::pollSixtyFPSVerification(std::uint64_t /*generation*/) {
    const FourKVerificationReport report = hooks_.report ? hooks_.report() : FourKVerificationReport{};
    const bool passes = report.status == FourKVerificationReport::Status::verified && report.width >= fourKMinWidth &&
                        report.height >= fourKMinHeight && std::isfinite(report.measuredFPS) &&
                        report.measuredFPS >= 52.0 && report.frameCount >= 75 && report.observedDuration >= 2.5;
    if (passes) {
        publishTryingSixty(false);
        publishVerifiedFPS(60);
        publishState(UpgradeState::upgraded(report.width, report.height));
        log("I", QStringLiteral("[4K60] verified ✓ actual=") + QString::number(report.measuredFPS, 'f', 1) +
                     QStringLiteral("fps frames=") + QString::number(report.frameCount));
        return;
    }
    if (now() < deadline_) {
        schedule(sixtyFPSWorkItem_, deliveryVerificationPollInterval,
                 &Resolution4KCoordinator::pollSixtyFPSVerification);
        return;
    }
    const QString reason = (report.width < fourKMinWidth || report.height < fourKMinHeight)
                               ? QStringLiteral("lost_4k_resolution")
                               : QStringLiteral("delivery_below_52fps");
    log("W", QStringLiteral("[4K60] delivery verify timed out evidence=") + size(report.width, report.height) +
                 QStringLiteral(" fps=") + QString::number(report.measuredFPS, 'f', 1) + QStringLiteral(" frames=") +
                 QString::number(report.frameCount) + QStringLiteral(" → restore 4K30"));
    restoreVerifiedFourKThirty(reason);
}

void Resolution4KCoordinator::restoreVerifiedFourKThirty(const QString& reason) {
    publishSixtyFailure(reason);
    if (!fourKThirty_) {
        rollBack(QStringLiteral("4k30_restore_failed:") + reason);
        return;
    }
    requestSwitch(fourKThirty_->first, fourKThirty_->second,
                  [](Resolution4KCoordinator& self, std::uint64_t generation, bool ok) {
                      self.handleRestoreCompletion(generation, ok);
                  });
}

void Resolution4KCoordinator::handleRestoreCompletion(std::uint64_t generation, bool success) {
    if (generation != attemptGeneration_) {
        return;
    }
    if (!success) {
        rollBack(QStringLiteral("4k30_restore_failed:") + sixtyFPSFailureReason_.value_or(QString()));
        return;
    }
    sixtyFPSWorkItem_.cancel();
    deadline_ = now() + fourKThirtyRestoreVerificationTimeout;
    schedule(sixtyFPSWorkItem_, verifyDelay, &Resolution4KCoordinator::pollRestoreVerification);
}

void Resolution4KCoordinator::pollRestoreVerification(std::uint64_t /*generation*/) {
    const FourKVerificationReport report = hooks_.report ? hooks_.report() : FourKVerificationReport{};
    const QString reason = sixtyFPSFailureReason_.value_or(QString());
    if (passesFourKThirty(report)) {
        publishTryingSixty(false);
        publishVerifiedFPS(30);
        publishState(UpgradeState::upgraded(report.width, report.height));
        log("I", QStringLiteral("[4K60] safely restored verified 4K30 after ") + reason);
        return;
    }
    if (now() < deadline_) {
        schedule(sixtyFPSWorkItem_, deliveryVerificationPollInterval, &Resolution4KCoordinator::pollRestoreVerification);
        return;
    }
    rollBack(QStringLiteral("4k30_delivery_failed:") + reason);
}

}  // namespace framewell
