#include "ui/main-window/MainWindowCaptureHooks.h"

#include "studio/StudioMacController.h"
#include "ui/main-window/MainWindowSettings.h"

namespace framewell {

MainWindowCaptureHooks::MainWindowCaptureHooks(const StudioMacController& studio, platform::UserDefaults& defaults,
                                               std::function<bool()> isApplicationTerminating)
    : studio_(studio), defaults_(defaults), isApplicationTerminating_(std::move(isApplicationTerminating)) {}

bool MainWindowCaptureHooks::isSingleWorkspace() const { return studio_.mainMode() == StudioMacMainMode::single; }

bool MainWindowCaptureHooks::isApplicationTerminating() const {
    return isApplicationTerminating_ && isApplicationTerminating_();
}

std::optional<CaptureWindowHooks::SingleWorkspaceSnapshot> MainWindowCaptureHooks::persistedSingleWorkspaceSnapshot()
    const {
    const MainWindowSettings settings(defaults_);
    if (!settings.read(MainWindowSettings::persistedSingleWorkspaceSnapshotCaptured)) {
        return std::nullopt;
    }
    return SingleWorkspaceSnapshot{settings.read(MainWindowSettings::persistedSingleWorkspaceDeviceID),
                                   settings.read(MainWindowSettings::persistedSingleWorkspaceAudioSelectionID)};
}

bool MainWindowCaptureHooks::isGameMode() const { return gameMode_.isOn && gameMode_.isOn(); }

void MainWindowCaptureHooks::toggleGameMode() {
    if (gameMode_.toggle) {
        gameMode_.toggle();
    }
}

}  // namespace framewell
