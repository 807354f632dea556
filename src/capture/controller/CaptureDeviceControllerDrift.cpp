// Frame-rate drift repair after a connected start, and the sustained check.
//
// A card may run at another rate than the selected one: the driver refuses
// the rate, falls back to slower timing, or (MS2130) keeps the right format
// while the outputs run on a stale cadence. The drift check runs once after
// a start; the sustained check keeps watching MS2130/MS2131 cards at 50 fps
// and above.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/PreviewSessionStore.h"

#include <climits>
#include <cmath>

namespace framewell {

namespace {

constexpr double sustainedCheckIntervalSeconds = 5.0;
constexpr double sustainedRepairSpacingSeconds = 30.0;
constexpr int sustainedLowMargin = 5;
constexpr int baselineWidth = 1920;
constexpr int baselineHeight = 1080;

// Nearest integer, halves away from zero.
int roundedRate(double rate) {
    if (!std::isfinite(rate)) {
        return 0;
    }
    const long rounded = std::lround(rate);
    return rounded > INT_MAX ? INT_MAX : static_cast<int>(rounded);
}

}  // namespace

void CaptureDeviceController::checkFrameRateDrift(const std::shared_ptr<const CaptureDeviceInfo>& device,
                                                  ChipFamily chipFamily, std::function<void()> continuation) {
    if (!hasActiveCaptureLease() || !device) {
        return;
    }
    const auto continueChain = [this, &continuation, &device, chipFamily] {
        if (continuation) {
            continuation();
        }
        scheduleSustainedFrameRateCheck(device->id, chipFamily, selectedFPSCandidate_);
    };

    const std::optional<CaptureDeviceInfo> selected = selectedDevice();
    const std::shared_ptr<platform::CaptureDevice> live = selected ? captureDevice(*selected) : nullptr;
    const std::optional<double> configured = live ? configuredFrameRate(*live) : std::nullopt;
    if (!selected || store_.isRecordingActive() || !configured) {
        continueChain();
        return;
    }
    const double exact = *configured;
    const int actual = roundedRate(exact);
    const int target = selectedFPSCandidate_;

    QString driftSuffix;
    if (isExactDevice(*device) && target > 49) {
        if (!std::isfinite(exact) || !(exact > 0) || std::abs(exact - target) > 0.5) {
            driftSuffix = QStringLiteral(" — locking exact MS2130 output timing");
        } else {
            // The device format is right; only the outputs may still run on
            // the cadence they had before the start.
            const auto repaired = store_.repairOutputFrameRate(target, live);
            if (!repaired) {
                appendLog(QStringLiteral("[MS2130 Stability] output-only cadence repair failed: ") +
                          repaired.error().localizedDescription);
            } else if (*repaired) {
                appendLog(QStringLiteral(
                    "[MS2130 Stability] repaired stale output connection cadence without UVC format rewrite"));
            } else {
                appendLog(
                    QStringLiteral("[MS2130 Stability] post-start FPS and output cadence already exact — skipped live "
                                   "timing rewrite"));
            }
        }
    } else if (actual >= 1 && actual != target) {
        driftSuffix = QStringLiteral(" — reapplying");
    }

    if (!driftSuffix.isEmpty()) {
        appendLog(QStringLiteral("FPS drift: actual ") + QString::number(actual) + QStringLiteral(" FPS, expected ") +
                  QString::number(target) + QStringLiteral(" FPS") + driftSuffix);
        // A refusal is judged by the rate the device runs afterwards.
        (void)store_.changeFrameRate(target, live);
        const std::optional<double> reread = configuredFrameRate(*live);
        const int reapplied = reread ? roundedRate(*reread) : actual;
        appendLog(QStringLiteral("After reapply: ") + QString::number(reapplied) + QStringLiteral(" FPS"));
        if (reapplied != target) {
            // The selection follows the device; the window's own change
            // reaction must not take it for a user's format change.
            isApplyingResolution_ = true;
            selectedFPSCandidate_ = reapplied;
            emit changed();
            isApplyingResolution_ = false;
            appendLog(QStringLiteral("Device rejected ") + QString::number(target) +
                      QStringLiteral(" FPS, synced UI to actual ") + QString::number(reapplied) +
                      QStringLiteral(" FPS"));
            if (const std::optional<QString> suggestion = selected->frameRateSuggestion(target, l10n_)) {
                showToast(text(QStringLiteral("fps.drift_with_suggestion"), {reapplied, *suggestion}));
                appendLog(QStringLiteral("Smart suggestion: ") + *suggestion);
            } else {
                showToast(text(QStringLiteral("fps.drift_synced"), {target, reapplied}));
            }
        }
    }
    continueChain();
}

void CaptureDeviceController::scheduleSustainedFrameRateCheck(const QString& videoDeviceID, ChipFamily chipFamily,
                                                              int target) {
    if (!hasActiveCaptureLease() || !isMS2130OrMS2131(chipFamily) || target <= 49) {
        return;
    }
    fpsDriftWorkItem_.cancel();
    fpsDriftWorkItem_ = after(sustainedCheckIntervalSeconds, [this, videoDeviceID, target, chipFamily] {
        runSustainedFrameRateCheck(videoDeviceID, target, chipFamily);
    });
}

void CaptureDeviceController::runSustainedFrameRateCheck(const QString& videoDeviceID, int target,
                                                         ChipFamily chipFamily) {
    if (!hasActiveCaptureLease() || selectedDeviceID_ != videoDeviceID || selectedFPSCandidate_ != target ||
        !store_.isRunning()) {
        return;
    }
    const std::optional<CaptureDeviceInfo> selected = selectedDevice();
    if (!selected) {
        return;
    }
    routeLockedHDMIAudio(*selected, target, chipFamily);

    using Kind = Resolution4KCoordinator::UpgradeState::Kind;
    const Resolution4KCoordinator& fourK = store_.resolution4K();
    const std::shared_ptr<platform::CaptureDevice> live = captureDevice(*selected);
    const std::optional<platform::CaptureFormatDescription> active = live ? live->activeFormat() : std::nullopt;
    const bool aboveBaseline = active && (active->width > baselineWidth || active->height > baselineHeight);
    const Kind fourKState = fourK.state().kind();
    if (isRecordingBusy() || fourK.isTryingSixtyFPS() || fourKState == Kind::upgraded || fourKState == Kind::probing ||
        aboveBaseline) {
        // The rate is expected to differ (or must not be touched) right now.
        sustainedFPSLowWindowCount_ = 0;
        scheduleSustainedFrameRateCheck(videoDeviceID, chipFamily, target);
        return;
    }

    const std::optional<double> configured = live ? configuredFrameRate(*live) : std::nullopt;
    const int current = configured ? roundedRate(*configured) : 0;
    if (current >= 1 && current < target - sustainedLowMargin) {
        ++sustainedFPSLowWindowCount_;
    } else {
        sustainedFPSLowWindowCount_ = 0;
    }

    const double now = secondsNow();
    if (sustainedFPSLowWindowCount_ > 1 && now - lastSustainedFPSRepairTime_ >= sustainedRepairSpacingSeconds) {
        lastSustainedFPSRepairTime_ = now;
        sustainedFPSLowWindowCount_ = 0;
        appendLog(QStringLiteral("[FPS Stability] configured duration drift configured=") + QString::number(current) +
                  QStringLiteral(" measured=") + QString::number(store_.measuredFPS(), 'f', 1) +
                  QStringLiteral(" target=") + QString::number(target) + QStringLiteral(" chip=") +
                  rawValue(chipFamily) + QStringLiteral(" — reapplying device duration"));
        const auto applied = store_.changeFrameRate(target, live);
        if (!applied) {
            appendLog(QStringLiteral("[FPS Stability] repair failed: ") + applied.error().localizedDescription);
        } else {
            const std::optional<double> reread = live ? configuredFrameRate(*live) : std::nullopt;
            appendLog(QStringLiteral("[FPS Stability] repair committed configured=") +
                      QString::number(reread ? roundedRate(*reread) : 0));
        }
    }
    scheduleSustainedFrameRateCheck(videoDeviceID, chipFamily, target);
}

}  // namespace framewell
