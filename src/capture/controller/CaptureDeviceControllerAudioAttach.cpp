// The verified USB audio attach and the 1080p baseline repair after it.
//
// Attaching an MS2130-class card's USB audio endpoint while its video graph
// settles can knock the card off its selected 1080p descriptor or rate. The
// endpoint is therefore attached only once fresh video is measured; then the
// baseline is checked, restored when the attach changed it, and a restored
// baseline must prove measured delivery before the automatic 4K start-up
// may run.
//
// Every way out of an attach settles what the attach holds for its session:
// a late-audio baseline claim is resolved (ready or not), otherwise a
// deferred automatic 4K start-up is released or suppressed. A claim left
// pending would hold back every 4K switch of the session for good, so even
// an attach whose window lost its capture lease resolves it (not ready)
// before it ends silently.

#include "app/FileLogger.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/FourKVerificationReport.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/PreviewSessionStore.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

constexpr double freshVideoPollSeconds = 0.5;
constexpr int freshVideoPollLimit = 60;  // 30 s of polls
constexpr double baselineRepairDelaySeconds = 0.25;
constexpr int audioSampleRecheckLimit = 24;  // 6 s of re-checks
constexpr double verificationRecheckSeconds = 0.25;
constexpr int verificationRecheckLimit = 20;  // 5 s of re-checks
constexpr double automaticFourKDelaySeconds = 0.5;
constexpr int baselineWidth = 1920;
constexpr int baselineHeight = 1080;

const QString noAudioID = QStringLiteral("none");
const QString embeddedAudioID = QStringLiteral("embedded");
const QString postAudioBaselineReason = QStringLiteral("post-audio-baseline");
const QString fourKSuppressedWarning =
    QStringLiteral("[4K] automatic startup suppressed — deferred 1080p60 baseline was not restored");

// What the device runs now: the active size and pixel format, and the rate
// of its minimum frame duration (0 when that duration is not usable).
struct ActiveBaseline {
    std::int32_t width = 0;
    std::int32_t height = 0;
    QString fourCC;
    double rate = 0;
};

double activeRate(const platform::CaptureDevice& device) {
    const platform::CaptureFrameDuration duration = device.activeVideoMinFrameDuration();
    const double seconds = duration.seconds();
    return duration.isValid() && seconds > 0 ? 1.0 / seconds : 0.0;
}

ActiveBaseline readActiveBaseline(const std::shared_ptr<platform::CaptureDevice>& device) {
    ActiveBaseline active;
    if (!device) {
        return active;
    }
    if (const std::optional<platform::CaptureFormatDescription> format = device->activeFormat()) {
        active.width = format->width;
        active.height = format->height;
        active.fourCC = format->fourCC;
    }
    active.rate = activeRate(*device);
    return active;
}

QString roundedRateText(double rate) {
    return std::isfinite(rate) ? QString::number(std::lround(rate)) : QStringLiteral("0");
}

QString sizeText(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

bool isUSBAudioChip(ChipFamily family) {
    return family == ChipFamily::ms2130 || family == ChipFamily::ms2131 || family == ChipFamily::ms2130s;
}

}  // namespace

// ---- Entry point: the start-up chain ----

void CaptureDeviceController::attachDeferredUSBAudio(
    std::function<void()> continuation, const std::shared_ptr<const CaptureDeviceInfo>& device, ChipFamily chipFamily,
    const std::optional<platform::CaptureFormatDescription>& startupFormat, double sessionStart, bool deferredFourK) {
    const auto finishChain = [&continuation] {
        if (continuation) {
            continuation();
        }
    };
    if (!deferredAudioAttachDeviceID_ || !device) {
        finishChain();
        return;
    }
    if (selectedDeviceID_ != device->id) {
        appendLog(QStringLiteral("[Audio Startup] deferred attach cancelled — selected device changed"));
        deferredAudioAttachDeviceID_.reset();
        emit changed();
        finishChain();
        return;
    }
    if (selectedAudioDeviceID_ != *deferredAudioAttachDeviceID_) {
        appendLog(QStringLiteral("[Audio Startup] deferred attach cancelled — audio device changed"));
        deferredAudioAttachDeviceID_.reset();
        emit changed();
        finishChain();
        return;
    }

    AttachContext context;
    context.videoDeviceID = device->id;
    context.videoDevice = captureDevice(*device);
    context.audioID = *deferredAudioAttachDeviceID_;
    context.chipFamily = chipFamily;
    context.baselineFPS = selectedFPSCandidate_;
    context.baselineFormat = startupFormat;
    context.isExact = isExactDevice(*device);
    context.sessionStart = sessionStart;
    context.deferredFourK = deferredFourK;
    // From here on the attach settles the deferral itself; the chain's
    // continuation (the same suppression) is not run a second time.
    if (!hasActiveCaptureLease() || !isAttachCurrent(context)) {
        giveUpAttach(context);
        return;
    }
    attachUSBAudioAfterFreshVideo(std::move(context));
}

