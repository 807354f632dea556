#include "shell/CaptureWindowDelegateProxy.h"

#include "shell/BoundedWait.h"

#include <QCloseEvent>

#include <chrono>

using namespace std::chrono_literals;

namespace framewell {

namespace {
constexpr auto studioOutputsStopBound = 8s;
}

CaptureWindowDelegateProxy::CaptureWindowDelegateProxy(QWidget& window, Collaborators collaborators,
                                                       std::function<void(QWidget*)> onWindowWillClose,
                                                       QObject* parent)
    : QObject(parent), window_(&window), collaborators_(collaborators),
      onWindowWillClose_(std::move(onWindowWillClose)),
      captureUILease_(collaborators_.store.captureUILeaseRegistry().acquire()) {
    window.installEventFilter(this);
}

CaptureWindowDelegateProxy::~CaptureWindowDelegateProxy() {
    if (window_) {
        window_->removeEventFilter(this);
    }
}

bool CaptureWindowDelegateProxy::windowShouldClose() {
    if (completingConfirmedClose_) {
        return true;
    }
    if (isClosePending_) {
        return false;
    }
    if (closeQuits_ && closeQuits_()) {
        return false;
    }
    PreviewSessionStore& store = collaborators_.store;
    StudioMacController& studio = collaborators_.studio;
    const bool recording = store.isRecording() || studio.isRecordingBusy() || store.isRecordingActive();
    if (!recording) {
        if (studio.blocksModeSwitch()) {
            closeAfterStudioOutputsStop();
            return false;
        }
        return true;
    }
    const int answer = collaborators_.alerts.runModal(recordingQuitAlert(collaborators_.l10n));
    if (answer != 0) {
        return false;
    }
    isClosePending_ = true;
    if (store.isRecording() || store.isRecordingActive()) {
        QPointer<CaptureWindowDelegateProxy> self(this);
        QPointer<QWidget> window = window_;
        store.stopRecording([self, window] {
            if (self && window) {
                self->closeAfterStudioOutputsStop();
            }
        });
    } else {
        closeAfterStudioOutputsStop();
    }
    return false;
}

void CaptureWindowDelegateProxy::closeAfterStudioOutputsStop() {
    isClosePending_ = true;
    QPointer<QWidget> window = window_;
    awaitBounded(collaborators_.studio.stopAllOutputsAndWait(), collaborators_.scheduler, studioOutputsStopBound, this,
                 [this, window](bool stopped) {
                     if (!window) {
                         return;
                     }
                     isClosePending_ = false;
                     if (stopped) {
                         completingConfirmedClose_ = true;
                         window->close();
                     } else {
                         collaborators_.log.log(QStringLiteral("W"), QStringLiteral("Studio"),
                                                QStringLiteral("Studio recording is still finalizing; window close canceled"));
                     }
                 });
}

bool CaptureWindowDelegateProxy::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
        // The window's own close handling may still refuse; the close really
        // happens when the window hides within this same request.
        closeRequested_ = true;
        QPointer<CaptureWindowDelegateProxy> self(this);
        collaborators_.scheduler.post([self] {
            if (CaptureWindowDelegateProxy* proxy = self.data()) {
                proxy->closeRequested_ = false;
            }
        });
    } else if (event->type() == QEvent::Hide && closeRequested_) {
        closeRequested_ = false;
        windowWillClose();
        return false;  // `this` may be gone now
    }
    return QObject::eventFilter(watched, event);
}

void CaptureWindowDelegateProxy::windowWillClose() {
    PreviewSessionStore& store = collaborators_.store;
    // Only this window's deferred actions end; another capture window keeps its own.
    store.captureUILeaseRegistry().release(captureUILease_);
    if (store.isRecording() || store.isRecordingActive()) {
        store.stopRecording();
    }
    if (store.isAudioPassthroughEnabled()) {
        store.stopAudioPassthrough(true, false);
    }
    store.stopReplayBuffer();
    store.endGameSession();
    store.stopSession();
    QWidget* window = window_;
    auto onWindowWillClose = onWindowWillClose_;  // the callback may release this proxy
    if (onWindowWillClose) {
        onWindowWillClose(window);
    }
}

}  // namespace framewell
