#pragma once

#include "ui/main-window/DesktopMenuDestination.h"

#include <QMetaObject>

#include <functional>
#include <optional>

namespace framewell {

class MainWindowModel;

// Whether the main window may put up a surface now (a sheet, a guide, the
// permission centre, a page the desktop menu asked for), and the opening of
// a pending desktop-menu page once it may. Surfaces come one at a time and
// never over another sheet, an alert, a modal window, fullscreen, the
// compact preview or a busy transition.
//
// The window's own cells come from its model; what lies outside the window
// comes through `Ports::surroundings`, read afresh at every question. A page
// that cannot open now stays pending and is tried again whenever game mode,
// the window's presentation transition, the fullscreen transition or the
// presence of some surface changes (the model announces each). Main thread
// only; the model must outlive the gate.
class PresentationGate {
public:
    // What the gate reads beyond the window's own cells.
    struct Surroundings {
        bool holdsCaptureLease = false;  // the window's capture-UI lease is set and registered
        bool quitting = false;           // the application decided to quit
        bool isMainWindow = false;       // this window is the main capture window
        bool hasModalWindow = false;     // the application shows a modal window
        bool hasAttachedSheet = false;   // the main window has a sheet attached
        bool recordingTransitionBusy = false;
        bool studioTransitionBusy = false;
        bool showDeviceSwitchAlert = false;
    };

    // Every port is optional: a missing one does nothing (no surroundings
    // read as all false, so nothing opens).
    struct Ports {
        std::function<Surroundings()> surroundings;
        std::function<void()> toggleGameMode;
        std::function<void()> exitCompactPreview;
        // Makes the main window key and brings it to the front.
        std::function<void()> activateMainWindow;
        std::function<void(DesktopMenuDestination)> open;
    };

    PresentationGate(MainWindowModel& model, Ports ports);
    ~PresentationGate();
    PresentationGate(const PresentationGate&) = delete;
    PresentationGate& operator=(const PresentationGate&) = delete;

    // A surface may be presented now.
    bool canPresentStartupSurface() const;
    // Some sheet or alert of the window is up.
    bool isSurfacePresented() const;

    const std::optional<DesktopMenuDestination>& pendingDesktopMenuDestination() const { return pending_; }
    // Keeps `destination` pending (replacing any other) and tries to open it.
    void requestDesktopMenuDestination(DesktopMenuDestination destination);
    // Opens the pending destination when the window can show it now: game
    // mode and the compact preview are left first; otherwise it stays pending.
    void openDesktopMenuDestination();

private:
    // The values whose change retries a pending destination.
    struct Watched {
        bool isGameMode = false;
        bool isWindowPresentationTransitioning = false;
        bool isFullscreenTransitionActive = false;
        bool isSurfacePresented = false;
        friend bool operator==(const Watched&, const Watched&) = default;
    };

    Surroundings surroundings() const;
    bool isSurfacePresented(const Surroundings& around) const;
    bool canPresentStartupSurface(const Surroundings& around) const;
    Watched watched() const;
    void modelChanged();

    MainWindowModel& model_;
    Ports ports_;
    std::optional<DesktopMenuDestination> pending_;
    Watched lastWatched_;
    bool opening_ = false;  // a run is under way (leaving game mode announces changes)
    QMetaObject::Connection modelChangedConnection_;
};

}  // namespace framewell