bool CaptureDeviceController::isAttachCurrent(const AttachContext& context) const {
    return selectedDeviceID_ == context.videoDeviceID && store_.sessionStartTime() == context.sessionStart &&
           context.videoDevice && currentVideoInputID() == context.videoDevice->uniqueID() &&
           selectedAudioDeviceID_ == context.audioID && deferredAudioAttachDeviceID_ == context.audioID;
}

void CaptureDeviceController::giveUpAttach(const AttachContext& context) {
    if (context.claim) {
        store_.resolveLateAudioBaseline(context.claim->videoDeviceID, false, context.claim->sessionStart);
        return;
    }
    if (context.deferredFourK) {
        suppressDeferredAutomaticFourK(true, context.sessionStart);
    }
}

// ---- Waiting for fresh video ----

void CaptureDeviceController::attachUSBAudioAfterFreshVideo(AttachContext context) {
    context.attempt = 0;
    if (!store_.hasFreshVideoSignal()) {
        appendLog(QStringLiteral("[Audio Startup] waiting for a measured video frame before USB audio attach"));
        after(freshVideoPollSeconds, [this, context] { pollFreshVideoForUSBAudio(context); });
        return;
    }
    attachResolvedAudioEndpoint(std::move(context), [this, context] {
        after(freshVideoPollSeconds, [this, context] { pollFreshVideoForUSBAudio(context); });
    });
}

void CaptureDeviceController::attachResolvedAudioEndpoint(AttachContext context, std::function<void()> unresolved) {
    resolveAudioEndpoint(context.audioID, [this, context, unresolved = std::move(unresolved)](bool resolved) {
        // The attach may have been overtaken while the inputs were listed.
        if (!hasActiveCaptureLease() || !isAttachCurrent(context)) {
            giveUpAttach(context);
            return;
        }
        if (resolved) {
            attachAudioEndpoint(context);
        } else {
            unresolved();
        }
    });
}

void CaptureDeviceController::pollFreshVideoForUSBAudio(AttachContext context) {
    const int attempt = context.attempt + 1;
    if (!hasActiveCaptureLease() || !isAttachCurrent(context)) {
        giveUpAttach(context);
        return;
    }
    context.attempt = attempt;
    if (store_.hasFreshVideoSignal()) {
        attachResolvedAudioEndpoint(context, [this, context, attempt] {
            if (attempt < freshVideoPollLimit) {
                after(freshVideoPollSeconds, [this, context] { pollFreshVideoForUSBAudio(context); });
                return;
            }
            appendLog(QStringLiteral("[Workspace] saved Single audio endpoint did not enumerate: ") + context.audioID);
            giveUpAttach(context);
        });
        return;
    }
    if (attempt >= freshVideoPollLimit) {
        appendLog(QStringLiteral(
            "[Audio Startup] deferred attach timed out — no fresh video frame; audio graph left untouched"));
        giveUpAttach(context);
        return;
    }
    after(freshVideoPollSeconds, [this, context] { pollFreshVideoForUSBAudio(context); });
}

void CaptureDeviceController::resolveAudioEndpoint(const QString& audioID, std::function<void(bool resolved)> done) {
    if (audioID == noAudioID || audioID == embeddedAudioID || isListedAudioDevice(audioID)) {
        done(true);
        return;
    }
    listAudioDevices([this, audioID, done = std::move(done)] { done(isListedAudioDevice(audioID)); });
}

