#pragma once

#include "ui/main-window/MacFirstRunAudience.h"

#include <QSize>
#include <QString>

#include <optional>

namespace framewell {

// The main window's presentation cells: window modes, guides, onboarding and
// panels. Taken once when the window is first installed; the toast and
// status-log cells live in MainWindowReporter. Main thread only.
struct MainWindowPresentationState {
    // Window modes.
    bool isAlwaysOnTop = false;
    bool isForceTopmost = false;
    bool showForceTopmostConfirm = false;
    bool isCompactPreviewMode = false;
    bool compactUsesDeviceShape = false;
    QSize compactWindowSize{384, 216};
    bool isWindowPresentationTransitioning = false;
    bool isFullScreen = false;
    bool isGameMode = false;
    bool gameHUDVisible = true;
    int gameHUDPinMode = 0;
    bool showFullscreenNudge = false;

    // One full-screen transition at a time.
    struct FullscreenTransitionGate {
        enum class Direction { entering, exiting };
        struct Transition {
            quint64 token = 0;
            const void* windowID = nullptr;
            Direction direction = Direction::entering;
            friend bool operator==(const Transition&, const Transition&) = default;
        };
        std::optional<Transition> activeTransition;
        quint64 nextToken = 0;
    };
    FullscreenTransitionGate fullscreenTransitionGate;

    // Guides, onboarding and first run.
    bool showOnboarding = true;
    MacFirstRunAudience firstRunAudience = MacFirstRunAudience::newUser;
    bool pendingFirstRunTour = false;
    int firstRunTourStep = -1;  // -1: no tour
    bool showPermissionCenter = false;
    bool pendingPermissionRepair = false;
    bool showV2Guide = false;
    bool v2GuideIsUpgrade = false;
    bool showHighlightGuide = false;
    int highlightGuideStep = 0;

    // Panels.
    bool showLogPanel = false;
    QString selectedHWPresetID = QStringLiteral("hw_default");
    int settingsNavigationRevision = 0;
    int jumpToCaptureSourceRevision = 0;
    bool showKeywordSection = true;

    // The state of a newly installed window; a completed onboarding hides the
    // onboarding and makes the first run an upgrade.
    static MainWindowPresentationState initial(bool onboardingComplete) {
        MainWindowPresentationState state;
        state.showOnboarding = !onboardingComplete;
        state.firstRunAudience = onboardingComplete ? MacFirstRunAudience::upgrade : MacFirstRunAudience::newUser;
        return state;
    }
};

}  // namespace framewell
