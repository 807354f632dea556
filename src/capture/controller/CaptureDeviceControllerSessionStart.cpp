// The session start's two continuations and the start-up chain.
//
// A failed start is rebuilt once; a start that completes for a device the
// user has left is dropped. The MS2130 chip may come up in another format
// than the one it was configured with: the start is checked and repaired in
// place, and when that fails the card gets one hard reconnect before the
// connection is given up as unhealthy.

#include "app/FileLogger.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/capture/CaptureFourCC.h"

#include <QPointer>

#include <cmath>
#include <cstdint>

namespace framewell {

namespace {

constexpr std::int32_t baselineWidth = 1920;
constexpr std::int32_t baselineHeight = 1080;
// A rate within this of the selected one counts as the selected rate
// (59.94 Hz sources run a "60" selection).
constexpr double exactRateTolerance = 0.5;
constexpr double postStartReconnectDelaySeconds = 0.25;
constexpr double startupChainDelaySeconds = 1.5;

}  // namespace

void CaptureDeviceController::handleSlowSessionStart(const QString& requestedID) {
    if (selectedDeviceID_ != requestedID) {
        return;
    }
    // The start goes on; the window only tells the user what usually helps.
    showToast(text(QStringLiteral("hdmi.signal_not_locked.hint")));
    appendLog(QStringLiteral(
        "[Connect] session start exceeded 5s; UI kept responsive, waiting for USB replug/recovery"));
}

void CaptureDeviceController::handleSessionStartCompletion(bool success, const StartContext& context) {
    if (!hasActiveCaptureLease() || !context.device) {
        return;
    }
    const CaptureDeviceInfo& device = *context.device;
    const std::optional<QString> currentID = currentVideoInputID();
    const QString requestedUID = device.uniqueID();

    const auto stale = [this, &device, &requestedUID] {
        if (pendingDirectorPrimaryDeviceID_ == requestedUID) {
            pendingDirectorPrimaryDeviceID_.reset();
        }
        appendLog(QStringLiteral("[Connect] session start failed or became stale for ") + device.name);
    };

    if (!success) {
        const bool rebuilds = !store_.isRecording() && !store_.isRecordingActive() && !context.isStartRetry &&
                              selectedDeviceID_ == requestedUID && currentID == requestedUID;
        if (!rebuilds) {
            stale();
            return;
        }
        appendLog(QStringLiteral("[Connect] session start failed for the selected source; rebuilding the same graph once"));
        ConnectOptions options;
        options.isStartRetry = true;
        options.ignoresReplayCacheBlock = context.ignoresReplayCacheBlock;
        const QPointer<CaptureDeviceController> self(this);
        store_.resetSession([self, device = context.device, options] {
            if (CaptureDeviceController* window = self.data()) {
                window->rebuildSessionStartOnce(device, options);
            }
        });
        return;
    }

    if (selectedDeviceID_ != device.id || currentID != requestedUID) {
        stale();
        return;
    }
    if (pendingDirectorPrimaryDeviceID_ == requestedUID) {
        pendingDirectorPrimaryDeviceID_.reset();
    }
    const double sessionStart = store_.sessionStartTime();

    if (!checkMS2130PostStartFormat(context)) {
        return;
    }

    // The connection is healthy: report it and start the chain that
    // follows every start.
    store_.startGameSession();
    store_.setDeviceDisconnected(false);
    hooks_.commitSingleWorkspaceMediaRestore();
    if (stringSetting(recordingModeKey, QStringLiteral("fullRecording")) == QLatin1String("silentReplay") &&
        store_.settings().isReplayEnabled && !store_.isReplayBuffering()) {
        store_.startReplayBuffer();
    }

    fpsDriftWorkItem_.cancel();
    fpsDriftWorkItem_ = after(startupChainDelaySeconds, [this, device = context.device, chipFamily = context.chipFamily,
                                                         startupFormat = context.startupFormat,
                                                         deferredFourK = context.deferredFourK, sessionStart] {
        checkFrameRateDrift(device, chipFamily, [this, device, chipFamily, startupFormat, deferredFourK, sessionStart] {
            attachDeferredUSBAudio(
                [this, deferredFourK, sessionStart] { suppressDeferredAutomaticFourK(deferredFourK, sessionStart); },
                device, chipFamily, startupFormat, sessionStart, deferredFourK);
        });
    });

    const bool isCamera = device.isCamera();
    const QString typeLabel =
        text(isCamera ? QStringLiteral("sidebar.camera_type") : QStringLiteral("sidebar.capture_card_type"));
    isMirrorEnabled_ = isCamera;
    showToast(text(QStringLiteral("status.connected"), {device.name, typeLabel}));
    appendLog(QStringLiteral("Connected device: ") + device.name + QStringLiteral(" [type: ") + typeLabel +
              QStringLiteral(", mirror: ") + (isCamera ? QStringLiteral("true") : QStringLiteral("false")) +
              QLatin1Char(']'));
    emit changed();
}

void CaptureDeviceController::rebuildSessionStartOnce(const std::shared_ptr<const CaptureDeviceInfo>& device,
                                                      ConnectOptions options) {
    if (!hasActiveCaptureLease() || !device || selectedDeviceID_ != device->id) {
        return;
    }
    options.force = true;
    options.transitionID.reset();
    options.switchApproved = false;
    options.isStartRetry = true;
    connectToSelectedDevice(device->id, options);
}

void CaptureDeviceController::requestPostStartFormatReconnect(const std::shared_ptr<const CaptureDeviceInfo>& device) {
    if (!hasActiveCaptureLease() || !device) {
        return;
    }
    requestHardReconnect(device->id, QStringLiteral("ms2130-post-start-format-restore"));
}

void CaptureDeviceController::suppressDeferredAutomaticFourK(bool deferredFourK, double sessionStart) {
    const std::optional<double>& deferred = store_.automaticFourKStartupDeferredSessionStart();
    if (!deferredFourK || store_.sessionStartTime() != sessionStart || !deferred || *deferred != sessionStart) {
        return;
    }
    // The session's automatic 4K start-up counts as used: it never runs on
    // a baseline that was not proven.
    store_.clearAutomaticFourKStartupDeferral();
    store_.markAutomaticFourKStartupAttempted(sessionStart);
    logger_.log(QStringLiteral("W"), QStringLiteral("Capture"),
                QStringLiteral("[4K] automatic startup suppressed — deferred 1080p60 baseline was not restored"));
}

bool CaptureDeviceController::checkMS2130PostStartFormat(const StartContext& context) {
    const CaptureDeviceInfo& device = *context.device;
    const std::optional<platform::CaptureFormatDescription>& target = context.startupFormat;
    if (!isExactDevice(device) || !target || target->width != baselineWidth ||
        target->height != baselineHeight) {
        return true;
    }
    const std::shared_ptr<platform::CaptureDevice> live = captureDevice(device);
    const std::optional<platform::CaptureFormatDescription> active =
        live ? live->activeFormat() : std::optional<platform::CaptureFormatDescription>{};
    const platform::CaptureFrameDuration duration =
        live ? live->activeVideoMinFrameDuration() : platform::CaptureFrameDuration{};
    const std::shared_ptr<platform::CaptureSession> session = store_.session();
    const std::uint32_t activeSubtype = active ? platform::CaptureFourCC::mediaSubtypeCode(active->fourCC) : 0;
    appendLog(QStringLiteral("[MS2130 Stability] post-start preset=") + (session ? session->sessionPreset() : QString()) +
              QStringLiteral(" target=") + QString::number(baselineWidth) + QLatin1Char('x') +
              QString::number(baselineHeight) + QStringLiteral(" active=") + QString::number(active ? active->width : 0) +
              QLatin1Char('x') + QString::number(active ? active->height : 0) + QStringLiteral(" subtype=") +
              QString::number(activeSubtype) + QStringLiteral(" duration=") + QString::number(duration.seconds()));

    const std::optional<double> rate = live ? configuredFrameRate(*live) : std::nullopt;
    const bool isExact = rate && std::isfinite(*rate) && *rate > 0 && active && active->width == baselineWidth &&
                         active->height == baselineHeight &&
                         activeSubtype == platform::CaptureFourCC::mediaSubtypeCode(target->fourCC) &&
                         std::abs(*rate - selectedFPSCandidate_) <= exactRateTolerance;
    if (isExact) {
        appendLog(QStringLiteral("[MS2130 Stability] post-start format already exact — skipped graph rebuild"));
        return true;
    }

    // A device the engine no longer lists gives no driver answer to wait for.
    if (!live) {
        return true;
    }
    const int selectedRate = selectedFPSCandidate_;
    const double sessionStart = store_.sessionStartTime();
    const auto verdict = requestPostStartRepair(
        *target, live, selectedRate,
        [this, device = context.device, rate = selectedRate,
         sessionStart](const std::expected<void, CaptureEngineError>& later) {
            // The answer may come after the user left the card or the session
            // ended; then there is nothing left to restore or reconnect.
            if (!hasActiveCaptureLease() || selectedDeviceID_ != device->id ||
                store_.sessionStartTime() != sessionStart || !store_.isRunning()) {
                return;
            }
            concludePostStartRepair(device, rate, later);
        });
    // Until the driver answers, the start goes on; a later refusal stops it.
    return !verdict || concludePostStartRepair(context.device, selectedRate, *verdict);
}

bool CaptureDeviceController::concludePostStartRepair(const std::shared_ptr<const CaptureDeviceInfo>& device, int rate,
                                                      const std::expected<void, CaptureEngineError>& verdict) {
    if (verdict) {
        appendLog(QStringLiteral("[MS2130 Stability] restored 1920x1080@") + QString::number(rate) +
                  QStringLiteral(" after real post-start drift"));
        return true;
    }
    appendLog(QStringLiteral("[MS2130 Stability] post-start format restore failed: ") +
              verdict.error().localizedDescription);
    store_.stopSession();

    // One reconnect per device; a second failure is reported, not retried.
    if (postStartFormatRecoveryDeviceID_ == device->id) {
        showToast(QStringLiteral("1080p60 format recovery failed — reconnect the capture card and retry"));
        appendLog(QStringLiteral("[MS2130 Stability] bounded recovery exhausted — connection not reported as healthy"));
        return false;
    }
    postStartFormatRecoveryDeviceID_ = device->id;
    showToast(text(QStringLiteral("status.connecting"), {device->name}));
    after(postStartReconnectDelaySeconds, [this, device] { requestPostStartFormatReconnect(device); });
    return false;
}

}  // namespace framewell
