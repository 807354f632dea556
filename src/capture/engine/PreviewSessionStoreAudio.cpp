// Audio input of the capture engine: putting the chosen sound route (the
// video device's embedded audio, a standalone USB audio device, or none)
// into the session, the bounded retry after a failed attach, the recovery
// of a standalone audio device that the system reports disconnected while
// the video keeps running, and the start, stop and rebuild requests of the
// monitor (passthrough) graph that an attach pauses and resumes.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/CaptureStartFailure.h"
#include "platform/CrashReporter.h"
#include "platform/MainThread.h"
#include "platform/ObjCExceptionCatcher.h"
#include "platform/SerialQueue.h"
#include "platform/capture/CaptureError.h"

#include <array>

namespace framewell {

namespace {

const QString audioCategory = QStringLiteral("Audio");

constexpr double fullAttachMuteSeconds = 1.0;
constexpr double passthroughStartCheckSeconds = 0.3;
constexpr std::array<double, 3> uacAttachRetryDelays{0.5, 1.5, 3.0};
constexpr double audioRuntimeRecoveryDelaySeconds = 0.5;
constexpr double audioRuntimeRecoveryMinimumInterval = 5.0;

bool carriesAudio(const platform::CaptureDevice& device) {
    return device.hasMediaType(platform::CaptureMediaType::audio) ||
           device.hasMediaType(platform::CaptureMediaType::muxed);
}

QString uniqueIDOf(const std::shared_ptr<platform::CaptureDeviceInput>& input) {
    return input && input->device() ? input->device()->uniqueID() : QString();
}

// Commits the session configuration when it leaves scope, whatever path the
// graph change took.
class ConfigurationCommit {
public:
    ConfigurationCommit(platform::CaptureSession& session, std::function<void(const QString&)> onException)
        : session_(session), onException_(std::move(onException)) {
        session_.beginConfiguration();
    }
    ~ConfigurationCommit() {
        if (const auto caught =
                platform::ObjCExceptionCatcher::catchExceptionIn([this] { session_.commitConfiguration(); })) {
            onException_(caught->localizedDescription);
        }
    }
    ConfigurationCommit(const ConfigurationCommit&) = delete;
    ConfigurationCommit& operator=(const ConfigurationCommit&) = delete;

private:
    platform::CaptureSession& session_;
    std::function<void(const QString&)> onException_;
};

}  // namespace

// ---- Attach ----

bool PreviewSessionStore::shouldUseEmbeddedAudio(const std::shared_ptr<platform::CaptureDevice>& videoDevice,
                                                 bool hasEmbeddedPort,
                                                 const std::shared_ptr<platform::CaptureDevice>& audioDevice) {
    if (!videoDevice || !(hasEmbeddedPort || carriesAudio(*videoDevice))) {
        return false;
    }
    return !audioDevice || audioDevice->uniqueID() == videoDevice->uniqueID();
}

void PreviewSessionStore::attachAudioInput(const std::shared_ptr<platform::CaptureDevice>& audioDevice,
                                           bool wantPassthrough, int retryAttempt, bool force) {
    platform::assertMainThread();
    // A phone source owns the engine: its audio is not ours to change.
    if (isExternalVideoSourceActive_) {
        return;
    }
    if (retryAttempt == 0) {
        cancelAudioAttachRetry();
    }

    const bool hasEmbeddedPort =
        graph_.videoInput && (graph_.videoInput->hasPort(platform::CaptureMediaType::audio) ||
                              graph_.videoInput->hasPort(platform::CaptureMediaType::muxed));
    if ((hasEmbeddedPort || audioDevice) &&
        services_.captureBackend->authorizationStatus(platform::CaptureMediaType::audio) !=
            platform::CaptureAuthorizationStatus::authorized) {
        logInfo(audioCategory, QStringLiteral("attachAudioInput skipped: mic not authorized"));
        return;
    }
    if (isStarting_) {
        logInfo(audioCategory, QStringLiteral("attachAudioInput skipped: capture session is starting"));
        return;
    }
    if (isStopping_) {
        logInfo(audioCategory, QStringLiteral("attachAudioInput skipped: capture session is stopping"));
        return;
    }
    // A recording owns the graph until it ends; only the monitor may start.
    if (isRecordingActive()) {
        if (wantPassthrough && !isAudioPassthroughEnabled_) {
            startAudioPassthrough();
        }
        return;
    }

    std::lock_guard graphLock(graph_.mutationLock);
    const std::shared_ptr<platform::CaptureDevice> videoDevice = graph_.videoDevice();
    const bool useEmbedded = shouldUseEmbeddedAudio(videoDevice, hasEmbeddedPort, audioDevice);

    const bool embeddedInPlace = useEmbedded && graph_.audioDataOutput && isEmbeddedAudio_;
    const bool standaloneInPlace = !useEmbedded && audioDevice && graph_.audioInput &&
                                   uniqueIDOf(graph_.audioInput) == audioDevice->uniqueID() && graph_.audioDataOutput &&
                                   !isEmbeddedAudio_;
    const bool nothingInPlace = !useEmbedded && !audioDevice && !graph_.audioInput && !graph_.audioDataOutput;

    if (!force && (embeddedInPlace || standaloneInPlace || nothingInPlace)) {
        // The route stands; only its name may have changed.
        if (standaloneInPlace) {
            publish(currentAudioDeviceName_, audioDevice->localizedName());
        } else if (embeddedInPlace) {
            publishEmbeddedAudioName(videoDevice);
        } else {
            publish(currentAudioDeviceName_, text(QStringLiteral("device.audio_disabled")));
            setAudioMeterLevel(0.0);
        }
        publish(audioAttachRetryPending_, false);
        if (wantPassthrough && !isAudioPassthroughEnabled_) {
            schedulePassthroughStartCheck();
        } else if (!wantPassthrough && isAudioPassthroughEnabled_) {
            stopAudioPassthrough(false, false);
        }
        return;
    }

    // Full re-attach: the monitor stays silent for a second while the new
    // route settles, and the diagnostics count the new output afresh.
    audioMuteUntil_ = now() + fullAttachMuteSeconds;
    publish(hasReceivedAudioSample_, false);
    captureDiagnostics_->clearAudio();
    const bool wasPassthrough = isAudioPassthroughEnabled_;
    if (wasPassthrough) {
        stopAudioPassthrough(false, false);
    }

    const std::shared_ptr<platform::CaptureSession> session = this->session();
    AudioGraphOutcome outcome = AudioGraphOutcome::disabled;
    {
        const ConfigurationCommit commit(*session, [this](const QString& description) {
            logError(audioCategory, QStringLiteral("Audio commitConfiguration raised exception: ") + description);
        });
        outcome =
            rebuildAudioGraph(*session, videoDevice, hasEmbeddedPort || (videoDevice && carriesAudio(*videoDevice)),
                              useEmbedded, audioDevice);
    }

    switch (outcome) {
    case AudioGraphOutcome::attached:
        publish(audioAttachRetryPending_, false);
        break;
    case AudioGraphOutcome::disabled:
        publish(audioAttachRetryPending_, false);
        return;  // nothing to monitor
    case AudioGraphOutcome::failedNoMonitor:
        scheduleUACAttachRetry(audioDevice, wantPassthrough, retryAttempt);
        return;
    case AudioGraphOutcome::failedWithMonitor:
        scheduleUACAttachRetry(audioDevice, wantPassthrough, retryAttempt);
        break;
    }

    if (wantPassthrough && (wasPassthrough || !isAudioPassthroughEnabled_)) {
        schedulePassthroughStartCheck();
    }
}

PreviewSessionStore::AudioGraphOutcome PreviewSessionStore::rebuildAudioGraph(
    platform::CaptureSession& session, const std::shared_ptr<platform::CaptureDevice>& videoDevice,
    bool videoCarriesAudio, bool useEmbedded, const std::shared_ptr<platform::CaptureDevice>& audioDevice) {
    // Tear down the previous route.
    graph_.removeAudioInput(&session);
    if (std::shared_ptr<platform::CaptureOutput> removed =
            graph_.detachAudioDataOutput(captureOutputCallbackGate_, &session)) {
        releaseOutputWhenIdle(std::move(removed));
    }
    publish(isEmbeddedAudio_, false);

    // One source per output: the card's own sound is routed only while it is
    // the chosen route, so a standalone device never mixes with it.
    const auto routeEmbeddedAudio = [this](bool enabled) {
        if (graph_.videoInput) {
            graph_.videoInput->setPortEnabled(platform::CaptureMediaType::audio, enabled);
        }
    };

    if (useEmbedded) {
        routeEmbeddedAudio(true);
        if (addAudioDataOutput(session)) {
            publishEmbeddedAudioName(videoDevice);
            publish(isEmbeddedAudio_, true);
            return AudioGraphOutcome::attached;
        }
        // The embedded output could not be added: go on as if the route were
        // not embedded.
    }

    if (!audioDevice) {
        publish(currentAudioDeviceName_, text(QStringLiteral("device.audio_disabled")));
        setAudioMeterLevel(0.0);
        return AudioGraphOutcome::disabled;
    }

    const auto failWith = [this](const QString& logLine) {
        publish(currentAudioDeviceName_, text(QStringLiteral("device.audio_disabled")));
        publish(lastError_, text(QStringLiteral("error.audio_input_failed")));
        logError(audioCategory, logLine);
    };

    auto input = services_.captureBackend->makeDeviceInput(audioDevice);
    if (!input) {
        const QString description = input.error().localizedDescription;
        publish(currentAudioDeviceName_, text(QStringLiteral("device.audio_disabled")));
        publish(lastError_, description);
        logError(audioCategory, QStringLiteral("Audio input creation failed: ") + description);
        logger_.logError(QStringLiteral("Audio input creation failed"), audioCategory, description);
        platform::CrashReporter::shared().log(QStringLiteral("macOS audio input creation failed: ") + description);
        return AudioGraphOutcome::failedNoMonitor;
    }

    const std::shared_ptr<platform::CaptureDeviceInput> audioInput = *input;
    if (session.canAddInput(audioInput) &&
        !platform::ObjCExceptionCatcher::catchExceptionIn([&] { session.addInput(audioInput); })) {
        graph_.audioInput = audioInput;
        routeEmbeddedAudio(false);
        publish(currentAudioDeviceName_, audioDevice->localizedName());
        if (addAudioDataOutput(session)) {
            return AudioGraphOutcome::attached;
        }
        failWith(QStringLiteral("Audio input added but audio output could not be added"));
        return AudioGraphOutcome::failedWithMonitor;
    }

    if (videoDevice && videoCarriesAudio) {
        logInfo(audioCategory,
                QStringLiteral("External audio canAddInput failed, trying embedded audio for muxed device"));
        routeEmbeddedAudio(true);
        if (addAudioDataOutput(session)) {
            publishEmbeddedAudioName(videoDevice);
            publish(isEmbeddedAudio_, true);
            logInfo(audioCategory, QStringLiteral("Muxed fallback succeeded: using embedded audio from ") +
                                       videoDevice->localizedName());
            return AudioGraphOutcome::attached;
        }
        failWith(QStringLiteral("Muxed fallback also failed: canAddOutput returned false"));
        return AudioGraphOutcome::failedNoMonitor;
    }
    failWith(QStringLiteral("External audio canAddInput failed, no muxed fallback available"));
    return AudioGraphOutcome::failedNoMonitor;
}

bool PreviewSessionStore::addAudioDataOutput(platform::CaptureSession& session) {
    const std::shared_ptr<platform::CaptureOutput> output = makeAudioDataOutputWithDelegate();
    if (!session.canAddOutput(output) ||
        platform::ObjCExceptionCatcher::catchExceptionIn([&] { session.addOutput(output); })) {
        output->setSampleBufferDelegate({}, nullptr);
        return false;
    }
    graph_.audioDataOutput = output;
    captureOutputCallbackGate_.registerOutput(output->id());
    captureDiagnostics_->bindAudioSource(output.get());
    return true;
}

std::shared_ptr<platform::CaptureOutput> PreviewSessionStore::makeAudioDataOutputWithDelegate() {
    // Default settings: samples arrive in the device's own format. Each
    // output gets a queue of its own, so the samples of a removed output
    // still draining never queue behind the new one's.
    auto output = platform::CaptureOutput::makeAudioDataOutput();
    graph_.audioMeterQueue = std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.capture.audio-meter"));
    output->setSampleBufferDelegate(
        [this](platform::CaptureOutput& source, const platform::SampleBuffer& sample) {
            handleCaptureSample(source, sample);
        },
        graph_.audioMeterQueue);
    return output;
}

void PreviewSessionStore::publishEmbeddedAudioName(const std::shared_ptr<platform::CaptureDevice>& videoDevice) {
    publish(currentAudioDeviceName_, (videoDevice ? videoDevice->localizedName() : QString()) + QLatin1Char(' ') +
                                         text(QStringLiteral("device.audio_embedded")));
}

// ---- Attach retry ----

void PreviewSessionStore::cancelAudioAttachRetry() {
    ++audioDeviceLookupGeneration_;  // a lookup on its way is for the cancelled retry
    audioAttachRetryWorkItem_.cancel();
    audioAttachRetryWorkItem_ = {};
    audioAttachRetryVideoUID_.reset();
    publish(audioAttachRetryPending_, false);
}

void PreviewSessionStore::scheduleUACAttachRetry(const std::shared_ptr<platform::CaptureDevice>& audioDevice,
                                                 bool wantPassthrough, int attempt) {
    if (attempt < 0 || attempt >= static_cast<int>(uacAttachRetryDelays.size()) || !graph_.videoInput) {
        publish(audioAttachRetryPending_, false);
        logWarning(audioCategory,
                   QStringLiteral("[Audio Startup] UAC attach retry exhausted or no active video device"));
        return;
    }
    const double delay = uacAttachRetryDelays[static_cast<std::size_t>(attempt)];
    audioAttachRetryWorkItem_.cancel();
    audioAttachRetryVideoUID_ = uniqueIDOf(graph_.videoInput);
    publish(audioAttachRetryPending_, true);
    logWarning(audioCategory, QStringLiteral("[Audio Startup] UAC attach failed — retry %1/%2 in %3s")
                                  .arg(attempt + 1)
                                  .arg(uacAttachRetryDelays.size())
                                  .arg(QString::number(delay, 'f', 1)));
    const QString audioUniqueID = audioDevice ? audioDevice->uniqueID() : QString();
    std::weak_ptr<platform::CaptureDevice> weakDevice = audioDevice;
    audioAttachRetryWorkItem_ =
        postAfter(delay, [this, audioUniqueID, weakDevice, next = attempt + 1, wantPassthrough] {
            performUACAttachRetry(audioUniqueID, weakDevice, next, wantPassthrough);
        });
}

void PreviewSessionStore::performUACAttachRetry(const QString& audioUniqueID,
                                                std::weak_ptr<platform::CaptureDevice> device, int attempt,
                                                bool wantPassthrough) {
    // Checked when the retry is due and again once the lookup has answered.
    const auto stillApplies = [this] {
        const std::optional<QString> videoUniqueID =
            graph_.videoInput ? std::optional<QString>(uniqueIDOf(graph_.videoInput)) : std::nullopt;
        if (isRecordingActive() || videoUniqueID != audioAttachRetryVideoUID_) {
            // The retry belonged to another video device, or a recording now
            // owns the graph: give it up.
            publish(audioAttachRetryPending_, false);
            audioAttachRetryWorkItem_ = {};
            audioAttachRetryVideoUID_.reset();
            return false;
        }
        return true;
    };
    if (!stillApplies()) {
        return;
    }
    // The endpoint may have been published again as a new device object.
    findAudioDevice(audioUniqueID, [this, stillApplies, audioUniqueID, device = std::move(device), attempt,
                                    wantPassthrough](std::shared_ptr<platform::CaptureDevice> audioDevice) {
        if (!stillApplies()) {
            return;
        }
        if (!audioDevice) {
            audioDevice = device.lock();
        }
        logInfo(audioCategory,
                QStringLiteral("[Audio Startup] retry %1 resolved current UAC uid=%2").arg(attempt).arg(audioUniqueID));
        attachAudioInput(audioDevice, wantPassthrough, attempt, false);
    });
}

void PreviewSessionStore::findAudioDevice(const QString& uniqueID,
                                          std::function<void(std::shared_ptr<platform::CaptureDevice>)> found) {
    platform::assertMainThread();
    const std::uint64_t lookup = ++audioDeviceLookupGeneration_;
    // Audio inputs only: listing the video devices would open every video node.
    deviceCache_->refreshAudio([this, uniqueID, lookup, found = std::move(found)] {
        if (lookup == audioDeviceLookupGeneration_) {
            found(deviceCache_->device(uniqueID));
        }
    });
}

// ---- Runtime recovery ----

void PreviewSessionStore::handleCaptureSessionRuntimeError(const platform::Notification& notification) {
    platform::assertMainThread();
    const auto* sender = std::any_cast<std::shared_ptr<platform::CaptureSession>>(&notification.object);
    const std::shared_ptr<platform::CaptureSession> current = session();
    if (!sender || !*sender || *sender != current) {
        return;
    }
    const QVariantMap& info = notification.userInfo;
    if (endSessionForFailedVideoStream(*current, info)) {
        return;
    }
    if (info.value(QString::fromLatin1(platform::captureSessionErrorDomainKey)).toString() !=
            QLatin1String(platform::captureFrameworkErrorDomain) ||
        !info.contains(QString::fromLatin1(platform::captureSessionErrorCodeKey)) ||
        info.value(QString::fromLatin1(platform::captureSessionErrorCodeKey)).toInt() !=
            platform::captureErrorDeviceWasDisconnected) {
        return;
    }
    const QString failedUniqueID =
        info.value(QString::fromLatin1(platform::captureSessionErrorDeviceUniqueIDKey)).toString();
    if (failedUniqueID.isEmpty() || !graph_.audioInput || !graph_.audioInput->device() ||
        failedUniqueID != graph_.audioInput->device()->uniqueID()) {
        return;
    }

    const double timestamp = now();
    if (!current->isRunning() || isStarting_ || isStopping_ || isExternalVideoSourceActive_ || isRecordingActive() ||
        (lastAudioRuntimeRecoveryAt_ != 0 &&
         timestamp - lastAudioRuntimeRecoveryAt_ < audioRuntimeRecoveryMinimumInterval) ||
        !graph_.videoInput) {
        return;
    }

    lastAudioRuntimeRecoveryAt_ = timestamp;
    cancelAudioRuntimeRecovery();
    publish(hasReceivedAudioSample_, false);
    publish(audioAttachRetryPending_, true);
    const bool wantPassthrough = isAudioPassthroughEnabled_;
    logWarning(
        audioCategory,
        QStringLiteral("[Audio Runtime] standalone UAC disconnected while video remained active; reattaching uid=") +
            failedUniqueID);
    std::weak_ptr<platform::CaptureSession> weakSession = current;
    audioRuntimeRecoveryWorkItem_ =
        postAfter(audioRuntimeRecoveryDelaySeconds,
                  [this, weakSession, videoUniqueID = uniqueIDOf(graph_.videoInput), failedUniqueID, wantPassthrough] {
                      performAudioRuntimeRecovery(weakSession, videoUniqueID, failedUniqueID, wantPassthrough);
                  });
}

bool PreviewSessionStore::endSessionForFailedVideoStream(const platform::CaptureSession& current,
                                                         const QVariantMap& info) {
    const platform::CaptureError error{info.value(QString::fromLatin1(platform::captureSessionErrorDomainKey)).toString(),
                                       info.value(QString::fromLatin1(platform::captureSessionErrorCodeKey)).toInt(),
                                       info.value(QString::fromLatin1(platform::captureSessionErrorDescriptionKey)).toString()};
    const auto videoDevice = graph_.videoDevice();
    if (!videoDevice ||
        info.value(QString::fromLatin1(platform::captureSessionErrorDeviceUniqueIDKey)).toString() !=
            videoDevice->uniqueID()) {
        return false;
    }
    // A picture device that went away takes the disconnect path.
    if (error.domain == QLatin1String(platform::captureFrameworkErrorDomain) &&
        error.code == platform::captureErrorDeviceWasDisconnected) {
        return false;
    }
    // Any other failure ended the picture's stream (a restart at a new
    // format or rate the bus or driver refused, a queue that broke): the
    // session ends as a start that failed would, with what to do about it.
    if (!current.isRunning() || isStarting_ || isStopping_) {
        return true;
    }
    const QString name = videoDevice->localizedName();
    logWarning(QStringLiteral("Capture"), QStringLiteral("[Session Lifecycle] video stream ended device=\"%1\" domain=%2 code=%3 | %4")
                                    .arg(name, error.domain)
                                    .arg(error.code)
                                    .arg(error.localizedDescription));
    stopSession();
    publish(lastError_, l10n_.localized(captureStartFailureKey(error), {name}));
    return true;
}

void PreviewSessionStore::performAudioRuntimeRecovery(std::weak_ptr<platform::CaptureSession> session,
                                                      const QString& videoUniqueID, const QString& audioUniqueID,
                                                      bool wantPassthrough) {
    // Checked when the recovery is due and again once the lookup has answered.
    // The finished work item stays stored while the lookup is on its way, so
    // a cancel in between still clears the pending flag.
    const auto stillApplies = [this, session = std::move(session), videoUniqueID, audioUniqueID] {
        const std::shared_ptr<platform::CaptureSession> recovered = session.lock();
        const bool applies = recovered && recovered == this->session() && recovered->isRunning() &&
                             graph_.videoInput && uniqueIDOf(graph_.videoInput) == videoUniqueID &&
                             graph_.audioInput && uniqueIDOf(graph_.audioInput) == audioUniqueID && !isStarting_ &&
                             !isStopping_ && !isExternalVideoSourceActive_ && !isRecordingActive();
        if (!applies) {
            audioRuntimeRecoveryWorkItem_ = {};
            publish(audioAttachRetryPending_, false);
        }
        return applies;
    };
    if (!stillApplies()) {
        return;
    }
    // The disconnected input is still attached, so its device object is the
    // fallback when the endpoint has not been published again.
    findAudioDevice(audioUniqueID, [this, stillApplies, wantPassthrough](std::shared_ptr<platform::CaptureDevice> audioDevice) {
        if (!stillApplies()) {
            return;
        }
        audioRuntimeRecoveryWorkItem_ = {};
        if (!audioDevice) {
            audioDevice = graph_.audioInput->device();
        }
        attachAudioInput(audioDevice, wantPassthrough, 0, true);
    });
}

void PreviewSessionStore::cancelAudioRuntimeRecovery() {
    platform::assertMainThread();
    ++audioDeviceLookupGeneration_;  // a lookup on its way is for the cancelled recovery
    const bool wasPending = audioRuntimeRecoveryWorkItem_.isValid() && !audioRuntimeRecoveryWorkItem_.isCancelled();
    audioRuntimeRecoveryWorkItem_.cancel();
    audioRuntimeRecoveryWorkItem_ = {};
    if (wasPending) {
        publish(audioAttachRetryPending_, false);
    }
}

// ---- Monitor graph requests ----

void PreviewSessionStore::schedulePassthroughStartCheck() {
    passthroughStartCheck_.cancel();
    passthroughStartCheck_ = postAfter(passthroughStartCheckSeconds, [this] {
        if (!isAudioPassthroughEnabled_) {
            startAudioPassthrough();
        }
    });
}

// The start, stop and rebuild of the monitor graph itself live with the
// passthrough engine.

void PreviewSessionStore::setAudioMeterLevel(double level) {
    if (audioMeter_->level() != level) {
        audioMeter_->setLevel(level);
    }
}

}  // namespace framewell