void CaptureDeviceController::attachAudioEndpoint(AttachContext context) {
    deferredAudioAttachDeviceID_.reset();
    appendLog(QStringLiteral("[Audio Startup] fresh video confirmed — attaching USB audio: ") + context.audioID);
    applySelectedAudioInput();
    context.attempt = 0;
    after(baselineRepairDelaySeconds, [this, context] { repairPostAudioBaseline(context); });
}

// ---- Baseline check and repair ----

bool CaptureDeviceController::isBaselineStepCurrent(const AttachContext& context) const {
    return selectedDeviceID_ == context.videoDeviceID && selectedFPSCandidate_ == context.baselineFPS &&
           store_.sessionStartTime() == context.sessionStart && store_.isRunning() && context.videoDevice &&
           currentVideoInputID() == context.videoDevice->uniqueID();
}

void CaptureDeviceController::repairPostAudioBaseline(AttachContext context) {
    // A recording that started meanwhile keeps its format untouched; the
    // baseline then counts as unproven rather than staying pending.
    if (!hasActiveCaptureLease() || !isBaselineStepCurrent(context) || store_.isRecordingActive()) {
        giveUpAttach(context);
        return;
    }
    if (!isFourKStateQuiet()) {
        appendLog(QStringLiteral("[Audio Startup] post-audio baseline repair skipped because 4K state is active"));
        giveUpAttach(context);
        return;
    }
    if ((store_.audioAttachRetryPending() || !store_.hasReceivedAudioSample()) &&
        context.attempt < audioSampleRecheckLimit) {
        ++context.attempt;
        after(baselineRepairDelaySeconds, [this, context] { repairPostAudioBaseline(context); });
        return;
    }

    ActiveBaseline active = readActiveBaseline(context.videoDevice);
    const bool audioFresh = store_.hasFreshVideoSignal() && store_.hasReceivedAudioSample();
    const int baseline = context.baselineFPS;
    const auto& format = context.baselineFormat;
    bool repaired = false;
    bool ready = false;
    const bool descriptorPath = format && context.isExact && isMS2130OrMS2131(context.chipFamily) && baseline > 49 &&
                                format->width == baselineWidth && format->height == baselineHeight;
    if (!descriptorPath) {
        if (isUSBAudioChip(context.chipFamily) && baseline > 49 && active.width == baselineWidth &&
            active.height == baselineHeight && std::abs(active.rate - baseline) > 0.5) {
            const auto applied = store_.changeFrameRate(baseline, context.videoDevice);
            if (!applied) {
                failBaselineRepair(context, applied.error());
                return;
            }
            active.rate = activeRate(*context.videoDevice);
            repaired = true;
        }
        ready = audioFresh;
        if (format) {
            ready = ready && active.width == format->width && active.height == format->height &&
                    std::abs(active.rate - baseline) <= 1;
        }
    } else {
        const bool exact = active.width == format->width && active.height == format->height &&
                           active.fourCC == format->fourCC && std::isfinite(active.rate) && active.rate > 0 &&
                           std::abs(active.rate - baseline) <= 0.5;
        if (exact) {
            ready = audioFresh && std::abs(active.rate - baseline) <= 1;
        } else {
            appendLog(QStringLiteral("[Audio Startup] UAC changed baseline to ") +
                      sizeText(active.width, active.height) + QLatin1Char('@') + roundedRateText(active.rate) +
                      QStringLiteral("; restoring selected 1080p60 descriptor"));
            const auto verdict = requestPostStartRepair(
                *format, context.videoDevice, baseline,
                [this, context](const std::expected<void, CaptureEngineError>& later) {
                    if (!hasActiveCaptureLease() || !isBaselineStepCurrent(context)) {
                        giveUpAttach(context);
                        return;
                    }
                    concludeBaselineRepair(context, later);
                });
            if (verdict) {
                concludeBaselineRepair(std::move(context), *verdict);
            }
            // Otherwise the driver's answer decides how the check goes on.
            return;
        }
    }
    finishBaselineCheck(std::move(context), sizeText(active.width, active.height) + QLatin1Char('@') +
                                                roundedRateText(active.rate),
                        repaired, ready);
}

void CaptureDeviceController::concludeBaselineRepair(AttachContext context,
                                                     const std::expected<void, CaptureEngineError>& verdict) {
    if (!verdict) {
        failBaselineRepair(context, verdict.error());
        return;
    }
    const ActiveBaseline active = readActiveBaseline(context.videoDevice);
    finishBaselineCheck(std::move(context),
                        sizeText(active.width, active.height) + QLatin1Char('@') + roundedRateText(active.rate),
                        /*repaired=*/true, /*ready=*/false);
}

