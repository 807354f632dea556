// The capture engine's side of the 4K upgrade: when an upgrade may be tried,
// which requests wait for a healthy measured baseline, getting the replay
// ring out of the way of a format switch and back afterwards, carrying out
// the coordinator's switches on the lifecycle queue, feeding it measurements,
// and putting the pre-4K format back when the user turns 4K off.

#include "capture/engine/PreviewSessionStore.h"

#include "capture/CaptureDeviceInfo.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/ChipFamily.h"
#include "capture/FourKFrameVerifier.h"
#include "capture/FourKVerificationReport.h"
#include "capture/Resolution4KCoordinator.h"
#include "platform/MainThread.h"
#include "platform/capture/CaptureDeviceInput.h"

#include <QPointer>

#include <cmath>
#include <utility>

namespace framewell {

namespace {

const QString captureCategory = QStringLiteral("Capture");

using UpgradeKind = Resolution4KCoordinator::UpgradeState::Kind;

// The re-check while the bounded audio retry runs.
constexpr double audioRetryRecheckSeconds = 0.25;
// The smallest baseline the automatic start-up accepts as healthy.
constexpr double minimumBaselineFPS = 10.0;
constexpr int minimumBaselineWidth = 1280;
constexpr int minimumBaselineHeight = 720;

const QString formatSwitchTimeoutReason = QStringLiteral("format_switch_timeout");

// Audio within this long before a frame counts as present for its report.
constexpr double recentAudioSeconds = 2.0;
// Report hand-offs to the main thread, except verified 4K ones, are at
// least this far apart.
constexpr double reportHandOffIntervalSeconds = 0.5;

QString sizeText(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

bool isBelowFourK(const platform::CaptureFormatDescription& format) {
    return format.width < 3840 || format.height < 2160;
}

// The coordinator names a format by its position in the device's list.
FourKCaptureFormat fourKFormat(const platform::CaptureFormatDescription& format, std::size_t index) {
    FourKCaptureFormat converted{QString::number(index), format.width, format.height, {}};
    for (const auto& range : format.frameRateRanges) {
        converted.frameRateRanges.push_back({range.minFrameRate, range.maxFrameRate});
    }
    return converted;
}

FourKCaptureDevice fourKDevice(const platform::CaptureDevice& device) {
    FourKCaptureDevice converted;
    converted.uniqueID = device.uniqueID();
    const auto formats = device.formats();
    const auto active = device.activeFormat();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        converted.formats.push_back(fourKFormat(formats[i], i));
        if (active && formats[i] == *active && converted.activeFormat.id.isEmpty()) {
            converted.activeFormat = converted.formats.back();
        }
    }
    if (active && converted.activeFormat.id.isEmpty()) {
        // Running a format it does not list (a driver override): known by size only.
        converted.activeFormat = fourKFormat(*active, 0);
        converted.activeFormat.id.clear();
    }
    const auto duration = device.activeVideoMinFrameDuration();
    if (duration.isValid() && duration.seconds() > 0) {
        converted.activeMinFrameDuration = duration.seconds();
    }
    return converted;
}

// The device's format behind a coordinator format: the one at its position
// when it still matches, else the first that matches; absent when the
// device no longer offers it.
std::optional<platform::CaptureFormatDescription> platformFormat(const platform::CaptureDevice& device,
                                                                 const FourKCaptureFormat& wanted) {
    const auto formats = device.formats();
    bool validIndex = false;
    const std::size_t index = wanted.id.toULongLong(&validIndex);
    if (validIndex && index < formats.size() && fourKFormat(formats[index], index) == wanted) {
        return formats[index];
    }
    for (std::size_t i = 0; i < formats.size(); ++i) {
        FourKCaptureFormat candidate = fourKFormat(formats[i], i);
        candidate.id = wanted.id;
        if (candidate == wanted) {
            return formats[i];
        }
    }
    return std::nullopt;
}

bool isVerifiedAtFourK(const FourKVerificationReport& report) {
    return report.status == FourKVerificationReport::Status::verified &&
           report.width >= FourKFrameVerifier::verifiedMinWidth && report.height >= FourKFrameVerifier::verifiedMinHeight;
}

QString statusName(FourKVerificationReport::Status status) {
    switch (status) {
    case FourKVerificationReport::Status::waiting:
        return QStringLiteral("waiting");
    case FourKVerificationReport::Status::observing:
        return QStringLiteral("observing");
    case FourKVerificationReport::Status::verified:
        return QStringLiteral("verified");
    case FourKVerificationReport::Status::failed:
        break;
    }
    return QStringLiteral("failed");
}

// Why a manual measurement did not prove 4K: the first shortfall found.
QString manualFailureReason(const FourKVerificationReport& report) {
    if (report.width < FourKFrameVerifier::verifiedMinWidth || report.height < FourKFrameVerifier::verifiedMinHeight) {
        return QStringLiteral("resolution_below_4k");
    }
    if (report.measuredFPS < FourKFrameVerifier::verifiedMinFPS) {
        return QStringLiteral("insufficient_frame_delivery");
    }
    if (report.maxPTSGapMs > FourKFrameVerifier::restartGapMs) {
        return QStringLiteral("unstable_frame_timing");
    }
    return QStringLiteral("insufficient_evidence");
}

}  // namespace

// ---- Construction ----

void PreviewSessionStore::hookFourKCoordinator() {
    if (fourKStateCancellable_) {
        return;
    }
    QPointer<PreviewSessionStore> weakSelf(this);
    resolution4K_->onEnabledByUser = [weakSelf] {
        if (PreviewSessionStore* store = weakSelf.data()) {
            store->requestFourKUpgrade(QStringLiteral("toggle"), false);
        }
    };
    resolution4K_->onDisabledByUser = [weakSelf] {
        if (PreviewSessionStore* store = weakSelf.data()) {
            store->restoreFormatAfterFourKDisabled();
        }
    };
    // The coordinator announces every published change alike; the sink
    // hears each new state once. It runs at once on the main thread: a
    // deferred delivery could land after a newer request had paused the
    // replay ring and resume it under that request's switch. An unchanged
    // state, which can only come from an attempt that did not start, is
    // settled where the attempt is begun.
    fourKStateCancellable_ = connect(resolution4K_.get(), &Resolution4KCoordinator::changed, this,
                                     [this, last = resolution4K_->state()]() mutable {
                                         const Resolution4KCoordinator::UpgradeState& state = resolution4K_->state();
                                         if (state == last) {
                                             return;
                                         }
                                         last = state;
                                         handleFourKStateChange(state);
                                     });
}

// ---- Requests ----

void PreviewSessionStore::requestFourKUpgrade(const QString& reason, bool isExplicit) {
    platform::assertMainThread();
    // The director program owns the capture while it runs: its outputs must
    // not see the format change under them.
    if (!resolution4K_->enabled() || !isRunning_ || isRecordingActive() || isStudioProgramActive_) {
        return;
    }
    const std::shared_ptr<platform::CaptureDevice> device = graph_.videoDevice();
    if (device && fourKStartup_.isLatePendingFor(device->uniqueID(), lifecycle_.sessionStartTime())) {
        // Dropped: the lifecycle asks again once the baseline is ready.
        logInfo(captureCategory,
                QStringLiteral("[4K] switch queued until late UAC has real audio and a verified baseline"));
        return;
    }
    if (audioAttachRetryPending_) {
        if (pendingFourKAfterAudioRetrySessionStart_ == lifecycle_.sessionStartTime()) {
            return;
        }
        pendingFourKAfterAudioRetrySessionStart_ = lifecycle_.sessionStartTime();
        logInfo(captureCategory, QStringLiteral("[4K] switch queued until bounded UAC retry finishes"));
        scheduleFourKRecheckAfterAudioRetry(reason, isExplicit, lifecycle_.sessionStartTime());
        return;
    }
    pendingFourKAfterAudioRetrySessionStart_.reset();
    if (fourKStartup_.isDeferred(lifecycle_.sessionStartTime())) {
        logInfo(captureCategory, QStringLiteral("[4K] switch queued until deferred 1080p60 baseline is ready"));
        return;
    }
    if (!device) {
        return;
    }
    // The coordinator would ignore these; settled here so the replay ring
    // is not paused (and its open segment lost) for nothing.
    if (!isExternalCaptureCard(device) || resolution4K_->state().kind() == UpgradeKind::probing) {
        return;
    }

    const std::optional<USBDeviceInfo> usb = deviceManager_.usbDeviceInfo(*device);
    const ChipFamily family = detectCaptureChipFamily(usb, device->uniqueID(), device->modelID());
    const FourKChipFacts chip{rawValue(family), supports4KCapture(family), family == ChipFamily::realtekSav2503};
    const double sessionStart = lifecycle_.sessionStartTime();

    if (isReplayBuffering() && Resolution4KCoordinator::bestFourKFormat(fourKDevice(*device), 30.0)) {
        resumeReplayAfterFourKAttempt_ = true;
        publish(isReplayPausedForFourK_, true);
        std::weak_ptr<platform::CaptureDevice> weakDevice = device;
        pauseReplayBufferForFormatSwitch([this, weakDevice, reason, chip, isExplicit, sessionStart] {
            logInfo(captureCategory, QStringLiteral("[4K] replay buffer paused for ") +
                                         (isExplicit ? QStringLiteral("explicit switch")
                                                     : QStringLiteral("descriptor-backed")) +
                                         QStringLiteral(" format attempt"));
            tryFourKUpgradeNow(weakDevice.lock(), reason, chip, isExplicit, sessionStart);
        });
        return;
    }
    tryFourKUpgradeNow(device, reason, chip, isExplicit, sessionStart);
}

// An attempt whose session stopped or changed device meanwhile is not made;
// a replay buffer paused for it runs again.
bool PreviewSessionStore::abandonStaleFourKAttempt(const std::shared_ptr<platform::CaptureDevice>& device,
                                                   double sessionStart) {
    const std::shared_ptr<platform::CaptureDevice> current = graph_.videoDevice();
    if (device && device == current && isRunning_ && lifecycle_.sessionStartTime() == sessionStart) {
        return false;
    }
    if (resumeReplayAfterFourKAttempt_) {
        resumeReplayBufferAfterFourK(QStringLiteral("[4K] replay buffer resumed after one-shot format attempt"));
    }
    return true;
}

void PreviewSessionStore::tryFourKUpgradeNow(const std::shared_ptr<platform::CaptureDevice>& device,
                                             const QString& reason, const FourKChipFacts& chip, bool isExplicit,
                                             double sessionStart) {
    // The replay pause may have given the session time to stop or change
    // device; such an attempt is not made.
    if (abandonStaleFourKAttempt(device, sessionStart)) {
        return;
    }

    if (const auto active = device->activeFormat(); active && isBelowFourK(*active)) {
        fourKRestoreFormat_ = *active;
        const auto duration = device->activeVideoMinFrameDuration();
        fourKRestoreFPS_.reset();
        if (duration.isValid() && duration.seconds() > 0) {
            fourKRestoreFPS_ = 1.0 / duration.seconds();
        }
    }
    logInfo(captureCategory,
            QStringLiteral("[4K] tryFourKUpgradeNow reason=") + reason + QStringLiteral(" chip=") + chip.familyRawValue);
    const std::uint64_t attemptBefore = resolution4K_->attemptGeneration();
    resolution4K_->start(fourKDevice(*device), isExternalCaptureCard(device), chip, isExplicit,
                         fourKEngineHooks(device, QStringLiteral("4K")));
    resumeReplayBufferIfAttemptDidNotStart(attemptBefore);
}

void PreviewSessionStore::requestFourKSixtyFPSTest() {
    platform::assertMainThread();
    if (!resolution4K_->enabled() || !isRunning_ || isRecordingActive() || isStudioProgramActive_) {
        return;
    }
    const std::shared_ptr<platform::CaptureDevice> device = graph_.videoDevice();
    if (!device) {
        return;
    }
    // The second stage follows a verified 4K30 that is not at 60 fps yet;
    // anything else would pause the replay ring for a test the coordinator
    // refuses.
    if (resolution4K_->state().kind() != UpgradeKind::upgraded || resolution4K_->verifiedFPS() > 51 ||
        resolution4K_->isTryingSixtyFPS()) {
        return;
    }
    const double sessionStart = lifecycle_.sessionStartTime();
    if (isReplayBuffering()) {
        resumeReplayAfterFourKAttempt_ = true;
        publish(isReplayPausedForFourK_, true);
        std::weak_ptr<platform::CaptureDevice> weakDevice = device;
        pauseReplayBufferForFormatSwitch([this, weakDevice, sessionStart] {
            startSixtyFPSSecondStage(weakDevice.lock(), sessionStart);
        });
        return;
    }
    startSixtyFPSSecondStage(device, sessionStart);
}

void PreviewSessionStore::startSixtyFPSSecondStage(const std::shared_ptr<platform::CaptureDevice>& device,
                                                   double sessionStart) {
    if (abandonStaleFourKAttempt(device, sessionStart)) {
        return;
    }
    logInfo(captureCategory, QStringLiteral("[4K60] explicit second-stage delivery test requested"));
    const std::uint64_t attemptBefore = resolution4K_->attemptGeneration();
    resolution4K_->trySixtyFPS(fourKDevice(*device), fourKEngineHooks(device, QStringLiteral("4K60")));
    resumeReplayBufferIfAttemptDidNotStart(attemptBefore);
}

// ---- Automatic start-up ----

void PreviewSessionStore::scheduleAutomaticFourKStartup(const QString& reason, double delaySeconds,
                                                        double sessionStart) {
    automaticFourKStartupWorkItem_.cancel();
    scheduledAutomaticFourKStartup_ = AutomaticFourKStartupRequest{reason, delaySeconds, sessionStart};
    automaticFourKStartupWorkItem_ = postAfter(delaySeconds, [this, reason, sessionStart] {
        scheduledAutomaticFourKStartup_.reset();
        attemptAutomaticFourKStartup(reason, sessionStart);
    });
}

void PreviewSessionStore::attemptAutomaticFourKStartup(const QString& reason, double sessionStart) {
    if (lifecycle_.sessionStartTime() != sessionStart || !isRunning_ || !fourKStartup_.mayAttempt(sessionStart)) {
        return;
    }
    const QSize actual = actualResolution_.value_or(QSize(0, 0));
    const bool healthy = timing_.hasLoggedFirstVideoFrame && std::isfinite(measuredFPS_) &&
                         measuredFPS_ >= minimumBaselineFPS && actual.width() >= minimumBaselineWidth &&
                         actual.height() >= minimumBaselineHeight;
    if (healthy) {
        fourKStartup_.markAttempted(sessionStart);
        requestFourKUpgrade(reason, false);
        return;
    }
    if (resolution4K_->enabled()) {
        logInfo(captureCategory,
                QStringLiteral("[4K] automatic startup skipped — healthy 1080p baseline not proven (firstFrame=") +
                    (timing_.hasLoggedFirstVideoFrame ? QStringLiteral("true") : QStringLiteral("false")) +
                    QStringLiteral(" actual=") + sizeText(actual.width(), actual.height()) + QStringLiteral(" fps=") +
                    QString::number(measuredFPS_, 'f', 1) + QLatin1Char(')'));
    }
}

// ---- Re-check after the bounded audio retry ----

void PreviewSessionStore::scheduleFourKRecheckAfterAudioRetry(const QString& reason, bool isExplicit,
                                                              double sessionStart) {
    fourKAudioRetryRecheckWorkItem_.cancel();
    fourKAudioRetryRecheckWorkItem_ = postAfter(audioRetryRecheckSeconds, [this, reason, isExplicit, sessionStart] {
        recheckFourKAfterAudioRetry(reason, isExplicit, sessionStart);
    });
}

void PreviewSessionStore::recheckFourKAfterAudioRetry(const QString& reason, bool isExplicit, double sessionStart) {
    if (pendingFourKAfterAudioRetrySessionStart_ != sessionStart || lifecycle_.sessionStartTime() != sessionStart ||
        !resolution4K_->enabled() || !isRunning_ || isRecordingActive()) {
        return;
    }
    // The retry is bounded, so this wait ends.
    if (audioAttachRetryPending_) {
        scheduleFourKRecheckAfterAudioRetry(reason, isExplicit, sessionStart);
        return;
    }
    pendingFourKAfterAudioRetrySessionStart_.reset();
    requestFourKUpgrade(reason, isExplicit);
}

// ---- What the coordinator works through ----

Resolution4KEngineHooks PreviewSessionStore::fourKEngineHooks(const std::shared_ptr<platform::CaptureDevice>& device,
                                                              const QString& tag) {
    QPointer<PreviewSessionStore> weakSelf(this);
    std::weak_ptr<platform::CaptureDevice> weakDevice = device;
    Resolution4KEngineHooks hooks;
    hooks.switchFormat = [weakSelf, weakDevice, tag](const FourKCaptureFormat& format, double frameRate,
                                                     bool useFormatMaximum,
                                                     Resolution4KEngineHooks::SwitchCompletion completion) {
        PreviewSessionStore* store = weakSelf.data();
        if (store == nullptr) {
            completion(false);
            return;
        }
        store->switchFourKFormat(weakDevice.lock(), tag, format, frameRate, useFormatMaximum, std::move(completion));
    };
    hooks.report = [weakSelf] {
        if (PreviewSessionStore* store = weakSelf.data()) {
            return store->negotiatedFormatReportSnapshot();
        }
        return FourKVerificationReport{};
    };
    hooks.aggregate = [weakSelf] {
        if (PreviewSessionStore* store = weakSelf.data()) {
            return store->fourKAggregateSnapshot();
        }
        return FourKAggregate{};
    };
    return hooks;
}

void PreviewSessionStore::switchFourKFormat(const std::shared_ptr<platform::CaptureDevice>& device,
                                            const QString& tag, const FourKCaptureFormat& format, double frameRate,
                                            bool useFormatMaximum,
                                            Resolution4KEngineHooks::SwitchCompletion completion) {
    const auto target = device ? platformFormat(*device, format) : std::nullopt;
    if (!target) {
        // The device went away or no longer lists the format.
        completion(false);
        return;
    }
    // What the mutation must still find when it runs, read now.
    FormatMutation mutation;
    mutation.expectedGeneration = lifecycle_.generation();
    mutation.expectedDeviceID = device->uniqueID();
    mutation.expectedSession = session();
    mutation.expectedDevice = device;
    mutation.logTag = tag;
    mutation.format = *target;
    mutation.rate = frameRate;
    mutation.useFormatMaximum = useFormatMaximum;
    performFormatMutation(std::move(mutation), std::move(completion));
}

FourKVerificationReport PreviewSessionStore::negotiatedFormatReportSnapshot() {
    std::lock_guard lock(fourKVerificationLock_);
    return latestNegotiatedFormatReport_;
}

FourKAggregate PreviewSessionStore::fourKAggregateSnapshot() const {
    const QSize actual = actualResolution_.value_or(QSize(0, 0));
    return FourKAggregate{actual.width(), actual.height(), measuredFPS_};
}

// ---- The replay ring around an attempt ----

void PreviewSessionStore::pauseReplayBufferForFormatSwitch(std::function<void()> continuation) {
    // The open segment is finished and deleted off the main thread; the
    // attempt does not wait for the writer.
    stopReplayRing();
    post(std::move(continuation));
}

void PreviewSessionStore::handleFourKStateChange(const Resolution4KCoordinator::UpgradeState& state) {
    if (!resumeReplayAfterFourKAttempt_ && !replayHeldAfterFourKTimeout_) {
        return;
    }
    switch (state.kind()) {
    case UpgradeKind::probing:
        return;
    case UpgradeKind::failed:
        if (state.reason() == formatSwitchTimeoutReason) {
            // The capture stack may still be inside the switch: the ring
            // stays off, visibly, until the coordinator settles again.
            if (resumeReplayAfterFourKAttempt_) {
                resumeReplayAfterFourKAttempt_ = false;
                replayHeldAfterFourKTimeout_ = true;
                logWarning(captureCategory, QStringLiteral("[4K] replay buffer remains paused after format switch timeout"));
            }
            return;
        }
        break;
    case UpgradeKind::upgraded:
        resumeReplayBufferAfterFourK(QStringLiteral("[4K] replay buffer restarted with verified 4K profile"));
        return;
    case UpgradeKind::idle:
    case UpgradeKind::rolledBack:
    case UpgradeKind::unsupported:
        break;
    }
    resumeReplayBufferAfterFourK(QStringLiteral("[4K] replay buffer resumed after one-shot format attempt"));
}

void PreviewSessionStore::resumeReplayBufferAfterFourK(const QString& line) {
    resumeReplayAfterFourKAttempt_ = false;
    replayHeldAfterFourKTimeout_ = false;
    if (settings_.isReplayEnabled && isRunning_) {
        startReplayBuffer();
        logInfo(captureCategory, line);
    }
    publish(isReplayPausedForFourK_, false);
}

void PreviewSessionStore::resumeReplayBufferIfAttemptDidNotStart(std::uint64_t attemptBefore) {
    // A started attempt moves the coordinator to a new generation, and its
    // states resume the ring; so does the end of another attempt that is
    // already running. Otherwise no further state may ever come (4K was
    // switched off, the preconditions of the 60 fps stage are not met, or
    // the same terminal state was assigned again).
    if (resumeReplayAfterFourKAttempt_ && resolution4K_->attemptGeneration() == attemptBefore &&
        resolution4K_->state().kind() != UpgradeKind::probing) {
        resumeReplayBufferAfterFourK(QStringLiteral("[4K] replay buffer resumed after one-shot format attempt"));
    }
}

// ---- Turning 4K off ----

void PreviewSessionStore::restoreFormatAfterFourKDisabled() {
    platform::assertMainThread();
    const std::shared_ptr<platform::CaptureDevice> device = graph_.videoDevice();
    if (!isRunning_ || !device || !fourKRestoreFormat_) {
        return;
    }
    // The restore decides about the ring from here on.
    resumeReplayAfterFourKAttempt_ = false;
    replayHeldAfterFourKTimeout_ = false;

    FormatMutation mutation;
    mutation.expectedGeneration = lifecycle_.generation();
    mutation.expectedDeviceID = device->uniqueID();
    mutation.expectedSession = session();
    mutation.expectedDevice = device;
    mutation.logTag = QStringLiteral("4K Restore");
    mutation.format = *fourKRestoreFormat_;
    mutation.rate = fourKRestoreFPS_.value_or(0.0);
    mutation.useFormatMaximum = !fourKRestoreFPS_.has_value();
    QPointer<PreviewSessionStore> weakSelf(this);
    std::weak_ptr<platform::CaptureDevice> weakDevice = device;
    performFormatMutation(std::move(mutation), [weakSelf, weakDevice](bool applied) {
        if (PreviewSessionStore* store = weakSelf.data()) {
            store->finishFourKRestore(applied, weakDevice.lock());
        }
    });
}

void PreviewSessionStore::finishFourKRestore(bool applied, const std::shared_ptr<platform::CaptureDevice>& device) {
    fourKRestoreFormat_.reset();
    fourKRestoreFPS_.reset();
    if (!applied) {
        // The ring stays as it is; a pause for 4K stays published.
        return;
    }
    const auto active = device ? device->activeFormat() : std::nullopt;
    logInfo(captureCategory, QStringLiteral("[4K] disabled → restored ") +
                                 sizeText(active ? active->width : 0, active ? active->height : 0));
    resumeReplayBufferAfterFourK(QStringLiteral("[4K] replay buffer resumed after disabling 4K"));
}

// ---- Late audio baseline ----

std::optional<CaptureLateAudioBaselinePending> PreviewSessionStore::isDeferredStartupBaselineDue(
    const QString& videoDeviceID, double sessionStart) {
    platform::assertMainThread();
    const std::shared_ptr<platform::CaptureDevice> device = graph_.videoDevice();
    if (sessionStart != lifecycle_.sessionStartTime() || !device || device->uniqueID() != videoDeviceID ||
        fourKStartup_.latePending()) {
        return std::nullopt;
    }
    // An attempt under way or a card already at 4K is not held back for
    // the audio; only a card at rest on its 1080p baseline is.
    const UpgradeKind kind = resolution4K_->state().kind();
    if (kind != UpgradeKind::rolledBack && kind != UpgradeKind::idle && kind != UpgradeKind::unsupported) {
        return std::nullopt;
    }
    fourKStartup_.setLatePending(CaptureLateAudioBaselinePending{sessionStart, videoDeviceID});
    if (resolution4K_->enabled() && kind == UpgradeKind::idle) {
        // The automatic start-up waits for this baseline.
        fourKStartup_.setDeferredSessionStart(sessionStart);
    }
    return fourKStartup_.latePending();
}

// ---- Delivery verification ----

void PreviewSessionStore::startManualFourKVerification(double durationSeconds) {
    platform::assertMainThread();
    // A duration that is not a finite positive number ends the window at once.
    const double duration = std::isfinite(durationSeconds) && durationSeconds > 0 ? durationSeconds : 0.0;
    manualFourKVerificationWorkItem_.cancel();
    {
        std::lock_guard lock(fourKVerificationLock_);
        manualFourKVerifier_.reset();
        manualFourKAudioDetected_ = false;
        isManualFourKVerificationActive_ = true;
    }
    FourKVerificationReport observing;
    observing.status = FourKVerificationReport::Status::observing;
    observing.isManual = true;
    publish(fourKVerificationReport_, std::move(observing));
    manualFourKVerificationWorkItem_ = postAfter(duration, [this] { finishManualFourKVerification(); });
    logInfo(captureCategory, QStringLiteral("[4K Verify] manual verification started duration=") +
                                 QString::number(static_cast<long long>(duration)) + QLatin1Char('s'));
}

void PreviewSessionStore::finishManualFourKVerification() {
    FourKVerificationReport report;
    {
        std::lock_guard lock(fourKVerificationLock_);
        if (!isManualFourKVerificationActive_) {
            // Cancelled or ended meanwhile: the published report is not ours.
            return;
        }
        report = manualFourKVerifier_.report(manualFourKAudioDetected_, true);
        isManualFourKVerificationActive_ = false;
    }
    manualFourKVerificationWorkItem_ = {};
    if (!isVerifiedAtFourK(report)) {
        report.status = FourKVerificationReport::Status::failed;
        report.failureReason = manualFailureReason(report);
    }
    logInfo(captureCategory, QStringLiteral("[4K Verify] manual result status=") + statusName(report.status) +
                                 QLatin1Char(' ') + sizeText(report.width, report.height) + QStringLiteral(" fps=") +
                                 QString::number(report.measuredFPS, 'f', 1) + QStringLiteral(" frames=") +
                                 QString::number(report.frameCount) + QStringLiteral(" duration=") +
                                 QString::number(report.observedDuration, 'f', 1) + QStringLiteral("s maxPTSGap=") +
                                 QString::number(report.maxPTSGapMs) + QStringLiteral("ms audio=") +
                                 (report.audioDetected ? QStringLiteral("true") : QStringLiteral("false")));
    publish(fourKVerificationReport_, std::move(report));
}

void PreviewSessionStore::recordFourKVerificationSample(const platform::SampleBuffer& sample, std::int32_t width,
                                                        std::int32_t height, double callbackTime) {
    const double frameTime = sample.presentationTime.isValid() ? sample.presentationTime.seconds() : callbackTime;
    FourKVerificationReport automatic;
    std::optional<FourKVerificationReport> manual;
    bool handOff = false;
    {
        std::lock_guard lock(fourKVerificationLock_);
        const bool recentAudio = callbackTime - lastAudioVerificationTime_ < recentAudioSeconds;
        feedFourKVerifiersLocked(width, height, frameTime, recentAudio);
        automatic = latestAutomaticFourKReport_;
        if (isManualFourKVerificationActive_) {
            manual = manualFourKVerifier_.report(manualFourKAudioDetected_, true);
        }
        handOff = callbackTime - lastFourKVerificationUIUpdate_ >= reportHandOffIntervalSeconds ||
                  isVerifiedAtFourK(automatic) || (manual && isVerifiedAtFourK(*manual));
        if (handOff) {
            lastFourKVerificationUIUpdate_ = callbackTime;
        }
    }
    if (handOff) {
        post([this, automatic = std::move(automatic), manual = std::move(manual)] {
            publishFourKVerificationReport(automatic, manual);
        });
    }
}

void PreviewSessionStore::ingestFourKVerificationFrame(std::int32_t width, std::int32_t height, double pts,
                                                       bool recentAudio) {
    std::lock_guard lock(fourKVerificationLock_);
    feedFourKVerifiersLocked(width, height, pts, recentAudio);
}

void PreviewSessionStore::feedFourKVerifiersLocked(std::int32_t width, std::int32_t height, double frameTime,
                                                   bool recentAudio) {
    // Any size: what the device really delivers after a switch.
    negotiatedFormatVerifier_.ingest(width, height, 1, 1, frameTime);
    latestNegotiatedFormatReport_ = negotiatedFormatVerifier_.report(recentAudio, false);
    // Only an unbroken run of 4K frames counts towards verified 4K.
    if (width >= FourKFrameVerifier::verifiedMinWidth && height >= FourKFrameVerifier::verifiedMinHeight) {
        automaticFourKVerifier_.ingest(width, height, FourKFrameVerifier::verifiedMinWidth,
                                       FourKFrameVerifier::verifiedMinHeight, frameTime);
    } else {
        automaticFourKVerifier_.reset();
        automaticFourKVerified_ = false;
    }
    latestAutomaticFourKReport_ = automaticFourKVerifier_.report(recentAudio, false);
    if (isVerifiedAtFourK(latestAutomaticFourKReport_)) {
        automaticFourKVerified_ = true;
    }
    if (isManualFourKVerificationActive_) {
        manualFourKVerifier_.ingest(width, height, 1, 1, frameTime);
    }
}

void PreviewSessionStore::noteAudioForFourKVerification(double callbackTime) {
    std::lock_guard lock(fourKVerificationLock_);
    lastAudioVerificationTime_ = callbackTime;
    if (isManualFourKVerificationActive_) {
        manualFourKAudioDetected_ = true;
    }
}

void PreviewSessionStore::noteFourKVerificationAudio() {
    noteAudioForFourKVerification(now());
}

void PreviewSessionStore::publishFourKVerificationReport(const FourKVerificationReport& automatic,
                                                         const std::optional<FourKVerificationReport>& manual) {
    bool manualRunning = false;
    {
        std::lock_guard lock(fourKVerificationLock_);
        manualRunning = isManualFourKVerificationActive_;
    }
    if (manual) {
        // A measurement's progress replaces only its own manual report; once
        // the verdict is out (or the check was cancelled) a late progress
        // report must not cover it.
        if (manualRunning && fourKVerificationReport_.isManual) {
            publish(fourKVerificationReport_, *manual);
        }
        return;
    }
    if (manualRunning || fourKVerificationReport_.isManual) {
        return;
    }
    // A verified 4K report stays until another verified one replaces it.
    if (isVerifiedAtFourK(fourKVerificationReport_) && !isVerifiedAtFourK(automatic)) {
        return;
    }
    publish(fourKVerificationReport_, automatic);
}

void PreviewSessionStore::resetAutomaticFourKReport() {
    if (fourKVerificationReport_.isManual) {
        return;
    }
    publish(fourKVerificationReport_, FourKVerificationReport{});
}

}  // namespace framewell
