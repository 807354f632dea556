// Video device configuration of the capture engine: turning one capture card
// or camera into the session's video graph, committing it, the background
// evaluation of whether the device actually opened and the late-audio
// baseline follow-up.

#include "capture/engine/PreviewSessionStore.h"
#include "platform/capture/CaptureFourCC.h"

#include "capture/engine/CaptureLogText.h"

#include "app/FileLogger.h"
#include "capture/CaptureDeviceDescriptions.h"
#include "capture/CaptureDeviceKind.h"
#include "capture/Resolution4KCoordinator.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/CrashReporter.h"
#include "platform/MainThread.h"
#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureSessionPreset.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace framewell {

namespace {

using captureLogText::boolText;
using captureLogText::decimalText;

const QString captureCategory = QStringLiteral("Capture");

QString sizeText(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

QString presetName(const char* preset) {
    return QString::fromLatin1(preset);
}

QString authorizationText(platform::CaptureAuthorizationStatus status) {
    switch (status) {
    case platform::CaptureAuthorizationStatus::notDetermined: return QStringLiteral("notDetermined");
    case platform::CaptureAuthorizationStatus::restricted: return QStringLiteral("restricted");
    case platform::CaptureAuthorizationStatus::denied: return QStringLiteral("denied");
    case platform::CaptureAuthorizationStatus::authorized: return QStringLiteral("authorized");
    }
    return QStringLiteral("unknown");
}

}  // namespace

// ---- Configuration ----

bool PreviewSessionStore::isConfirmedNativeCaptureSource(const QString& uniqueID) const {
    const std::optional<MacPrimarySourceIdentity>& confirmed = confirmedPrimarySource();
    return confirmed && confirmed->kind == MacPrimarySourceIdentity::Kind::nativeCapture &&
           confirmed->identifier == uniqueID;
}

bool PreviewSessionStore::isLifecycleTransitionPending() const {
    return isStarting_ || isStopping_ || lifecycle_.isTerminationPending();
}

void PreviewSessionStore::configureVideoDevice(const std::shared_ptr<platform::CaptureDevice>& device,
                                               const std::optional<platform::CaptureFormatDescription>& targetFormat,
                                               bool isExactMS2130) {
    platform::assertMainThread();
    if (!device || !isConfirmedNativeCaptureSource(device->uniqueID())) {
        logInfo(captureCategory, QStringLiteral("[Configure] held — source has not been confirmed"));
        return;
    }
    if (isLifecycleTransitionPending()) {
        logInfo(captureCategory, QStringLiteral("[Configure] rejected during session lifecycle transition"));
        return;
    }

    std::unique_lock graphLock(graph_.mutationLock);
    const std::shared_ptr<platform::CaptureSession> session = this->session();
    const bool sessionRunning = session->isRunning();
    logInfo(captureCategory, QStringLiteral("[Configure] entry — device=") + device->localizedName() +
                                 QStringLiteral(" (uid=") + device->uniqueID() + QStringLiteral(", modelID=") +
                                 device->modelID() + QStringLiteral("), targetFormat=") +
                                 (targetFormat ? QStringLiteral("set") : QStringLiteral("nil")) +
                                 QStringLiteral(", session.isRunning=") + boolText(sessionRunning) +
                                 QStringLiteral(", isActivelyRecording=") + boolText(recordingActivityMirror()));

    cancelAudioAttachRetry();
    stabilizesStandaloneUACOutputTiming_ =
        isExactMS2130 || device->uniqueID().trimmed().toLower().endsWith(QLatin1String("345f2130"));
    publish(hasReceivedAudioSample_, false);
    const double configurationStart = now();

    if (recordingActivityMirror()) {
        publish(lastError_, text(QStringLiteral("error.cannot_switch_recording")));
        return;
    }
    // Committing the confirmed native device ends a phone source that fed
    // the workspace until now.
    if (isExternalVideoSourceActive_.load()) {
        resetExternalVideoSourceState();
    }

    if (sessionRunning || isRunning_) {
        // A running session is never stopped here on the main thread: the stop
        // goes through the lifecycle like any other (generation advanced,
        // isStopping set, stopRunning on the lifecycle queue), and the graph
        // change continues from the stop's completion on the main thread.
        // Until then every other configuration, start or reset sees the
        // stopping state and waits or is refused. A later lifecycle request
        // that supersedes this stop also drops the configuration with it; the
        // main window configures again on its next connect.
        graphLock.unlock();
        QPointer<PreviewSessionStore> weakSelf(this);
        stopSession([weakSelf, device, targetFormat, isExactMS2130, configurationStart] {
            if (PreviewSessionStore* self = weakSelf.data()) {
                self->continueVideoConfiguration(device, targetFormat, isExactMS2130, configurationStart,
                                                 /*afterLifecycleStop=*/true);
            }
        });
        return;
    }
    continueVideoConfiguration(device, targetFormat, isExactMS2130, configurationStart, /*afterLifecycleStop=*/false);
}

void PreviewSessionStore::continueVideoConfiguration(const std::shared_ptr<platform::CaptureDevice>& device,
                                                     const std::optional<platform::CaptureFormatDescription>& targetFormat,
                                                     bool isExactMS2130, double configurationStart,
                                                     bool afterLifecycleStop) {
    if (afterLifecycleStop) {
        // The world may have moved on while the session stopped.
        if (!isConfirmedNativeCaptureSource(device->uniqueID())) {
            logInfo(captureCategory, QStringLiteral("[Configure] held — source has not been confirmed"));
            return;
        }
        if (isLifecycleTransitionPending()) {
            logInfo(captureCategory, QStringLiteral("[Configure] rejected during session lifecycle transition"));
            return;
        }
        if (recordingActivityMirror()) {
            publish(lastError_, text(QStringLiteral("error.cannot_switch_recording")));
            return;
        }
    }

    std::lock_guard graphLock(graph_.mutationLock);
    const std::shared_ptr<platform::CaptureSession> session = this->session();
    if (session->isRunning()) {
        // Only a lifecycle step can start the session, and none may run while
        // this configuration is in progress; never reconfigure under a stream.
        logInfo(captureCategory, QStringLiteral("[Configure] rejected during session lifecycle transition"));
        return;
    }

    // Preparation.
    captureDiagnostics_->reset(targetFormat ? sizeText(targetFormat->width, targetFormat->height)
                                            : QStringLiteral("automatic"));
    resolution4K_->reset();
    {
        std::lock_guard frameLock(latestFrameLock_);
        latestScreenshotPixelBuffer_.reset();
        latestCGImage_ = QImage();
    }
    const int stopRunningMs = static_cast<int>((now() - configurationStart) * 1000.0);
    const double removalStart = now();

    // Teardown: inputs and the audio-data output go every time (audio is
    // attached again afterwards); the video-data and movie outputs stay.
    session->beginConfiguration();
    std::shared_ptr<platform::CaptureOutput> removedAudioOutput;  // released once its callbacks end
    removedAudioOutput = graph_.detachAudioDataOutput(captureOutputCallbackGate_, session.get());
    graph_.removeAudioInput(session.get());
    if (graph_.videoInput) {
        session->removeInput(graph_.videoInput);
        graph_.videoInput.reset();
    }
    const int removeMs = static_cast<int>((now() - removalStart) * 1000.0);
    const double preCommitStart = now();

    // Session preset: the exact 345F:2130 sample-buffer path asks for 1080p
    // explicitly; leaving it returns the session to the automatic preset.
    const QString preset1080 = presetName(platform::captureSessionPreset1920x1080);
    const QString presetHigh = presetName(platform::captureSessionPresetHigh);
    bool presetReady = true;
    bool explicitPreset = false;
    const auto setPreset = [&](const QString& preset) {
        if (!session->canSetSessionPreset(preset)) {
            return false;
        }
        return !platform::ObjCExceptionCatcher::catchExceptionIn([&] { session->setSessionPreset(preset); });
    };
    if (isExactMS2130 && targetFormat && targetFormat->width == 1920 && targetFormat->height == 1080) {
        if (setPreset(preset1080)) {
            explicitPreset = true;
        } else {
            publish(lastError_, text(QStringLiteral("error.video_input_failed")));
            logError(captureCategory,
                     QStringLiteral("[MS2130 Stability] explicit 1080p preset unavailable; startup rejected"));
            presetReady = false;
        }
    } else if (session->sessionPreset() == preset1080) {
        if (!setPreset(presetHigh)) {
            publish(lastError_, text(QStringLiteral("error.video_input_failed")));
            logError(captureCategory, QStringLiteral("[Capture] automatic preset unavailable; startup rejected"));
            presetReady = false;
        }
    }

    if (presetReady) {
        attachVideoDevice(session, device, targetFormat, isExactMS2130, explicitPreset);
    }
    // The input was added just now (the teardown dropped the old one). Its
    // open state means something only once a start has answered, so the
    // evaluation waits for the next start completion (finishStart), which
    // also reads the format this configuration applied.
    deviceOpenEvaluation_->markConfigured(graph_.videoInput ? device : nullptr);

    // The commit runs after every outcome above, successful or not.
    commitVideoConfiguration(preCommitStart, device, isExactMS2130, targetFormat, stopRunningMs, configurationStart,
                             removeMs);
    releaseOutputWhenIdle(std::move(removedAudioOutput));
}

bool PreviewSessionStore::attachVideoDevice(const std::shared_ptr<platform::CaptureSession>& session,
                                            const std::shared_ptr<platform::CaptureDevice>& device,
                                            const std::optional<platform::CaptureFormatDescription>& targetFormat,
                                            bool isExactMS2130, bool explicitPreset) {
    // Device input.
    auto made = services_.captureBackend->makeDeviceInput(device);
    if (!made) {
        reportCaptureConnectFailure(made.error().localizedDescription, made.error().domain, made.error().code);
        return false;
    }
    const std::shared_ptr<platform::CaptureDeviceInput> input = *made;
    const bool added = session->canAddInput(input) &&
                       !platform::ObjCExceptionCatcher::catchExceptionIn([&] { session->addInput(input); });
    if (!added) {
        publish(lastError_, text(QStringLiteral("error.video_input_failed")));
        return false;
    }
    graph_.videoInput = input;
    publish(currentDeviceName_, device->localizedName());
    publish(lastError_, QString());

    // Format choice: a capture card without a requested format runs the
    // fastest format of its current size; other devices keep theirs.
    std::optional<platform::CaptureFormatDescription> chosen = targetFormat;
    if (!chosen && isExternalCaptureCard(device)) {
        if (const std::optional<platform::CaptureFormatDescription> reference = device->activeFormat()) {
            const std::vector<platform::CaptureFormatDescription> formats = device->formats();
            const double referenceRate = CaptureDeviceDescriptions::bestFrameRate(*reference);
            double best = referenceRate;
            const platform::CaptureFormatDescription* candidate = nullptr;
            int sameSize = 0;
            for (const auto& format : formats) {
                if (format.width != reference->width || format.height != reference->height) {
                    continue;
                }
                ++sameSize;
                const double rate = CaptureDeviceDescriptions::bestFrameRate(format);
                if (rate > best + 0.5) {
                    best = rate;
                    candidate = &format;
                }
            }
            const QString size = sizeText(reference->width, reference->height);
            const QString scanned = QString::number(sameSize) + QLatin1Char('/') + QString::number(formats.size());
            if (candidate) {
                logInfo(captureCategory, QStringLiteral("★ Auto-format-upgrade: ") + size + QStringLiteral(" refMaxFps=") +
                                             decimalText(referenceRate) + QStringLiteral(" → bestMaxFps=") +
                                             decimalText(best) + QStringLiteral(" (scanned ") + scanned +
                                             QStringLiteral(" formats, target=nil)"));
                chosen = *candidate;
            } else {
                logInfo(captureCategory, QStringLiteral("★ Auto-format-upgrade: no better format found (") + size +
                                             QStringLiteral(" maxFps=") + decimalText(referenceRate) +
                                             QStringLiteral(", scanned ") + scanned +
                                             QStringLiteral(") → re-apply referenceFormat to lock fps duration"));
                chosen = *reference;
            }
        }
    }

    // Format application: the device is pinned to the format's fastest rate.
    if (chosen) {
        if (const auto locked = device->lockForConfiguration(); !locked) {
            reportCaptureConnectFailure(locked.error().localizedDescription, locked.error().domain, locked.error().code);
            return false;
        }
        std::vector<platform::CaptureFrameRateRange> ranges = chosen->frameRateRanges;
        std::stable_sort(ranges.begin(), ranges.end(),
                         [](const auto& a, const auto& b) { return a.maxFrameRate > b.maxFrameRate; });
        const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn([&] {
            device->setActiveFormat(*chosen);
            if (!ranges.empty()) {
                device->setActiveVideoMinFrameDuration(ranges.front().minFrameDuration);
                device->setActiveVideoMaxFrameDuration(ranges.front().minFrameDuration);
            }
        });
        if (caught) {
            device->unlockForConfiguration();
            reportCaptureConnectFailure(caught->localizedDescription,
                                        QString::fromLatin1(platform::CaughtExceptionError::domain),
                                        platform::CaughtExceptionError::code);
            return false;
        }
        const platform::CaptureFrameDuration minDuration = device->activeVideoMinFrameDuration();
        const double minSeconds =
            minDuration.isValid() ? minDuration.seconds() : std::numeric_limits<double>::quiet_NaN();
        logInfo(captureCategory, QStringLiteral("★ Format applied (pre-commit): activeFormat maxFps=") +
                                     decimalText(CaptureDeviceDescriptions::bestFrameRate(*chosen)) +
                                     QStringLiteral(", minDuration=") +
                                     (std::isfinite(minSeconds) ? QString::number(minSeconds, 'f', 4)
                                                                : QStringLiteral("nan")) +
                                     QStringLiteral("s"));
        if (explicitPreset) {
            const platform::CaptureFormatDescription active = device->activeFormat().value_or(*chosen);
            logInfo(captureCategory, QStringLiteral("[MS2130 Stability] pre-commit preset=") +
                                         session->sessionPreset() + QStringLiteral(" active=") +
                                         sizeText(active.width, active.height) + QStringLiteral(" subtype=") +
                                         QString::number(platform::CaptureFourCC::mediaSubtypeCode(active.fourCC)));
        }
        device->unlockForConfiguration();
    }

    // Outputs the session no longer holds are forgotten.
    if (graph_.movieOutput && !session->containsOutput(graph_.movieOutput)) {
        graph_.movieOutput.reset();
    }
    if (graph_.videoDataOutput && !session->containsOutput(graph_.videoDataOutput)) {
        captureOutputCallbackGate_.unregisterOutput(graph_.videoDataOutput->id());
        graph_.videoDataOutput->setSampleBufferDelegate({}, nullptr);
        releaseOutputWhenIdle(std::move(graph_.videoDataOutput));
    }

    // Movie-file output: the exact 345F:2130 card runs the sample-buffer path
    // only; every other device keeps one ready for recording.
    if (isExactMS2130) {
        if (graph_.movieOutput) {
            logInfo(captureCategory, QStringLiteral("[CaptureGraph] remove idle AVCaptureMovieFileOutput for exact "
                                                    "345F:2130 sample-buffer path"));
            session->removeOutput(graph_.movieOutput);
            graph_.movieOutput.reset();
        }
    } else if (!graph_.movieOutput) {
        logInfo(captureCategory, QStringLiteral("[CaptureGraph] add AVCaptureMovieFileOutput (recording=") +
                                     boolText(isRecording() || recordingActivityMirror()) + QStringLiteral(")"));
        auto output = platform::CaptureOutput::makeMovieFileOutput();
        if (session->canAddOutput(output) &&
            !platform::ObjCExceptionCatcher::catchExceptionIn([&] { session->addOutput(output); })) {
            graph_.movieOutput = std::move(output);
        }
    }

    // Video-data output: made once and kept, with its queue and delegate.
    if (!graph_.videoDataOutput) {
        auto output = platform::CaptureOutput::makeVideoDataOutput();
        output->setAlwaysDiscardsLateVideoFrames(true);
        if (!graph_.videoFrameQueue) {
            // One queue for the engine's life: a replaced output may still
            // hold the old queue while its last sample drains.
            graph_.videoFrameQueue =
                std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.capture.video-frame"));
        }
        output->setSampleBufferDelegate(
            [this](platform::CaptureOutput& source, const platform::SampleBuffer& sample) {
                handleCaptureSample(source, sample);
            },
            graph_.videoFrameQueue);
        if (session->canAddOutput(output) &&
            !platform::ObjCExceptionCatcher::catchExceptionIn([&] { session->addOutput(output); })) {
            graph_.videoDataOutput = output;
            captureOutputCallbackGate_.registerOutput(output->id());
        } else {
            output->setSampleBufferDelegate({}, nullptr);
        }
    }
    return true;
}

void PreviewSessionStore::reportCaptureConnectFailure(const QString& description, const QString& errorDomain,
                                                      int errorCode) {
    publish(lastError_, description);
    logError(captureCategory, QStringLiteral("AVCapture connect failed | ") + description);
    // Runtime evidence for support: the error, the device permissions and
    // what the capture path had done, in one line.
    const platform::CaptureBackend& backend = *services_.captureBackend;
    const QByteArray snapshot = QJsonDocument(makeCaptureDiagnosticSnapshot()).toJson(QJsonDocument::Compact);
    logger_.log(QStringLiteral("W"), QStringLiteral("Diagnostics"),
                QStringLiteral("Runtime evidence phase=capture_connect error_domain=%1 error_code=%2 underlying=none"
                               " main_thread=%3 camera=%4 microphone=%5 snapshot=%6")
                    .arg(errorDomain)
                    .arg(errorCode)
                    .arg(boolText(platform::isMainThread()),
                         authorizationText(backend.authorizationStatus(platform::CaptureMediaType::video)),
                         authorizationText(backend.authorizationStatus(platform::CaptureMediaType::audio)),
                         QString::fromUtf8(snapshot)));
    platform::CrashReporter::shared().log(QStringLiteral("macOS AVCapture connect failed: ") + description);
}

// ---- Commit ----

void PreviewSessionStore::commitVideoConfiguration(double preCommitStart,
                                                   const std::shared_ptr<platform::CaptureDevice>& device,
                                                   bool isExactMS2130,
                                                   const std::optional<platform::CaptureFormatDescription>& targetFormat,
                                                   int stopRunningMs, double configurationStart, int removeMs) {
    std::lock_guard graphLock(graph_.mutationLock);
    const std::shared_ptr<platform::CaptureSession> session = this->session();
    const int preCommitMs = static_cast<int>((now() - preCommitStart) * 1000.0);
    const double commitStart = now();

    captureDiagnostics_->recordStage(QStringLiteral("graph_commit_begin"));
    if (const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn([&] { session->commitConfiguration(); })) {
        logError(captureCategory, QStringLiteral("[Configure] commitConfiguration raised exception: ") +
                                      caught->localizedDescription);
    }
    captureDiagnostics_->recordStage(QStringLiteral("graph_commit_returned"));

    // Faces found in the previous device's picture mean nothing in the new
    // one. (The external-source reset for the committed input comes with the
    // source-switching work: done here it also resets the capture audio of a
    // recording that has just started.)
    if (const std::shared_ptr<platform::CaptureDeviceInput> input = currentVideoInput();
        input && input->device() && input->device()->uniqueID() == device->uniqueID()) {
        LUTLiveFaceTracker::shared().reset();
    }

    if (targetFormat && isExactMS2130) {
        const std::optional<platform::CaptureFormatDescription> active = device->activeFormat();
        logInfo(captureCategory,
                QStringLiteral("[MS2130 Stability] commit preset=") + session->sessionPreset() +
                    QStringLiteral(" target=") + sizeText(targetFormat->width, targetFormat->height) +
                    QStringLiteral(" active=") + (active ? sizeText(active->width, active->height) : sizeText(0, 0)) +
                    QStringLiteral(" subtype=") + QString::number(active ? platform::CaptureFourCC::mediaSubtypeCode(active->fourCC) : 0u) +
                    QStringLiteral(" duration=") + decimalText(device->activeVideoMinFrameDuration().seconds()));
    }

    captureDiagnostics_->bindVideoSource(graph_.videoDataOutput.get());
    publish(formatChangeCounter_, formatChangeCounter_ + 1);

    const int commitMs = static_cast<int>((now() - commitStart) * 1000.0);
    const int totalMs = static_cast<int>((now() - configurationStart) * 1000.0);
    logInfo(captureCategory, QStringLiteral("[Configure] timing — stopRunning=%1ms remove=%2ms preCommit=%3ms "
                                            "commit=%4ms TOTAL=%5ms device=")
                                     .arg(stopRunningMs)
                                     .arg(removeMs)
                                     .arg(preCommitMs)
                                     .arg(commitMs)
                                     .arg(totalMs) +
                                 device->localizedName());
}

// ---- Device-open evaluation ----

void PreviewSessionStore::evaluatePendingDeviceOpen() {
    deviceOpenEvaluation_->evaluatePending();
}

std::unique_ptr<EngineDeviceOpenEvaluation> PreviewSessionStore::makeDeviceOpenEvaluation() {
    EngineDeviceOpenEvaluation::Host host;
    host.utilityQueue = utilityQueue_;
    host.deviceManager = &deviceManager_;
    host.logger = &logger_;
    host.telemetry = &telemetry_;
    host.post = [this](std::function<void()> task) { post(std::move(task)); };
    host.isRunning = [this] { return isRunning_; };
    host.hasFreshVideoSignal = [this] { return hasFreshVideoSignal(); };
    host.publishChipQualityWarning = [this](const QString& warningKey) {
        publish(chipQualityWarning_, std::optional<QString>(warningKey));
    };
    return std::make_unique<EngineDeviceOpenEvaluation>(std::move(host));
}

// ---- External capture card ----

bool PreviewSessionStore::isExternalCaptureCard(const std::shared_ptr<platform::CaptureDevice>& device) {
    if (!device) {
        return false;
    }
    // The live object's own answers stand over its snapshot's.
    platform::CaptureDeviceDescription description = device->description();
    description.uniqueID = device->uniqueID();
    description.modelID = device->modelID();
    description.name = device->localizedName();
    return isCaptureCard(description);
}

// ---- Late-audio baseline ----

void PreviewSessionStore::resolveLateAudioBaseline(const QString& deviceID, bool baselineRestored,
                                                   double sessionStart) {
    platform::assertMainThread();
    if (!fourKStartup_.isLatePendingFor(deviceID, sessionStart) || lifecycle_.sessionStartTime() != sessionStart ||
        !graph_.videoInput || graph_.videoInput->device()->uniqueID() != deviceID) {
        return;
    }
    fourKStartup_.setLatePending(std::nullopt);
    if (resolution4K_->enabled() &&
        resolution4K_->state().kind() == Resolution4KCoordinator::UpgradeState::Kind::idle) {
        completeDeferredStartupBaseline(baselineRestored, sessionStart);
    }
}

void PreviewSessionStore::completeDeferredStartupBaseline(bool baselineRestored, double sessionStart) {
    if (lifecycle_.sessionStartTime() != sessionStart || !fourKStartup_.takeDeferral(sessionStart)) {
        return;
    }
    if (baselineRestored) {
        scheduleAutomaticFourKStartup(QStringLiteral("post-audio-baseline"), 0.5, sessionStart);
        return;
    }
    fourKStartup_.markAttempted(sessionStart);
    logWarning(captureCategory,
               QStringLiteral("[4K] automatic startup suppressed — deferred 1080p60 baseline was not restored"));
}

}  // namespace framewell
