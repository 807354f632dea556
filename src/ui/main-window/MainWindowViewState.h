#pragma once

#include "studio/StudioMacMainMode.h"

#include <QString>

#include <optional>

namespace framewell {

// The main window's own workspace and capture cells. Cells the capture
// controller owns (devices, selections, audio, lease, countdown) stay there;
// the window reads them into its facts. Main thread only.
struct MainWindowViewState {
    // Workspaces and the director dock.
    std::optional<StudioMacMainMode> pendingWorkspaceModeSwitch;
    bool showWorkspaceModeSwitchConfirm = false;
    quint64 workspaceModeSwitchGeneration = 0;
    std::optional<QString> pendingDirectorPrimaryDeviceID;
    double directorDockHeight = 280;
    bool directorDockHovered = false;

    // Capture.
    bool preferFourKForCurrentDevice = false;
    bool hasShownResolutionMismatchToast = false;

    // Permissions: the first reading of the camera and microphone
    // authorisation was taken (at launch).
    bool hasInitialPermissionStatusSnapshot = false;

    // GIFs.
    double gifProgress = 0;
    bool isGeneratingGIF = false;
};

}  // namespace framewell