void CaptureDeviceController::failBaselineRepair(const AttachContext& context, const CaptureEngineError& error) {
    appendLog(QStringLiteral("[Audio Startup] post-UAC baseline restore failed: ") + error.localizedDescription);
    if (context.claim) {
        store_.resolveLateAudioBaseline(context.claim->videoDeviceID, false, context.claim->sessionStart);
        return;
    }
    releaseDeferredFourKAfterBaseline(false, context);
}

void CaptureDeviceController::finishBaselineCheck(AttachContext context, const QString& active, bool repaired,
                                                  bool ready) {
    // A repaired baseline is never ready here: only measured delivery of the
    // repaired format may prove it.
    ready = ready && !repaired;
    appendLog(QStringLiteral("[Audio Startup] post-UAC baseline ") + active + QStringLiteral(" ready=") +
              (ready ? QStringLiteral("true") : QStringLiteral("false")));
    if (repaired && !context.claim && !context.deferredFourK) {
        return;
    }
    if (repaired && context.baselineFormat) {
        appendLog(QStringLiteral("[Audio Startup] waiting for post-repair baseline delivery before automatic 4K"));
        context.attempt = 0;
        verifyPostRepairBaseline(std::move(context));
        return;
    }
    if (context.claim) {
        store_.resolveLateAudioBaseline(context.claim->videoDeviceID, ready, context.claim->sessionStart);
        if (ready) {
            hooks_.commitSingleWorkspaceMediaRestore();
        }
        return;
    }
    releaseDeferredFourKAfterBaseline(ready, context);
}

void CaptureDeviceController::releaseDeferredFourKAfterBaseline(bool ready, const AttachContext& context) {
    const double sessionStart = context.sessionStart;
    if (context.deferredFourK && store_.sessionStartTime() == sessionStart &&
        store_.automaticFourKStartupDeferredSessionStart() == sessionStart) {
        store_.clearAutomaticFourKStartupDeferral();
        if (ready) {
            store_.scheduleAutomaticFourKStartup(postAudioBaselineReason, automaticFourKDelaySeconds, sessionStart);
            hooks_.commitSingleWorkspaceMediaRestore();
        } else {
            store_.markAutomaticFourKStartupAttempted(sessionStart);
            logger_.log(QStringLiteral("W"), QStringLiteral("Capture"), fourKSuppressedWarning);
        }
        return;
    }
    if (ready) {
        hooks_.commitSingleWorkspaceMediaRestore();
    }
}

// ---- Verification of a repaired baseline ----

double CaptureDeviceController::minimumPostRepairFPS(int baselineFPS) {
    if (baselineFPS < 50) {
        return std::max(0.7 * baselineFPS, 20.0);
    }
    return baselineFPS - 8.0;
}

bool CaptureDeviceController::isPostRepairDeliveryVerified(const FourKVerificationReport& report, std::int32_t width,
                                                           std::int32_t height, int baselineFPS) {
    return report.width == width && report.height == height && std::isfinite(report.measuredFPS) &&
           report.measuredFPS >= minimumPostRepairFPS(baselineFPS) && report.frameCount >= 20 &&
           report.observedDuration >= 0.3 && report.maxPTSGapMs <= 500;
}

