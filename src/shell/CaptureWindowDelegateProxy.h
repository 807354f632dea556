#pragma once

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/Scheduler.h"
#include "shell/AlertPresenter.h"
#include "studio/StudioMacController.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace framewell {

// The close guard of a main capture window, installed on the window as an
// event filter by the lifecycle delegate. Closing while a recording runs asks
// first, stops the recording and the studio outputs, and only then lets the
// window close; while studio outputs run it waits for them without asking.
// When the window does close, the capture engine's session work stops. The
// lifecycle delegate may turn the close of the last main window into a quit.
// Other filters and the window's own close handling still see every event
// and may still refuse the close.
class CaptureWindowDelegateProxy final : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        platform::Scheduler& scheduler;
        FileLogger& log;
        L10nManager& l10n;
        AlertPresenter& alerts;
        StudioMacController& studio;
        PreviewSessionStore& store;
    };

    CaptureWindowDelegateProxy(QWidget& window, Collaborators collaborators,
                               std::function<void(QWidget*)> onWindowWillClose, QObject* parent = nullptr);
    ~CaptureWindowDelegateProxy() override;

    QWidget* window() const { return window_; }
    // When set and it answers true for a close request, the request became
    // a quit request of the application (whose guard asks and stops what
    // runs): the window stays until the application ends or the quit is
    // cancelled.
    void setCloseQuits(std::function<bool()> closeQuits) { closeQuits_ = std::move(closeQuits); }
    // A confirmed close waits for a recording or the studio outputs to stop;
    // further close requests are refused meanwhile.
    bool isClosePending() const { return isClosePending_; }

    // Whether the window may close now (starting the confirmed close when
    // something must stop first).
    bool windowShouldClose();
    void closeAfterStudioOutputsStop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();

    QPointer<QWidget> window_;
    Collaborators collaborators_;
    std::function<void(QWidget*)> onWindowWillClose_;
    std::function<bool()> closeQuits_;
    bool completingConfirmedClose_ = false;
    bool isClosePending_ = false;
    bool closeRequested_ = false;
    // Deferred capture actions of this window run only while it holds this lease.
    QUuid captureUILease_;
};

}  // namespace framewell
