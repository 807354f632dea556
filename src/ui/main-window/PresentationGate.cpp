#include "ui/main-window/PresentationGate.h"

#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/PortCall.h"

#include <QScopeGuard>

#include <utility>

namespace framewell {

namespace {

// The surfaces of the window that do not exist yet, each read as down until
// it is built. The onboarding and the feature guide have no panel (the
// first-launch onboarding flag would otherwise keep the gate shut for good),
// there is no first-run tour, the other sheets are lowered as soon as they
// are raised for want of a panel, and nothing asks the other alerts yet.
struct UnbuiltSurfaces {
    // Sheets and guides.
    bool showOnboarding = false;
    bool showV2Guide = false;
    bool showFeatureSearch = false;
    bool showAccountSheet = false;
    bool showTroubleshooting = false;
    bool showRavikLinkHub = false;
    bool showAndroidPhoneSource = false;
    bool showStudioLinkReceiver = false;
    bool showUpdateCenter = false;
    bool showGetHelpDialog = false;
    bool showGIFSheet = false;
    bool showWorkshopLibrary = false;
    bool showMonitorTransfer = false;
    bool showShortcutsSheet = false;
    bool showFourKVerificationSheet = false;
    bool showHighlightDetail = false;
    // Alerts.
    bool showModeSwitchConfirm = false;
    bool showPresetNameAlert = false;
    bool showResetPlayTimeConfirm = false;
    // The first-run tour.
    bool pendingFirstRunTour = false;
    int firstRunTourStep = -1;

    bool isSheetShown() const {
        return showOnboarding || showV2Guide || showFeatureSearch || showAccountSheet || showTroubleshooting ||
               showRavikLinkHub || showAndroidPhoneSource || showStudioLinkReceiver || showUpdateCenter ||
               showGetHelpDialog || showGIFSheet || showWorkshopLibrary || showMonitorTransfer ||
               showShortcutsSheet || showFourKVerificationSheet || showHighlightDetail;
    }
    bool isAlertShown() const { return showModeSwitchConfirm || showPresetNameAlert || showResetPlayTimeConfirm; }
    bool isTourPendingOrRunning() const { return pendingFirstRunTour || firstRunTourStep >= 0; }
};

constexpr UnbuiltSurfaces unbuiltSurfaces;

}  // namespace

PresentationGate::PresentationGate(MainWindowModel& model, Ports ports)
    : model_(model), ports_(std::move(ports)), lastWatched_(watched()) {
    // The values as they stand now are the start, not a change.
    modelChangedConnection_ = QObject::connect(&model_, &MainWindowModel::changed, [this] { modelChanged(); });
}

PresentationGate::~PresentationGate() { QObject::disconnect(modelChangedConnection_); }

PresentationGate::Surroundings PresentationGate::surroundings() const {
    return askPort(ports_.surroundings);
}

bool PresentationGate::isSurfacePresented() const { return isSurfacePresented(surroundings()); }

bool PresentationGate::isSurfacePresented(const Surroundings& around) const {
    const MainWindowPresentationState& cells = model_.presentation();
    const bool sheet = cells.showPermissionCenter || unbuiltSurfaces.isSheetShown();
    const bool alert = cells.showForceTopmostConfirm || model_.viewState().showWorkspaceModeSwitchConfirm ||
                       around.showDeviceSwitchAlert || unbuiltSurfaces.isAlertShown();
    return sheet || alert;
}

bool PresentationGate::canPresentStartupSurface() const { return canPresentStartupSurface(surroundings()); }

bool PresentationGate::canPresentStartupSurface(const Surroundings& around) const {
    const MainWindowPresentationState& cells = model_.presentation();
    return !isSurfacePresented(around) && !unbuiltSurfaces.isTourPendingOrRunning() && !around.quitting &&
           !around.hasModalWindow && !around.recordingTransitionBusy && !around.studioTransitionBusy &&
           !cells.isFullScreen && !cells.isCompactPreviewMode && !cells.isWindowPresentationTransitioning;
}

void PresentationGate::requestDesktopMenuDestination(DesktopMenuDestination destination) {
    pending_ = destination;
    openDesktopMenuDestination();
}

void PresentationGate::openDesktopMenuDestination() {
    if (!pending_ || opening_) {
        return;  // a run under way goes on with what it reads afresh
    }
    opening_ = true;
    const auto done = qScopeGuard([this] { opening_ = false; });

    const MainWindowPresentationState& cells = model_.presentation();
    if (const Surroundings around = surroundings(); !around.holdsCaptureLease || around.quitting) {
        return;
    }
    if (cells.isWindowPresentationTransitioning || cells.fullscreenTransitionGate.activeTransition) {
        return;
    }
    if (cells.isGameMode) {
        callPort(ports_.toggleGameMode);
        if (cells.isGameMode) {
            return;  // it ends once fullscreen is left; that change tries again
        }
    }
    if (cells.isCompactPreviewMode) {
        callPort(ports_.exitCompactPreview);
        if (cells.isWindowPresentationTransitioning) {
            return;
        }
    }
    const Surroundings around = surroundings();
    if (!around.isMainWindow || around.hasModalWindow || around.hasAttachedSheet) {
        return;  // it stays pending
    }
    if (!pending_ || (*pending_ == DesktopMenuDestination::account && !canPresentStartupSurface(around))) {
        return;
    }
    const DesktopMenuDestination destination = *std::exchange(pending_, std::nullopt);
    callPort(ports_.activateMainWindow);
    callPort(ports_.open, destination);
}

PresentationGate::Watched PresentationGate::watched() const {
    const MainWindowPresentationState& cells = model_.presentation();
    return Watched{
        .isGameMode = cells.isGameMode,
        .isWindowPresentationTransitioning = cells.isWindowPresentationTransitioning,
        .isFullscreenTransitionActive = cells.fullscreenTransitionGate.activeTransition.has_value(),
        .isSurfacePresented = isSurfacePresented(),
    };
}

void PresentationGate::modelChanged() {
    const Watched now = watched();
    if (std::exchange(lastWatched_, now) != now) {
        openDesktopMenuDestination();
    }
}

}  // namespace framewell
