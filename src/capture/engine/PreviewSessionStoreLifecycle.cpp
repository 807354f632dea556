// Session lifecycle of the capture engine: start, stop, reset and the
// termination stop, the connect-attempt telemetry around them and the
// logging of library exceptions raised by lifecycle calls.
//
// Every start, stop and full reset moves the lifecycle generation
// on before it queues anything, and each asynchronous completion carries the
// generation and the session it was issued for. A completion that finds
// either changed has been superseded: it leaves the published flags to the
// newer operation and answers its caller with a "did not happen" result, so
// every caller's completion runs exactly once.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/CaptureStartFailure.h"
#include "capture/engine/CaptureTelemetry.h"
#include "platform/CrashReporter.h"
#include "platform/MainThread.h"
#include "platform/ObjCExceptionCatcher.h"

#include <QJsonDocument>
#include <QPointer>

#include <cmath>
#include <utility>

namespace framewell {

namespace {

constexpr double blockedStartCheckSeconds = 5.0;
constexpr double connectTimeoutSeconds = 30.0;

const QString captureCategory = QStringLiteral("Capture");

// (now - start) in whole milliseconds, 0 below one millisecond.
std::int64_t elapsedMilliseconds(double start, double now) {
    const double ms = (now - start) * 1000.0;
    if (!std::isfinite(ms) || ms < 1.0) {
        return 0;
    }
    return static_cast<std::int64_t>(ms);
}

QString authorizationText(platform::CaptureAuthorizationStatus status) {
    switch (status) {
    case platform::CaptureAuthorizationStatus::notDetermined:
        return QStringLiteral("notDetermined");
    case platform::CaptureAuthorizationStatus::restricted:
        return QStringLiteral("restricted");
    case platform::CaptureAuthorizationStatus::denied:
        return QStringLiteral("denied");
    case platform::CaptureAuthorizationStatus::authorized:
        return QStringLiteral("authorized");
    }
    return QStringLiteral("unknown");
}

}  // namespace

// ---------------------------------------------------------------- start ----

void PreviewSessionStore::startSession(std::function<void()> onStillBlocked, std::function<void(bool)> completion) {
    platform::assertMainThread();
    if (isStopping_ || lifecycle_.isTerminationPending()) {
        logInfo(captureCategory, QStringLiteral("[Session Lifecycle] start rejected while stop/reset is draining"));
        if (completion) {
            completion(false);
        }
        return;
    }

    // Per-session signal state: nothing of the previous session carries over.
    const double startNow = now();
    resetSessionTelemetry();
    publish(measuredFPS_, 0.0);
    publish(actualResolution_, std::optional<QSize>{});
    publish(captureLatencyMs_, 0.0);
    publish(hasLiveFrame_, false);
    timing_.resetForSessionStart(startNow);
    publish(hasReceivedAudioSample_, false);

    {
        std::lock_guard lock(fourKVerificationLock_);
        automaticFourKVerifier_.reset();
        manualFourKVerifier_.reset();
        automaticFourKVerified_ = false;
        isManualFourKVerificationActive_ = false;
        manualFourKAudioDetected_ = false;
    }
    // The negotiated format is measured afresh for every session, like the
    // 4K verifiers.
    resetNegotiatedFormatVerification();
    manualFourKVerificationWorkItem_.cancel();
    manualFourKVerificationWorkItem_ = {};
    publish(fourKVerificationReport_, FourKVerificationReport{});

    // A new connect attempt, closed by the first frame, a failed start, a
    // stop or the time-out below, whichever comes first.
    const QUuid connectAttempt = lifecycle_.beginSession(startNow);
    if (telemetry_.isEnabled()) {
        telemetry_.reportConnectAttempted(connectAttempt, telemetrySourceKind());
    }
    postAfter(connectTimeoutSeconds, [this, attempt = connectAttempt] {
        if (!lifecycle_.isConnectAttemptOpen(attempt)) {
            return;
        }
        logWarning(captureCategory, QStringLiteral("[Session Lifecycle] connect attempt exceeded 30s without a terminal"));
        reportConnectTerminal(false, QStringLiteral("connect_timeout"), std::nullopt);
    });

    fourKStartup_.beginSession(lifecycle_.sessionStartTime());
    pendingFourKAfterAudioRetrySessionStart_.reset();

    post([this] { publish(hdmiSignalLockWarning_, std::optional<QString>{}); });

    const std::shared_ptr<platform::CaptureSession> startingSession = session();
    const std::uint64_t generation = lifecycle_.advanceGeneration();
    publish(isStarting_, true);
    logInfo(captureCategory,
            QStringLiteral("[Session Lifecycle] startRunning dispatched off main generation=%1").arg(generation));

    // The start step may block for as long as the driver takes to open the
    // device; it runs on the lifecycle queue so the main thread never waits.
    lifecycle_.queue()->async([this, self = QPointer<PreviewSessionStore>(this),
                                          scheduler = &mainScheduler_, generation, startingSession,
                                          completion = std::move(completion)]() mutable {
        bool running = false;
        std::optional<platform::CaughtExceptionError> error;
        {
            std::lock_guard graphLock(graph_.mutationLock);
            if (startingSession->isRunning()) {
                running = true;
            } else {
                captureDiagnostics_->recordStage(QStringLiteral("session_startRunning_begin"));
                error = platform::ObjCExceptionCatcher::catchExceptionIn([&] { startingSession->startRunning(); });
                captureDiagnostics_->recordStage(QStringLiteral("session_startRunning_returned"));
                running = !error && startingSession->isRunning();
            }
        }
        scheduler->post([self, generation, weakSession = std::weak_ptr<platform::CaptureSession>(startingSession),
                         running, error = std::move(error), completion = std::move(completion)]() mutable {
            if (!self) {
                if (completion) {
                    completion(false);
                }
                return;
            }
            self->finishStart(generation, std::move(weakSession), running, std::move(error), std::move(completion));
        });
    });

    postAfter(blockedStartCheckSeconds, [this, generation, weakSession = std::weak_ptr<platform::CaptureSession>(startingSession),
                                         onStillBlocked = std::move(onStillBlocked)] {
        const auto started = weakSession.lock();
        if (!lifecycle_.isCurrent(generation) || !started || started != session() || !isStarting_) {
            return;
        }
        logInfo(captureCategory,
                QStringLiteral("⚠ [Session Lifecycle] startRunning still blocked @+5s generation=%1"
                               " — UI remains responsive; replug USB capture card")
                    .arg(generation));
        if (onStillBlocked) {
            onStillBlocked();
        }
    });
}

void PreviewSessionStore::finishStart(std::uint64_t generation, std::weak_ptr<platform::CaptureSession> session,
                                      bool running, std::optional<platform::CaughtExceptionError> error,
                                      std::function<void(bool)> completion) {
    const auto started = session.lock();
    if (!lifecycle_.isCurrent(generation) || !started || started != this->session()) {
        // A later start, stop or reset owns the flags now; this start did not
        // take effect as far as its caller is concerned.
        logInfo(captureCategory,
                QStringLiteral("[Session Lifecycle] ignored stale start completion generation=%1").arg(generation));
        if (completion) {
            completion(false);
        }
        return;
    }

    publish(isStarting_, false);
    publish(isRunning_, running);
    if (error) {
        publish(lastError_, error->localizedDescription);
        logLifecycleException(*error, QStringLiteral("start"));
    } else if (const auto failure = running ? std::nullopt : started->lastStartFailure()) {
        // The device could not be opened or started: the user reads what
        // happened and what to do about it, and the window hears of it.
        const QString name = failure->device ? failure->device->localizedName() : QString();
        const QString message = l10n_.localized(captureStartFailureKey(failure->error), {name});
        publish(lastError_, message);
        logWarning(captureCategory, QStringLiteral("[Session Lifecycle] start failed device=\"%1\" domain=%2 code=%3 | %4")
                                        .arg(name, failure->error.domain)
                                        .arg(failure->error.code)
                                        .arg(failure->error.localizedDescription));
        notifications_.post(captureStartFailedNotification, std::any(message));
    }
    evaluatePendingDeviceOpen();

    if (running) {
        logInfo(captureCategory,
                QStringLiteral("[Session Lifecycle] startRunning completed generation=%1").arg(generation));
        sessionDidStart();
        if (completion) {
            completion(true);
        }
        return;
    }
    logInfo(captureCategory,
            QStringLiteral("[Session Lifecycle] startRunning returned without a running session generation=%1")
                .arg(generation));
    reportConnectTerminal(false, QStringLiteral("session_start_failed"), std::nullopt);
    if (completion) {
        completion(false);
    }
}

// ----------------------------------------------------------------- stop ----

void PreviewSessionStore::stopSession(std::function<void()> completion) {
    platform::assertMainThread();
    captureDiagnostics_->recordStage(QStringLiteral("capture_stop_requested"));

    if (lifecycle_.takeSessionEndedReport()) {
        const double sessionStart = lifecycle_.sessionStartTime();
        if (sessionStart > 0 && telemetry_.isEnabled()) {
            telemetry_.reportSessionEnded(elapsedMilliseconds(sessionStart, now()));
        }
    }
    reportConnectTerminal(false, QStringLiteral("session_stopped"), std::nullopt);

    if (isStopping_) {
        // The drain in flight stops the session; this stop only waits for it.
        if (completion) {
            enqueueAfterLifecycleDrain(std::move(completion));
        }
        return;
    }

    const std::shared_ptr<platform::CaptureSession> stoppingSession = session();
    const std::uint64_t generation = lifecycle_.advanceGeneration();
    publish(isStarting_, false);
    publish(isStopping_, true);
    publish(isRunning_, false);
    timing_.lastFrameReceivedTime.store(0);

    lifecycle_.queue()->async([this, self = QPointer<PreviewSessionStore>(this), scheduler = &mainScheduler_,
                                          generation, stoppingSession, completion = std::move(completion)]() mutable {
        std::lock_guard graphLock(graph_.mutationLock);
        if (stoppingSession->isRunning()) {
            if (const auto error =
                    platform::ObjCExceptionCatcher::catchExceptionIn([&] { stoppingSession->stopRunning(); })) {
                logError(captureCategory,
                         QStringLiteral("[Session Lifecycle] stopRunning raised NSException: ") + error->localizedDescription);
            }
        }
        logInfo(captureCategory, QStringLiteral("[Session Lifecycle] stop drained off main generation=%1").arg(generation));
        scheduler->post([self, generation, weakSession = std::weak_ptr<platform::CaptureSession>(stoppingSession),
                         completion = std::move(completion)]() mutable {
            if (!self) {
                if (completion) {
                    completion();
                }
                return;
            }
            const auto stopped = weakSession.lock();
            self->finishLifecycleDrain(
                self->lifecycle_.isCurrent(generation) && stopped && stopped == self->session(),
                std::move(completion));
        });
    });

    publish(actualResolution_, std::optional<QSize>{});
    cancelManualFourKVerification();
    {
        std::lock_guard lock(fourKVerificationLock_);
        automaticFourKVerifier_.reset();
        automaticFourKVerified_ = false;
    }
    resetNegotiatedFormatVerification();
    fourKStartup_.clear(/*dropLatePending=*/false);
    pendingFourKAfterAudioRetrySessionStart_.reset();
    publish(fourKVerificationReport_, FourKVerificationReport{});
    timing_.clearPictureSize();
    signalWatchTimer_.cancel();
    signalWatchTimer_ = {};
}

void PreviewSessionStore::stopSessionForTermination(const QUuid& operationID, std::function<void(bool)> completion) {
    platform::assertMainThread();
    lifecycle_.setTerminationOperationID(operationID);
    stopSession([self = QPointer<PreviewSessionStore>(this), operationID, completion = std::move(completion)] {
        if (!completion) {
            return;
        }
        PreviewSessionStore* store = self.data();
        if (!store || store->lifecycle_.terminationOperationID() != operationID) {
            // The shell gave up on this operation (cleared or replaced it);
            // it still hears back once, with "not stopped cleanly".
            completion(false);
            return;
        }
        const auto current = store->session();
        const bool sessionRunning = current && current->isRunning();
        completion(!sessionRunning && !store->isStarting_ && !store->isStopping_);
    });
}

void PreviewSessionStore::clearTerminationOperation(const QUuid& operationID) {
    platform::assertMainThread();
    lifecycle_.clearTerminationOperation(operationID);
}

void PreviewSessionStore::enqueueAfterLifecycleDrain(std::function<void()> closure) {
    // The lifecycle queue is serial: the hop runs after every lifecycle step
    // queued before it, and the main queue keeps the order of the hops.
    lifecycle_.queue()->async([scheduler = &mainScheduler_, closure = std::move(closure)]() mutable {
        scheduler->post(std::move(closure));
    });
}

void PreviewSessionStore::finishLifecycleDrain(bool stillCurrent, std::function<void()> completion) {
    if (stillCurrent) {
        publish(isStopping_, false);
        if (completion) {
            completion();
        }
        return;
    }
    // Superseded: the newer operation owns `isStopping`. The caller still
    // hears back once, after the newer operation's drain.
    if (completion) {
        enqueueAfterLifecycleDrain(std::move(completion));
    }
}

// ---------------------------------------------------------------- reset ----

void PreviewSessionStore::resetSession(std::function<void()> completion) {
    platform::assertMainThread();
    if (lifecycle_.isTerminationPending()) {
        if (completion) {
            completion();
        }
        return;
    }
    captureDiagnostics_->recordStage(QStringLiteral("session_reset_requested"));

    if (isRecordingActive()) {
        logInfo(captureCategory, QStringLiteral("resetSession skipped — recording active"));
        if (completion) {
            completion();
        }
        return;
    }
    if (isStopping_) {
        logInfo(captureCategory, QStringLiteral("resetSession queued behind an in-flight lifecycle drain"));
        enqueueAfterLifecycleDrain([self = QPointer<PreviewSessionStore>(this), completion = std::move(completion)] {
            if (self) {
                self->resetSession(completion);
            } else if (completion) {
                completion();
            }
        });
        return;
    }

    logInfo(captureCategory,
            QStringLiteral("★ resetSession (full AVCaptureSession replace, ContentView will reconnect after 0.6s)"));
    if (isAudioPassthroughEnabled_) {
        stopAudioPassthrough(false, false);
    }

    const std::shared_ptr<platform::CaptureSession> oldSession = session();
    const std::uint64_t generation = lifecycle_.advanceGeneration();
    // Callbacks of the old outputs are refused from here on.
    captureOutputCallbackGate_.invalidateAll();
    publish(isStarting_, false);
    publish(isStopping_, true);
    publish(isRunning_, false);
    timing_.lastFrameReceivedTime.store(0);

    if (!captureSessionResetDriver_) {
        captureSessionResetDriver_ =
            std::make_unique<CaptureSessionResetDriver>(lifecycle_.queue(), mainScheduler_);
    }

    const QPointer<PreviewSessionStore> self(this);
    CaptureSessionResetDriver::Steps steps;
    steps.stop = [this, self, oldSession, scheduler = &mainScheduler_](const std::function<void()>& stopOldSession) {
        std::lock_guard graphLock(graph_.mutationLock);
        if (!oldSession->isRunning()) {
            return;
        }
        const auto error = platform::ObjCExceptionCatcher::catchExceptionIn([&] {
            captureDiagnostics_->recordStage(QStringLiteral("reset_stopRunning_begin"));
            stopOldSession();
            captureDiagnostics_->recordStage(QStringLiteral("reset_stopRunning_returned"));
        });
        if (error) {
            // The snapshot reads published state, which belongs to the main thread.
            scheduler->post([self, error = *error] {
                if (self) {
                    self->logLifecycleException(error, QStringLiteral("reset-stop"));
                }
            });
        }
    };
    steps.drain = [this] {
        captureDiagnostics_->recordStage(QStringLiteral("reset_callback_drain_begin"));
        if (!captureOutputCallbackGate_.waitForActiveCallbacks(CaptureOutputCallbackGate::defaultDrainTimeout)) {
            // A callback stuck in its work must not hold the session hostage;
            // the replacement goes ahead and the stuck callback's results are
            // refused by the gate's new generation.
            logWarning(captureCategory,
                       QStringLiteral("[Session Lifecycle] old session callbacks still running after %1ms; "
                                      "continuing reset")
                           .arg(CaptureOutputCallbackGate::defaultDrainTimeout.count()));
        }
        captureDiagnostics_->recordStage(QStringLiteral("reset_callback_drain_returned"));
        logInfo(captureCategory, QStringLiteral("[Session Lifecycle] old session drained off main after reset"));
    };
    steps.install = [self, generation, oldSession] {
        PreviewSessionStore* store = self.data();
        if (!store || !store->lifecycle_.isCurrent(generation) || store->session() != oldSession) {
            return;
        }
        std::lock_guard graphLock(store->graph_.mutationLock);
        store->installReplacementSession(store->services_.captureBackend->makeSession());
    };
    steps.finish = [self, generation, oldSession, completion = std::move(completion)]() mutable {
        PreviewSessionStore* store = self.data();
        if (!store) {
            if (completion) {
                completion();
            }
            return;
        }
        store->finishLifecycleDrain(
            store->lifecycle_.isCurrent(generation) && store->session() != oldSession,
            std::move(completion));
    };
    captureSessionResetDriver_->run(std::move(steps), [oldSession] { oldSession->stopRunning(); });
}

void PreviewSessionStore::installReplacementSession(std::shared_ptr<platform::CaptureSession> session) {
    captureDiagnostics_->reset(QStringLiteral("unknown"));
    captureDiagnostics_->recordStage(QStringLiteral("replacement_session_installed"));
    // Preset High and the runtime-error hook come with adoption.
    adoptSession(std::move(session));
    graph_.forgetForReplacedSession();
    publish(isEmbeddedAudio_, false);
    publish(hasReceivedAudioSample_, false);
    publish(hasLiveFrame_, false);
    publish(measuredFPS_, 0.0);
    publish(actualResolution_, std::optional<QSize>{});
    publish(captureLatencyMs_, 0.0);
    timing_.resetPictureTiming(now());
    lifecycle_.setSessionStartTime(0);
    fourKStartup_.clear(/*dropLatePending=*/true);
    pendingFourKAfterAudioRetrySessionStart_.reset();
    post([this] { publish(hdmiSignalLockWarning_, std::optional<QString>{}); });
    publish(formatChangeCounter_, formatChangeCounter_ + 1);
}

// ------------------------------------------------------- connect attempt ----

void PreviewSessionStore::reportConnectTerminal(bool success, const std::optional<QString>& errorCode,
                                                const std::optional<QString>& resolution) {
    const std::optional<double> startedAt = lifecycle_.closeConnectAttempt();
    if (!startedAt) {
        return;
    }
    if (!telemetry_.isEnabled()) {
        return;
    }
    telemetry_.reportConnectFinished(lifecycle_.connectAttemptID(), elapsedMilliseconds(*startedAt, now()), success,
                                     errorCode, resolution, telemetrySourceKind());
}

QString PreviewSessionStore::telemetrySourceKind() const {
    if (isExternalVideoSourceActive_) {
        return QStringLiteral("phone_source");
    }
    if (!graph_.videoInput) {
        return QStringLiteral("unknown");
    }
    return isExternalCaptureCard(graph_.videoInput->device()) ? QStringLiteral("capture_card")
                                                               : QStringLiteral("builtin_camera");
}

// -------------------------------------------------------------- failures ----

void PreviewSessionStore::logLifecycleException(const platform::CaughtExceptionError& error, const QString& operation) {
    logError(captureCategory, QStringLiteral("[Session Lifecycle] caught Objective-C exception operation=") + operation +
                                  QStringLiteral(" | ") + error.localizedDescription);
    platform::CrashReporter::shared().log(QStringLiteral("macOS AVCaptureSession lifecycle exception operation=") +
                                          operation);

    // Runtime evidence for support: the error, where it happened, the device
    // permissions and what the capture path had done, in one line.
    const auto& backend = services_.captureBackend;
    const QString camera = backend ? authorizationText(backend->authorizationStatus(platform::CaptureMediaType::video))
                                   : QStringLiteral("unknown");
    const QString microphone =
        backend ? authorizationText(backend->authorizationStatus(platform::CaptureMediaType::audio))
                : QStringLiteral("unknown");
    const QByteArray snapshot = QJsonDocument(makeCaptureDiagnosticSnapshot()).toJson(QJsonDocument::Compact);
    logger_.log(QStringLiteral("W"), QStringLiteral("Diagnostics"),
                QStringLiteral("Runtime evidence phase=session_%1 error_domain=%2 error_code=%3 underlying=none"
                               " main_thread=%4 camera=%5 microphone=%6 label=lifecycle_exception snapshot=%7")
                    .arg(operation, QString::fromLatin1(platform::CaughtExceptionError::domain))
                    .arg(platform::CaughtExceptionError::code)
                    .arg(platform::isMainThread() ? QStringLiteral("true") : QStringLiteral("false"), camera,
                         microphone, QString::fromUtf8(snapshot)));
}

// ------------------------------------------------------------------- 4K ----

void PreviewSessionStore::cancelManualFourKVerification() {
    manualFourKVerificationWorkItem_.cancel();
    manualFourKVerificationWorkItem_ = {};
    FourKVerificationReport automaticReport;
    {
        std::lock_guard lock(fourKVerificationLock_);
        isManualFourKVerificationActive_ = false;
        manualFourKVerifier_.reset();
        automaticReport = latestAutomaticFourKReport_;
    }
    publish(fourKVerificationReport_, std::move(automaticReport));
}

}  // namespace framewell
