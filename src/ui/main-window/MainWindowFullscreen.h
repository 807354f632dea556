#pragma once

#include "platform/CursorHider.h"
#include "platform/Scheduler.h"
#include "ui/main-window/MainWindowPresentationState.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace framewell {

class FullscreenWindowPort;
class L10nManager;
class MainWindowModel;

// The main window's fullscreen: the transition gate that lets one change be
// in flight at a time, the window's reaction to changes it sees, game mode
// (the window as a fullscreen viewing surface with a heads-up display that
// hides by itself) and the pointer hidden over the picture in game mode.
//
// The window system announces a fullscreen change only once it happened.
// A change this class begins passes the gate first, so the announcement
// completes it; a change the window manager or the user made (a window
// menu, a keyboard shortcut of the desktop) is registered and completed at
// once. The state lives in the model's presentation cells. Main thread
// only; every service is borrowed and must outlive it.
class MainWindowFullscreen : public QObject {
    Q_OBJECT
public:
    using Direction = MainWindowPresentationState::FullscreenTransitionGate::Direction;

    struct Services {
        platform::Scheduler* scheduler = nullptr;  // required: the main queue
        MainWindowModel* model = nullptr;          // required: the state, the toasts and the log
        const L10nManager* l10n = nullptr;         // required
        // The capture window this window's content lies in; null when none.
        std::function<FullscreenWindowPort*()> mainWindow;
        std::function<bool(const QString&)> isMainCaptureWindowIdentifier;  // required
        // The capture engine: its own game-mode flag, its periodic system
        // samples, its diagnostics stages. Each is optional.
        std::function<void(bool)> setEngineGameMode;
        std::function<void()> startSystemMonitor;
        std::function<void()> stopSystemMonitor;
        std::function<void(const QString&)> recordStage;
        // A recording runs (the capture engine's or the studio's).
        std::function<bool()> isRecording;
        // The studio shows the director workspace.
        std::function<bool()> isDirectorWorkspace;
        // A monitor menu is open (the heads-up display stays up meanwhile).
        std::function<bool()> isMonitorMenuTracking;
    };

    static constexpr platform::Duration transitionTimeout = std::chrono::seconds{5};
    static constexpr platform::Duration deferredEntryDelay = std::chrono::milliseconds{100};
    static constexpr platform::Duration cursorHideDelay = std::chrono::seconds{3};

    explicit MainWindowFullscreen(Services services, QObject* parent = nullptr);
    ~MainWindowFullscreen() override;

    // ---- The gate ----
    // Registers a transition of `window` in `direction`; `reason` only goes
    // into log lines. Answers the transition's token, or nothing (logged)
    // when another transition is in flight. It does not change the window:
    // the caller does that, and only when this accepted.
    std::optional<quint64> toggleWindowFullscreen(FullscreenWindowPort& window, Direction direction,
                                                  const QString& reason);
    // The window's fullscreen state changed to `fullScreen`, as the window
    // system reports it.
    void windowFullScreenChanged(FullscreenWindowPort& window, bool fullScreen);

    // ---- Game mode ----
    bool isGameMode() const;
    // Enters game mode (the window goes fullscreen) or leaves it.
    void toggleGameMode();
    // Leaves game mode when it is on, as toggling does.
    void endGameMode();
    // The window closes: the pointer comes back and nothing pending hides
    // the heads-up display or the pointer later.
    void releaseForClose();
    // The keys that still work in game mode, as the menus show them.
    QString keyHint() const;

    // ---- The heads-up display and the pointer ----
    bool isGameHUDShown() const;
    // Hides the heads-up display after the delay of its pin mode: 0 after
    // 4 s, 1 after 2 s, 2 never, 3 at once. Each call replaces the pending one.
    void scheduleGameHUDAutoHide();
    // A monitor menu opened: the display shows and nothing pending hides it
    // or the pointer. Once the menu closed in game mode, schedule the hide.
    void holdHUD();
    // The pointer moved over the picture: it shows and, in game mode with
    // the display hidden, hides again 3 s later.
    void pointerMoved();
    // The window's one pointer hider: hidden at most once, shown again when
    // game mode ends by any path and when the window closes.
    const platform::CursorHider& cursor() const { return cursor_; }

signals:
    void changed();

private:
    using Gate = MainWindowPresentationState::FullscreenTransitionGate;

    MainWindowPresentationState& state() const;
    bool isMainCaptureWindow(const FullscreenWindowPort& window) const;
    void willChange(FullscreenWindowPort& window, Direction direction);
    // Completes a change of `window`: true when the gate expected it (or
    // expected nothing), which then becomes idle.
    bool acceptCompletion(const FullscreenWindowPort& window, Direction direction);
    void didEnter(FullscreenWindowPort& window);
    void didExit(FullscreenWindowPort& window);
    void reconcileTimeout(const QPointer<FullscreenWindowPort>& window, const Gate::Transition& transition,
                          const QString& reason);
    void applyDeferredFullscreenEntry(const QPointer<FullscreenWindowPort>& window, bool beganEntering);
    // Game mode off in the window and in the engine; the pointer shows.
    // `logLine` is logged when given.
    void finishGameMode(const std::optional<QString>& logLine);
    void hideCursorIfHUDHidden();
    void setEngineGameMode(bool on) const;
    void recordStage(const char* stage) const;
    void appendLog(const QString& line) const;
    bool isMonitorMenuTracking() const;

    Services services_;
    platform::CursorHider cursor_;
    platform::DeferredWork hudHideWorkItem_;
    platform::DeferredWork cursorHideWorkItem_;
};

}  // namespace framewell
