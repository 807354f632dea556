#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "studio/StudioMacMainMode.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

namespace framewell {

inline constexpr const char* mainCaptureWindowIdentifier = "main";
inline constexpr const char* recoveredCaptureWindowIdentifier = "main-recovered";
inline constexpr const char* mainWindowResolvedNotification = "RavikFramewell.MainWindowResolved";

// A window's identifier is its object name. The main capture window is
// "main"; the recovery window is created as "main-recovered".
bool isMainCaptureWindowIdentifier(const QString& identifier);

// Gives `window` the identifier "main"; true when it had another one before
// (or none). Main windows are never restored by the session manager.
bool claimMainWindowIdentity(QWidget& window);

// The minimum size of a main window: 960 × 700 in the director workspace,
// otherwise 480 × 320, never larger than the screen's visible frame (a small
// screen must still fit the window). Applied again on each workspace change.
QSize cappedMainWindowMinimumSize(StudioMacMainMode mode, const QRect& visibleFrame);
// Applies that minimum to `window` for the screen it is on.
void applyMainWindowMinimumSize(QWidget& window, StudioMacMainMode mode);

// Marks the window it is installed on as the main capture window: it claims
// the identity, announces the window once with "RavikFramewell.MainWindowResolved"
// (one main-queue turn later, so the window's own set-up finishes first) and
// calls `onWindowWillClose` when the window closes. Installed by the main
// window's content; moving it to another window announces that window once.
class CaptureMainWindowMarker final : public QObject {
    Q_OBJECT
public:
    CaptureMainWindowMarker(platform::Scheduler& scheduler, platform::NotificationCenter& notifications,
                            QObject* parent = nullptr);
    ~CaptureMainWindowMarker() override;

    void setOnWindowWillClose(std::function<void()> onWindowWillClose);

    // Watches `window` (none: watches nothing) and resolves it again: the
    // identity is claimed each time, the announcement is posted once per window.
    void attach(QWidget* window);
    QWidget* window() const { return window_; }

    // Called with the window's minimum size the first time a window is
    // resolved (the main window's forced minimum is applied once per window).
    void setOnFirstResolve(std::function<void(QWidget&)> onFirstResolve);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resolveWindow();

    platform::Scheduler& scheduler_;
    platform::NotificationCenter& notifications_;
    std::function<void()> onWindowWillClose_;
    std::function<void(QWidget&)> onFirstResolve_;
    QPointer<QWidget> window_;
    QPointer<QWidget> lastResolvedWindow_;
    bool closeRequested_ = false;
};

}  // namespace framewell
