#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace framewell {

// What the main window's other owners (its widgets, game mode, the studio,
// the desktop) do for the window's commands. The assembly fills it, possibly
// after the commands exist: every hook is read when used, and a missing one
// does nothing (or answers false).
struct MainWindowHooks {
    // The main-window lookup picks this window (none: it does).
    std::function<bool()> isMainWindow;
    // Makes the main window key and brings it to the front.
    std::function<void()> activateMainWindow;
    std::function<void()> enterCompactPreview;
    std::function<void()> exitCompactPreview;
    std::function<void()> enterDirectorWorkspace;
    std::function<void()> checkForUpdates;
    // A sheet is attached to the main window.
    std::function<bool()> hasAttachedSheet;
    // The application shows a modal window.
    std::function<bool()> hasModalWindow;
    // Asks a panel to show `flag`; false when none takes it.
    std::function<bool(const QString& flag)> presentSheet;
    std::function<void(const QString& folder)> openFolder;

    // Game mode's heads-up display and the clean output.
    std::function<void()> rescheduleHUDHide;
    // Cancels the HUD and cursor hides (both stay stored) and shows the HUD.
    std::function<void()> holdHUD;
    std::function<void(std::optional<std::uint32_t> display)> showCleanOutput;
    std::function<void()> closeCleanOutput;

    // The studio's program recording and replay.
    std::function<void()> toggleProgramRecording;
    std::function<void()> saveStudioReplay;
};

}  // namespace framewell