void CaptureDeviceController::verifyPostRepairBaseline(AttachContext context) {
    if (!hasActiveCaptureLease() || !isBaselineStepCurrent(context) || isRecordingBusy() || !isFourKStateQuiet() ||
        !context.baselineFormat) {
        finishPostAudioBaseline(false, context.claim, context.sessionStart);
        return;
    }
    const FourKVerificationReport report = store_.latestNegotiatedFormatReport();
    const std::int32_t width = context.baselineFormat->width;
    const std::int32_t height = context.baselineFormat->height;
    const QString evidence =
        sizeText(report.width, report.height) + QLatin1Char('@') + QString::number(report.measuredFPS, 'f', 1);
    if (isPostRepairDeliveryVerified(report, width, height, context.baselineFPS)) {
        appendLog(QStringLiteral("[Audio Startup] post-repair ACT baseline verified ") + evidence +
                  QStringLiteral(" frames=") + QString::number(report.frameCount));
        const double sessionStart = context.sessionStart;
        if (context.claim) {
            store_.resolveLateAudioBaseline(context.claim->videoDeviceID, true, context.claim->sessionStart);
        } else if (store_.sessionStartTime() == sessionStart &&
                   store_.automaticFourKStartupDeferredSessionStart() == sessionStart) {
            store_.clearAutomaticFourKStartupDeferral();
            store_.scheduleAutomaticFourKStartup(postAudioBaselineReason, automaticFourKDelaySeconds, sessionStart);
        }
        hooks_.commitSingleWorkspaceMediaRestore();
        return;
    }
    if (context.attempt < verificationRecheckLimit) {
        ++context.attempt;
        after(verificationRecheckSeconds, [this, context] { verifyPostRepairBaseline(context); });
        return;
    }
    appendLog(QStringLiteral("[Audio Startup] post-repair ACT baseline timed out evidence=") + evidence +
              QStringLiteral(" — automatic 4K suppressed"));
    finishPostAudioBaseline(false, context.claim, context.sessionStart);
}

void CaptureDeviceController::finishPostAudioBaseline(bool ready,
                                                      const std::optional<CaptureLateAudioBaselinePending>& claim,
                                                      double sessionStart) {
    if (claim) {
        store_.resolveLateAudioBaseline(claim->videoDeviceID, ready, claim->sessionStart);
        return;
    }
    if (store_.sessionStartTime() != sessionStart ||
        store_.automaticFourKStartupDeferredSessionStart() != sessionStart) {
        return;
    }
    store_.clearAutomaticFourKStartupDeferral();
    if (ready) {
        store_.scheduleAutomaticFourKStartup(postAudioBaselineReason, automaticFourKDelaySeconds, sessionStart);
        return;
    }
    store_.markAutomaticFourKStartupAttempted(sessionStart);
    logger_.log(QStringLiteral("W"), QStringLiteral("Capture"), fourKSuppressedWarning);
}

// ---- Entry point: the HDMI-locked routing of the sustained check ----

void CaptureDeviceController::routeLockedHDMIAudio(const CaptureDeviceInfo& videoDevice, int baselineFPS,
                                                   ChipFamily chipFamily) {
    if (chipFamily != ChipFamily::ms2130 || !store_.hasLiveFrame() || !deferredAudioAttachDeviceID_ ||
        *deferredAudioAttachDeviceID_ != selectedAudioDeviceID_ || !isFourKStateQuiet()) {
        return;
    }
    const std::shared_ptr<platform::CaptureDevice> device = captureDevice(videoDevice);
    const QString uniqueID =
        device ? device->uniqueID() : (videoDevice.device ? videoDevice.device->uniqueID : videoDevice.id);
    const double sessionStart = store_.sessionStartTime();
    std::optional<CaptureLateAudioBaselinePending> claim = store_.isDeferredStartupBaselineDue(uniqueID, sessionStart);
    if (!claim) {
        return;
    }
    appendLog(
        QStringLiteral("[Audio Startup] HDMI signal locked — routing pending MS2130 UAC through verified attach: ") +
        *deferredAudioAttachDeviceID_);

    AttachContext context;
    context.videoDeviceID = videoDevice.id;
    context.videoDevice = device;
    context.audioID = *deferredAudioAttachDeviceID_;
    context.chipFamily = ChipFamily::ms2130;
    context.baselineFPS = baselineFPS;
    context.baselineFormat = device ? device->activeFormat() : std::nullopt;
    context.isExact = isExactDevice(videoDevice);
    context.sessionStart = sessionStart;
    context.deferredFourK = false;
    context.claim = std::move(claim);
    if (!hasActiveCaptureLease() || !isAttachCurrent(context)) {
        giveUpAttach(context);
        return;
    }
    attachUSBAudioAfterFreshVideo(std::move(context));
}

bool CaptureDeviceController::isFourKStateQuiet() const {
    using Kind = Resolution4KCoordinator::UpgradeState::Kind;
    const Kind kind = store_.resolution4K().state().kind();
    return kind == Kind::idle || kind == Kind::unsupported || kind == Kind::rolledBack;
}

}  // namespace framewell
