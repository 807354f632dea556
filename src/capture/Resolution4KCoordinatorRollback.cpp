// Rollback to the last-known-good format, and the format arithmetic the
// coordinator decides with.
#include "capture/Resolution4KCoordinator.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace framewell {

namespace {
QString size(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}
}  // namespace

std::optional<std::pair<FourKCaptureFormat, double>> Resolution4KCoordinator::bestFourKFormat(
    const FourKCaptureDevice& device, double frameRate) {
    std::optional<std::pair<FourKCaptureFormat, double>> best;
    double bestScore = std::numeric_limits<double>::max();
    for (const FourKCaptureFormat& format : device.formats) {
        if (!format.isFourKClass()) {
            continue;
        }
        double top = 0.0;
        for (const auto& range : format.frameRateRanges) {
            top = std::max(top, range.maxFrameRate);
        }
        for (const auto& range : format.frameRateRanges) {
            if (range.minFrameRate > frameRate + 0.1 || range.maxFrameRate < frameRate - 0.1) {
                continue;
            }
            const double score = std::min(std::abs(range.maxFrameRate - frameRate),
                                          std::abs(range.minFrameRate - frameRate)) +
                                 10.0 * std::abs(top - frameRate);
            if (score < bestScore) {
                bestScore = score;
                const double rate =
                    std::abs(range.maxFrameRate - frameRate) <= 0.1 ? range.maxFrameRate : frameRate;
                best = std::make_pair(format, rate);
            }
        }
    }
    return best;
}

std::optional<double> Resolution4KCoordinator::usableFrameRate(const FourKCaptureFormat& format) {
    std::optional<double> best;
    for (const auto& range : format.frameRateRanges) {
        const double capped = std::min(range.maxFrameRate, 60.0);
        if (capped > 0.0 && range.minFrameRate <= capped + 0.1 && (!best || capped > *best)) {
            best = capped;
        }
    }
    return best;
}

std::vector<double> Resolution4KCoordinator::rollbackFrameRateCandidates(std::optional<double> lastKnownGoodFPS,
                                                                         const FourKCaptureFormat& format) {
    std::vector<double> kept;
    for (const std::optional<double>& candidate : {lastKnownGoodFPS, usableFrameRate(format)}) {
        if (!candidate || !std::isfinite(*candidate) || *candidate <= 0.0) {
            continue;
        }
        const bool duplicate =
            std::any_of(kept.begin(), kept.end(), [&](double k) { return std::abs(k - *candidate) <= 0.5; });
        if (!duplicate) {
            kept.push_back(*candidate);
        }
    }
    return kept;
}

void Resolution4KCoordinator::rollBack(const QString& reason) {
    if (!lastKnownGoodFormat_) {
        log("E", QStringLiteral("[4K] rollback FAILED; no last-known-good format"));
        publishState(UpgradeState::failed(QStringLiteral("rollback_failed:") + reason));
        return;
    }
    ++attemptGeneration_;
    verifyWorkItem_.cancel();
    rollbackReason_ = reason;
    rollbackCandidates_ = rollbackFrameRateCandidates(lastKnownGoodFPS_, *lastKnownGoodFormat_);
    rollbackIndex_ = 0;
    if (rollbackCandidates_.empty()) {
        const std::uint64_t generation = attemptGeneration_;
        QPointer<Resolution4KCoordinator> self(this);
        scheduler_.post([self, generation] {
            Resolution4KCoordinator* const coordinator = self.data();
            if (coordinator != nullptr && generation == coordinator->attemptGeneration_) {
                coordinator->finishRollback(false);
            }
        });
        return;
    }
    tryRollbackCandidate(0);
}

void Resolution4KCoordinator::tryRollbackCandidate(std::size_t index) {
    rollbackIndex_ = index;
    if (index >= rollbackCandidates_.size()) {
        finishRollback(false);
        return;
    }
    requestSwitch(*lastKnownGoodFormat_, rollbackCandidates_[index],
                  [index](Resolution4KCoordinator& self, std::uint64_t generation, bool ok) {
                      self.handleRollbackSwitchCompletion(generation, index, ok);
                  });
}

void Resolution4KCoordinator::handleRollbackSwitchCompletion(std::uint64_t generation, std::size_t index,
                                                             bool success) {
    if (generation != attemptGeneration_) {
        return;
    }
    if (!success) {
        tryRollbackCandidate(index + 1);
        return;
    }
    deadline_ = now() + rollbackDeliveryVerificationTimeout;
    schedule(verifyWorkItem_, verifyDelay, &Resolution4KCoordinator::pollRollbackVerification);
}

namespace {
QString rollbackPathLabel(std::size_t index, bool hadLastKnownGoodFPS) {
    return index == 0 && hadLastKnownGoodFPS ? QStringLiteral("last-known-good") : QStringLiteral("safe-<=60fps");
}
}  // namespace

void Resolution4KCoordinator::pollRollbackVerification(std::uint64_t /*generation*/) {
    const double candidate = rollbackCandidates_[rollbackIndex_];
    const double threshold = std::max(candidate >= 50.0 ? candidate - 8.0 : 0.7 * candidate, 20.0);
    const FourKVerificationReport report = hooks_.report ? hooks_.report() : FourKVerificationReport{};
    const bool passes = report.width == lastKnownGoodFormat_->width && report.height == lastKnownGoodFormat_->height &&
                        std::isfinite(report.measuredFPS) && report.measuredFPS >= threshold &&
                        report.frameCount >= 30 && report.observedDuration >= 1.25 && report.maxPTSGapMs <= 500;
    if (passes) {
        finishRollback(true);
        return;
    }
    if (now() < deadline_) {
        schedule(verifyWorkItem_, deliveryVerificationPollInterval, &Resolution4KCoordinator::pollRollbackVerification);
        return;
    }
    log("W", QStringLiteral("[4K] rollback ACT timeout path=") +
                 rollbackPathLabel(rollbackIndex_, lastKnownGoodFPS_.has_value()) + QStringLiteral(" evidence=") +
                 size(report.width, report.height) + QLatin1Char('@') + QString::number(report.measuredFPS, 'f', 1) +
                 QStringLiteral(" frames=") + QString::number(report.frameCount));
    tryRollbackCandidate(rollbackIndex_ + 1);
}

void Resolution4KCoordinator::finishRollback(bool verified) {
    verifyWorkItem_.cancel();
    publishTryingSixty(false);
    publishVerifiedFPS(0);
    if (verified) {
        const FourKVerificationReport report = hooks_.report ? hooks_.report() : FourKVerificationReport{};
        log("I", QStringLiteral("[4K] ACT rollback verified ") + size(report.width, report.height) +
                     QStringLiteral(" @ ") + QString::number(report.measuredFPS, 'f', 1) + QStringLiteral("fps target=") +
                     QString::number(rollbackCandidates_[rollbackIndex_], 'f', 2) + QStringLiteral(" (") +
                     rollbackPathLabel(rollbackIndex_, lastKnownGoodFPS_.has_value()) + QLatin1Char(')'));
        publishState(UpgradeState::rolledBack(rollbackReason_));
        return;
    }
    log("E", QStringLiteral("[4K] rollback FAILED ACT verification; physical reconnect required"));
    publishState(UpgradeState::failed(QStringLiteral("rollback_failed:") + rollbackReason_));
}

}  // namespace framewell
