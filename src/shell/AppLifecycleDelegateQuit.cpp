#include "shell/AppLifecycleDelegate.h"

#include "shell/BoundedWait.h"

#include <QCoreApplication>

#include <chrono>

using namespace std::chrono_literals;

namespace framewell {

namespace {
constexpr auto studioOutputsStopBound = 8s;
constexpr auto captureDrainBound = 8s;
constexpr auto userDataCloseBound = 2s;
}  // namespace

AppLifecycleDelegate::TerminateReply AppLifecycleDelegate::applicationShouldTerminate() {
    if (isDuplicateInstance_) {
        return TerminateReply::now;
    }
    if (blockIfFirmwareWriting()) {
        return TerminateReply::cancel;
    }
    if (isTerminationPending_) {
        return TerminateReply::later;
    }
    std::optional<UserDataActivityFinishIntent> intent;
    if (UserDataCoordinator* coordinator = activeUserDataCoordinator()) {
        intent = UserDataActivityFinishIntent{coordinator->state().context, coordinator->revision()};
    }
    PreviewSessionStore* active = activeCaptureStore();
    const bool captureRecords = active != nullptr && (active->isRecording() || active->isRecordingActive());
    if (!captureRecords && !env_.studio.isRecordingBusy()) {
        isTerminationPending_ = true;
        setApplicationTerminating(true);
        beginTerminationOperation(captureStore());
        startTerminationSequence(intent);
        return TerminateReply::later;
    }
    const int answer = env_.alerts.runModal(recordingQuitAlert(env_.l10n));
    if (answer != 0) {
        return TerminateReply::cancel;
    }
    isTerminationPending_ = true;
    setApplicationTerminating(true);
    beginTerminationOperation(captureStore());
    if (captureRecords) {
        QPointer<AppLifecycleDelegate> self(this);
        active->stopRecording([self, intent] {
            if (self) {
                self->continueAfterRecordingStopped(intent);
            }
        });
    } else {
        startTerminationSequence(intent);
    }
    return TerminateReply::later;
}

void AppLifecycleDelegate::requestQuit() {
    if (applicationShouldTerminate() == TerminateReply::now && env_.hooks.terminate) {
        env_.hooks.terminate();
    }
}

void AppLifecycleDelegate::replyToTermination(bool terminate) {
    if (terminate && env_.hooks.terminate) {
        env_.hooks.terminate();
    }
    emit terminationReplied(terminate);
}

void AppLifecycleDelegate::beginTerminationOperation(PreviewSessionStore& store) {
    const QUuid operationID = QUuid::createUuid();
    terminationGraphOperationID_ = operationID;
    store.setTerminationOperationID(operationID);
}

void AppLifecycleDelegate::continueAfterRecordingStopped(std::optional<UserDataActivityFinishIntent> intent) {
    // The recording's stop completion; the sequence goes on from the main thread.
    QPointer<AppLifecycleDelegate> self(this);
    env_.scheduler.post([self, intent] {
        if (self) {
            self->startTerminationSequence(intent);
        }
    });
}

void AppLifecycleDelegate::startTerminationSequence(std::optional<UserDataActivityFinishIntent> intent) {
    // The studio step is the awaited one until it answers: a cancel meanwhile
    // makes its late answer do nothing.
    const QUuid stepID = QUuid::createUuid();
    terminationFinishID_ = stepID;
    awaitBounded(env_.studio.stopAllOutputsAndWait(), env_.scheduler, studioOutputsStopBound, this,
                 [this, stepID, intent](bool stopped) {
                     if (terminationFinishID_ != stepID) {
                         return;
                     }
                     terminationFinishID_.reset();
                     if (!stopped) {
                         logWarning("Studio", QStringLiteral("Studio recording is still finalizing; application quit canceled"));
                         cancelTermination();
                         return;
                     }
                     drainCaptureGraph(intent);
                 });
}

void AppLifecycleDelegate::drainCaptureGraph(std::optional<UserDataActivityFinishIntent> intent) {
    isTerminationPending_ = true;
    setApplicationTerminating(true);
    const QUuid operationID = terminationGraphOperationID_.value_or(QUuid::createUuid());
    terminationGraphOperationID_ = operationID;
    terminationFinishID_ = operationID;
    QPointer<PreviewSessionStore> store(&captureStore());
    QPointer<AppLifecycleDelegate> self(this);
    store->stopSessionForTermination(operationID, [self, operationID, intent](bool drained) {
        if (self) {
            self->captureGraphDrainFinished(drained, operationID, intent);
        }
    });
    env_.scheduler.postAfter(captureDrainBound, [self, operationID, store] {
        if (self) {
            self->captureGraphDrainFailed(operationID, store);
        }
    });
}

void AppLifecycleDelegate::captureGraphDrainFinished(bool drained, const QUuid& operationID,
                                                     std::optional<UserDataActivityFinishIntent> intent) {
    if (terminationFinishID_ != operationID || !isTerminationPending_) {
        return;
    }
    if (drained) {
        terminationFinishID_.reset();
        closeUserDataActivity(intent);
    } else {
        captureGraphDrainFailed(operationID, &captureStore());
    }
}

void AppLifecycleDelegate::captureGraphDrainFailed(const QUuid& operationID, QPointer<PreviewSessionStore> store) {
    if (terminationFinishID_ != operationID) {
        return;
    }
    logWarning("Capture", QStringLiteral("Capture graph did not drain; application quit canceled"));
    if (store) {
        store->setLastError(env_.l10n.localized(QStringLiteral("mac.quit.capture_not_stopped")));
    }
    cancelTermination();
}

void AppLifecycleDelegate::closeUserDataActivity(std::optional<UserDataActivityFinishIntent> intent) {
    UserDataCoordinator* coordinator = activeUserDataCoordinator();
    if (coordinator == nullptr || !intent || !coordinator->state().accountScoped) {
        finishTermination();
        return;
    }
    isTerminationPending_ = true;
    setApplicationTerminating(true);
    const QUuid finishID = QUuid::createUuid();
    terminationFinishID_ = finishID;
    const platform::Clock& clock = env_.scheduler.clock();
    const auto uptime = clock.monotonicNow().time_since_epoch();
    awaitBounded(coordinator->finishActivity(*intent, clock.currentDateTimeUtc(), uptime), env_.scheduler,
                 userDataCloseBound, this,
                 [this, finishID](bool finished) { userDataActivityCloseFinished(finishID, finished); });
}

void AppLifecycleDelegate::userDataActivityCloseFinished(const QUuid& finishID, bool finished) {
    if (terminationFinishID_ != finishID) {
        return;
    }
    terminationFinishID_.reset();
    if (!finished) {
        logWarning("UserData", QStringLiteral("User data activity close did not finish local persistence"));
    }
    finishTermination();
}

void AppLifecycleDelegate::finishTermination() {
    if (!isTerminationPending_) {
        return;
    }
    if (blockIfFirmwareWriting() || captureStore().isRunning()) {
        cancelTermination();
        return;
    }
    replyToTermination(true);
}

void AppLifecycleDelegate::cancelTermination() {
    if (!isTerminationPending_) {
        return;
    }
    terminationFinishID_.reset();
    if (terminationGraphOperationID_) {
        captureStore().clearTerminationOperation(*terminationGraphOperationID_);
        terminationGraphOperationID_.reset();
    }
    isTerminationPending_ = false;
    setApplicationTerminating(false);
    if (env_.hooks.resumeCapture) {
        env_.hooks.resumeCapture();  // the drain may have stopped it; the window stays
    }
    replyToTermination(false);
}

void AppLifecycleDelegate::applicationWillTerminate() {
    if (env_.hooks.closeUserDataPresentation) {
        env_.hooks.closeUserDataPresentation();
    }
    if (env_.hooks.endForegroundSession) {
        env_.hooks.endForegroundSession();
    }
    mainWindowResolvedObservation_.reset();
    if (focusWindowConnection_) {
        disconnect(focusWindowConnection_);
    }
    if (env_.hooks.resetRemoteControl) {
        env_.hooks.resetRemoteControl();
    }
    if (env_.hooks.stopStorageAccess) {
        env_.hooks.stopStorageAccess();
    }
}

}  // namespace framewell
