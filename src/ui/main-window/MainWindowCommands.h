#pragma once

#include "platform/NotificationCenter.h"
#include "studio/MacV21SidebarTab.h"
#include "ui/main-window/MainWindowHooks.h"
#include "ui/main-window/PresentationGate.h"
#include "ui/main-window/RecordToggle.h"

#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace framewell {

class L10nManager;
class MainWindowModel;
class StudioMacController;

namespace platform {
class Scheduler;
}

// The main window's reactions to the commands that menus, shortcuts, the
// feature search, the monitor tools and other windows post as notifications:
// each turns into a change of the window's state or a call through a port.
// Only the window that the main-window lookup picks acts, so a command is
// handled once however many capture windows listen. A sheet flag that no
// panel takes yet is lowered at once and logged. The settings and account
// pages of the desktop menu wait in the window's presentation gate until the
// window can show them. Main thread; the model, the studio, the centre, the
// scheduler and `l10n` must outlive it.
class MainWindowCommands {
public:
    // Notifications of the monitor tools that carry bare names.
    static inline const QString monitorMenuTracking = QStringLiteral("framewellMonitorMenuTracking");
    static inline const QString externalOutput = QStringLiteral("framewellExternalOutput");
    static inline const QString monitorTransfer = QStringLiteral("framewellMonitorTransfer");
    static inline const QString showV2Guide = QStringLiteral("RavikFramewell.ShowV2Guide");
    static inline const QString openPictureTab = QStringLiteral("RavikFramewell.OpenV21PictureTab");
    static inline const QString openHighlightTab = QStringLiteral("RavikFramewell.OpenV21HighlightTab");
    static inline const QString openHighlightInbox = QStringLiteral("RavikFramewell.OpenHighlightInbox");

    // Shortcut texts as the menus show them on this desktop.
    static inline const QString muteShortcutSuffix = QStringLiteral(" (Ctrl+M)");
    static inline const QString pauseShortcutSuffix = QStringLiteral(" (Ctrl+P)");

    // What the commands reach beyond the window's own state and its owners'
    // hooks. Every port is optional: a missing one does nothing.
    struct Ports {
        // The application quits (the main preview is not brought back then).
        std::function<bool()> isQuitting;

        // Recording.
        std::function<RecordToggle::Facts()> recordToggleFacts;
        std::function<void()> cancelRecordingCountdown;
        std::function<void()> stopRecording;
        std::function<void()> requestRecordingStart;
        std::function<void()> takeScreenshot;
        std::function<bool()> isRecording;
        std::function<bool()> isPaused;
        std::function<void()> togglePause;
        std::function<bool()> isReplayBuffering;
        std::function<bool()> isHighlightEnabled;
        std::function<int()> highlightExtendSeconds;
        std::function<void()> saveInstantReplay;
        std::function<void()> markHighlight;

        // Devices.
        // The studio's busy text while a transition runs; none when idle.
        std::function<std::optional<QString>()> transitionBusyMessage;
        // The controller's refresh: the running card hard-reconnected, or
        // the devices listed again.
        std::function<void()> refreshDevices;

        // Media folders: the engine's folders; creation off the main thread,
        // `done` on the main thread with the error text (none: it exists).
        std::function<QString()> recordingDirectory;
        std::function<QString()> snapshotDirectory;
        std::function<void(const QString& folder, std::function<void(std::optional<QString> error)> done)> makeFolder;
        std::function<void(const QString& error)> setLastError;

        // Game mode.
        std::function<bool()> isGameMode;
        std::function<void()> toggleGameMode;

        // What the presentation gate reads beyond the window's own cells;
        // the commands add what the hooks answer (main window, modal window,
        // attached sheet).
        std::function<PresentationGate::Surroundings()> presentationSurroundings;
    };

    // `hooks` is read at each use and must outlive the commands.
    MainWindowCommands(MainWindowModel& model, const StudioMacController& studio, const L10nManager& l10n,
                       platform::Scheduler& scheduler, platform::NotificationCenter& center,
                       const MainWindowHooks& hooks, Ports ports);
    ~MainWindowCommands();
    MainWindowCommands(const MainWindowCommands&) = delete;
    MainWindowCommands& operator=(const MainWindowCommands&) = delete;

    // The record command (the toolbar's record button calls it too).
    void toggleRecording();
    void takeSnapshot();
    void toggleMute();
    void togglePause();
    void markHighlight();
    // The toolbar's refresh.
    void refreshDevicesFromToolbar();
    void openRecordingFolder();
    void openScreenshotFolder();
    // Selects `tab` in the enhancement sidebar, then shows the sidebar (the
    // toolbar's picture and highlight actions call it too).
    void openSidebarTab(MacV21SidebarTab tab);

    bool isMonitorMenuTracking() const { return monitorMenuTracking_; }
    bool isMonitorTransferImporting() const { return monitorTransferImporting_; }
    // The guide feature the last guide command named (a case name).
    const std::optional<QString>& pendingManualGuide() const { return pendingManualGuide_; }

    PresentationGate& presentationGate() { return *gate_; }

    // The guide features by case name; anything else reads as "director".
    static QString guideFeature(const std::any& object);

    // Raises `flag`: a panel takes it, or it is lowered at once (`cell`, when
    // the window stores the flag, is reset) and logged.
    void raiseSheet(const QString& flag, bool* cell = nullptr);

private:
    // Every capture window listens; only the one the lookup picks acts.
    bool isHandledHere() const;
    void toast(const QString& key, const QString& suffix = {});
    void openMediaFolder(const QString& folder, const QString& openedLine, const QString& failedLine);
    bool isDirector() const;

    MainWindowModel& model_;
    const StudioMacController& studio_;
    const L10nManager& l10n_;
    platform::Scheduler& scheduler_;
    const MainWindowHooks& hooks_;
    Ports ports_;
    std::unique_ptr<PresentationGate> gate_;
    std::vector<platform::NotificationCenter::Observation> observations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool monitorMenuTracking_ = false;
    bool monitorTransferImporting_ = false;
    std::optional<QString> pendingManualGuide_;
};

}  // namespace framewell
