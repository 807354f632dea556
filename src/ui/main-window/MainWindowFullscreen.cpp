#include "ui/main-window/MainWindowFullscreen.h"

#include "app/L10nManager.h"
#include "ui/main-window/FullscreenWindowPort.h"
#include "ui/main-window/MainWindowModel.h"

#include <chrono>
#include <utility>

namespace framewell {

namespace {

using namespace std::chrono_literals;

const QString gameModeReason = QStringLiteral("game-mode-toggle");

// How long the heads-up display stays after a (re)schedule, by pin mode;
// nothing for a mode that never hides it by time.
std::optional<platform::Duration> hudHideDelay(int pinMode) {
    switch (pinMode) {
    case 0:
        return 4s;
    case 1:
        return 2s;
    default:
        return std::nullopt;
    }
}

}  // namespace

MainWindowFullscreen::MainWindowFullscreen(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

MainWindowFullscreen::~MainWindowFullscreen() = default;

MainWindowPresentationState& MainWindowFullscreen::state() const { return services_.model->presentation(); }

bool MainWindowFullscreen::isMainCaptureWindow(const FullscreenWindowPort& window) const {
    return services_.isMainCaptureWindowIdentifier(window.identifier());
}

// ---- The gate ----

std::optional<quint64> MainWindowFullscreen::toggleWindowFullscreen(FullscreenWindowPort& window,
                                                                    Direction direction, const QString& reason) {
    Gate& gate = state().fullscreenTransitionGate;
    if (gate.activeTransition) {
        appendLog(QStringLiteral("[Fullscreen] ignored repeated toggle during transition reason=") + reason);
        return std::nullopt;
    }
    const quint64 token = gate.nextToken + 1;
    const Gate::Transition transition{token, &window, direction};
    gate.nextToken = token;
    gate.activeTransition = transition;
    services_.scheduler->postAfter(
        transitionTimeout,
        [self = QPointer<MainWindowFullscreen>(this), target = QPointer<FullscreenWindowPort>(&window), transition,
         reason] {
            if (self) {
                self->reconcileTimeout(target, transition, reason);
            }
        });
    return token;
}

void MainWindowFullscreen::windowFullScreenChanged(FullscreenWindowPort& window, bool fullScreen) {
    if (!isMainCaptureWindow(window)) {
        return;
    }
    // Nothing announces the change before it happens: the window's own
    // changes already passed the gate, any other one passes it now.
    const Direction direction = fullScreen ? Direction::entering : Direction::exiting;
    willChange(window, direction);
    if (fullScreen) {
        didEnter(window);
    } else {
        didExit(window);
    }
}

void MainWindowFullscreen::willChange(FullscreenWindowPort& window, Direction direction) {
    if (state().fullscreenTransitionGate.activeTransition) {
        return;  // the window began this change itself
    }
    const bool entering = direction == Direction::entering;
    recordStage(entering ? "fullscreen_will_enter" : "fullscreen_will_exit");
    toggleWindowFullscreen(window, direction,
                           entering ? QStringLiteral("appkit-will-enter") : QStringLiteral("appkit-will-exit"));
}

bool MainWindowFullscreen::acceptCompletion(const FullscreenWindowPort& window, Direction direction) {
    std::optional<Gate::Transition>& active = state().fullscreenTransitionGate.activeTransition;
    if (!active) {
        return true;
    }
    if (active->windowID != &window || active->direction != direction) {
        return false;
    }
    active.reset();
    return true;
}

void MainWindowFullscreen::didEnter(FullscreenWindowPort& window) {
    if (!acceptCompletion(window, Direction::entering)) {
        appendLog(QStringLiteral("[Fullscreen] ignored stale did-enter notification"));
        return;
    }
    state().isFullScreen = true;
    recordStage("fullscreen_did_enter");
    emit changed();
}

void MainWindowFullscreen::didExit(FullscreenWindowPort& window) {
    if (!acceptCompletion(window, Direction::exiting)) {
        appendLog(QStringLiteral("[Fullscreen] ignored stale did-exit notification"));
        return;
    }
    MainWindowPresentationState& cells = state();
    cells.isFullScreen = false;
    cells.isForceTopmost = false;
    recordStage("fullscreen_did_exit");
    window.setStaysOnTop(cells.isAlwaysOnTop);
    if (cells.isGameMode) {
        finishGameMode(QStringLiteral("Exited fullscreen (ESC)"));
    }
    emit changed();
}

void MainWindowFullscreen::reconcileTimeout(const QPointer<FullscreenWindowPort>& window,
                                            const Gate::Transition& transition, const QString& reason) {
    std::optional<Gate::Transition>& active = state().fullscreenTransitionGate.activeTransition;
    if (active) {
        if (*active != transition) {
            return;  // a newer transition owns the gate and has its own timeout
        }
        active.reset();
    }
    // Also after a transition that completed: the flags follow the window.
    if (!window || !isMainCaptureWindow(*window)) {
        return;
    }
    const bool fullScreen = window->isFullScreen();
    state().isFullScreen = fullScreen;
    if (!fullScreen && state().isGameMode) {
        finishGameMode(std::nullopt);
    }
    appendLog(QStringLiteral("[Fullscreen] transition timeout reconciled reason=") + reason +
              QStringLiteral(" fullscreen=") + (fullScreen ? QStringLiteral("true") : QStringLiteral("false")));
    emit changed();
}

// ---- Game mode ----

bool MainWindowFullscreen::isGameMode() const { return state().isGameMode; }

void MainWindowFullscreen::toggleGameMode() {
    MainWindowPresentationState& cells = state();
    cells.showFullscreenNudge = false;
    FullscreenWindowPort* window = services_.mainWindow ? services_.mainWindow() : nullptr;
    if (window == nullptr) {
        services_.model->showToast(services_.l10n->text(QStringLiteral("status.no_window")));
        return;
    }
    const bool fullScreen = window->isFullScreen();

    if (cells.isGameMode) {
        if (fullScreen && !toggleWindowFullscreen(*window, Direction::exiting, gameModeReason)) {
            return;
        }
        cursor_.release();
        if (fullScreen) {
            // Leaving fullscreen ends game mode when the window reports it.
            window->toggleFullScreen();
            return;
        }
        finishGameMode(QStringLiteral("Exited fullscreen"));
        emit changed();
        return;
    }

    bool beganEntering = false;
    if (!fullScreen) {
        if (!toggleWindowFullscreen(*window, Direction::entering, gameModeReason)) {
            return;
        }
        beganEntering = true;
    }
    cells.isGameMode = true;
    setEngineGameMode(true);
    if (services_.stopSystemMonitor) {
        services_.stopSystemMonitor();
    }
    cells.gameHUDVisible = true;
    scheduleGameHUDAutoHide();

    const bool recording = services_.isRecording && services_.isRecording();
    const QString note =
        recording ? QLatin1Char(' ') + services_.l10n->text(QStringLiteral("status.recording_continues")) : QString();
    services_.model->showToast(services_.l10n->text(QStringLiteral("status.fullscreen_mode")) + note +
                               QStringLiteral(" — ") + keyHint());
    appendLog(QStringLiteral("Entered fullscreen") + note);
    emit changed();

    services_.scheduler->postAfter(
        deferredEntryDelay, [self = QPointer<MainWindowFullscreen>(this),
                             target = QPointer<FullscreenWindowPort>(window), beganEntering] {
            if (self) {
                self->applyDeferredFullscreenEntry(target, beganEntering);
            }
        });
}

void MainWindowFullscreen::applyDeferredFullscreenEntry(const QPointer<FullscreenWindowPort>& window,
                                                        bool beganEntering) {
    if (!window) {
        return;
    }
    if (isMainCaptureWindow(*window) && !window->isFullScreen()) {
        window->toggleFullScreen();
        return;
    }
    // Already in fullscreen: no change will come to complete the transition.
    std::optional<Gate::Transition>& active = state().fullscreenTransitionGate.activeTransition;
    if (beganEntering && active && active->windowID == window.data() && active->direction == Direction::entering) {
        active.reset();
    }
}

void MainWindowFullscreen::endGameMode() {
    if (isGameMode()) {
        toggleGameMode();
    }
}

void MainWindowFullscreen::finishGameMode(const std::optional<QString>& logLine) {
    state().isGameMode = false;
    setEngineGameMode(false);
    if (services_.startSystemMonitor) {
        services_.startSystemMonitor();
    }
    hudHideWorkItem_.cancel();
    cursorHideWorkItem_.cancel();
    cursor_.release();
    if (logLine) {
        appendLog(*logLine);
    }
}

void MainWindowFullscreen::releaseForClose() {
    hudHideWorkItem_.cancel();
    cursorHideWorkItem_.cancel();
    cursor_.release();
}

QString MainWindowFullscreen::keyHint() const {
    const bool director = services_.isDirectorWorkspace && services_.isDirectorWorkspace();
    return director ? QStringLiteral("Ctrl+R · Ctrl+M · Esc") : QStringLiteral("Ctrl+R · Ctrl+S · Ctrl+M · Esc");
}

// ---- The heads-up display and the pointer ----

bool MainWindowFullscreen::isGameHUDShown() const { return state().isGameMode && state().gameHUDVisible; }

void MainWindowFullscreen::scheduleGameHUDAutoHide() {
    hudHideWorkItem_.cancel();
    if (isMonitorMenuTracking()) {
        return;
    }
    const int pinMode = state().gameHUDPinMode;
    if (pinMode == 3) {
        state().gameHUDVisible = false;
        emit changed();
        return;
    }
    const std::optional<platform::Duration> delay = hudHideDelay(pinMode);
    if (!delay) {
        return;
    }
    hudHideWorkItem_.schedule(*services_.scheduler, *delay, [this] {
        if (state().isGameMode && !isMonitorMenuTracking()) {
            state().gameHUDVisible = false;
            emit changed();
        }
    });
}

void MainWindowFullscreen::holdHUD() {
    hudHideWorkItem_.cancel();
    cursorHideWorkItem_.cancel();
    state().gameHUDVisible = true;
    emit changed();
}

void MainWindowFullscreen::pointerMoved() {
    cursor_.release();
    cursorHideWorkItem_.schedule(*services_.scheduler, cursorHideDelay, [this] { hideCursorIfHUDHidden(); });
}

void MainWindowFullscreen::hideCursorIfHUDHidden() {
    const MainWindowPresentationState& cells = state();
    if (cells.isGameMode && !cells.gameHUDVisible && !isMonitorMenuTracking() && !cursor_.isHidden()) {
        cursor_.hide();
    }
}

// ---- Services ----

void MainWindowFullscreen::setEngineGameMode(bool on) const {
    if (services_.setEngineGameMode) {
        services_.setEngineGameMode(on);
    }
}

void MainWindowFullscreen::recordStage(const char* stage) const {
    if (services_.recordStage) {
        services_.recordStage(QString::fromLatin1(stage));
    }
}

void MainWindowFullscreen::appendLog(const QString& line) const { services_.model->appendLog(line); }

bool MainWindowFullscreen::isMonitorMenuTracking() const {
    return services_.isMonitorMenuTracking && services_.isMonitorMenuTracking();
}

}  // namespace framewell
