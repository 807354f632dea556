#pragma once

#include "platform/Scheduler.h"
#include "ui/main-window/CaptureOutcomeToasts.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class L10nManager;
class MainWindowModel;
class WindowReporter;

namespace platform {
class Clipboard;
}

// The main window's reactions to the engine's recordings: the start and end
// of a recording (the finished file by name and size with a way to show it,
// or why it failed), the optional reveal of the file and copy of the
// diagnostics, the news of replay saves and recovered files, the rule that
// tells the look preview whether a recording or the replay buffer consumes
// the raw output, and the recording-mode switch with its short tint over the
// preview. The window is the one owner of these messages; they go to its
// model unless a route sends them elsewhere (a recovery window's model while
// one stands in for the main window). Main thread; the model, `l10n` and the
// scheduler must outlive it.
class MainWindowRecording {
public:
    static constexpr double flashOpacity = 0.15;
    // The tint shows until the fade that starts 0.4 s after the switch has
    // run its 0.3 s.
    static constexpr platform::Duration flashDuration = std::chrono::milliseconds{700};
    static constexpr int audioReattachAttempts = 8;

    struct Ports {
        // The size of the file at `path`, read off the main thread; `done`
        // runs on the main thread (none: unreadable).
        std::function<void(const QString& path, std::function<void(std::optional<qint64> size)> done)> fileSize;
        // Selects the file in the desktop's file manager.
        std::function<void(const QString& path)> reveal;
        platform::Clipboard* clipboard = nullptr;  // none: nothing is copied
        std::function<QString()> diagnosticsText;
        std::function<void(int remainingAttempts)> retryPermissionAudioReattach;
        // Whether a recording or the replay buffer consumes the raw output,
        // told on every change.
        std::function<void(bool rawOutputActive)> updateOutputActivity;
        // The recording-mode switch.
        std::function<bool()> isRecording;
        std::function<void()> stopRecording;
        std::function<bool()> isReplayBuffering;
        std::function<void()> stopReplayBuffer;
        std::function<bool()> isReplayEnabled;
        std::function<void(bool enabled)> setReplayEnabled;
    };

    MainWindowRecording(MainWindowModel& model, const L10nManager& l10n, platform::Scheduler& scheduler,
                        const CaptureOutcomeSnapshot& initial, Ports ports);
    ~MainWindowRecording();
    MainWindowRecording(const MainWindowRecording&) = delete;
    MainWindowRecording& operator=(const MainWindowRecording&) = delete;

    // What the engine publishes now; called on each of its changes.
    void update(const CaptureOutcomeSnapshot& now);
    // The engine could not publish the recording whose raw file is `raw`.
    void publicationFailed(const QString& raw, const QString& reason);
    // The stored recording mode changed to `raw`.
    void recordingModeChanged(const QString& raw);
    // Where the toasts and log lines go from now on: asked at each report,
    // `route` names the window that shows them; without a route, or while it
    // names none, the model's window shows them.
    void reportThrough(std::function<WindowReporter*()> route) { route_ = std::move(route); }

    void revealRecordingInFinder(const QString& path);
    // The sidebar's copy button calls it too.
    void copyDiagnosticsToClipboard();

    // The tint over the preview while the recording mode switches.
    const std::optional<QColor>& modeSwitchFlashColor() const { return flash_; }

private:
    void recordingEnded(const RecordingEnd& end);
    void reportFinishedFile(const QString& path, std::optional<qint64> size);
    void applyRawOutputRule(bool active);
    void log(const QString& message);
    void toast(const QString& text, const QString& revealPath = {});

    MainWindowModel& model_;
    const L10nManager& l10n_;
    platform::Scheduler& scheduler_;
    Ports ports_;
    std::function<WindowReporter*()> route_;
    CaptureOutcomeToasts outcomes_;
    bool recordingInProgress_;
    bool replayBuffering_;
    std::optional<bool> rawOutputActive_;
    std::optional<QColor> flash_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace framewell
