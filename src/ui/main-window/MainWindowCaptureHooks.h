#pragma once

#include "capture/controller/CaptureWindowHooks.h"

#include <functional>

namespace framewell {

class StudioMacController;

namespace platform {
class UserDefaults;
}

// The main window's answers to the capture controller: the workspace comes
// from the studio controller's main mode, termination from the process-wide
// quit flag, the saved single-workspace source from the window's stored
// settings, and game mode from the window's game-mode owner. The studio's use
// of capture devices has no owner yet and keeps the base answers (nothing
// held, nothing to restore). Main thread only; `studio` and `defaults` must
// outlive the hooks.
class MainWindowCaptureHooks final : public CaptureWindowHooks {
public:
    struct GameMode {
        std::function<bool()> isOn;    // none: never on
        std::function<void()> toggle;  // none: nothing happens
    };

    MainWindowCaptureHooks(const StudioMacController& studio, platform::UserDefaults& defaults,
                           std::function<bool()> isApplicationTerminating);

    void setGameMode(GameMode gameMode) { gameMode_ = std::move(gameMode); }

    bool isSingleWorkspace() const override;
    bool isApplicationTerminating() const override;
    std::optional<SingleWorkspaceSnapshot> persistedSingleWorkspaceSnapshot() const override;
    bool isGameMode() const override;
    void toggleGameMode() override;

private:
    const StudioMacController& studio_;
    platform::UserDefaults& defaults_;
    std::function<bool()> isApplicationTerminating_;
    GameMode gameMode_;
};

}  // namespace framewell
