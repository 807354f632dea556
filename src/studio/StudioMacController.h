#pragma once

#include "studio/StudioMacMainMode.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace framewell {

class L10nManager;

// The director-workspace controller, bound to the main thread.
// Stand-in until the studio is built: it holds the published state the shell
// reads, has no outputs, and lets tests set that state.
class StudioMacController : public QObject {
    Q_OBJECT
public:
    explicit StudioMacController(QObject* parent = nullptr);

    static StudioMacController& shared();

    StudioMacMainMode mainMode() const { return mainMode_; }
    void setMainMode(StudioMacMainMode mode);
    // The director workspace's virtual camera output is on (stand-in: set by
    // tests and the shell; the studio's camera output is not built yet).
    bool isCameraActive() const { return isCameraActive_; }
    void setCameraActive(bool active);

    bool isReplayBuffering() const { return isReplayBuffering_; }
    bool isSavingReplay() const { return isSavingReplay_; }
    // Outputs are active, or the director workspace runs with automatic highlights.
    bool blocksModeSwitch() const { return blocksModeSwitch_; }
    // A program recording is being prepared, runs or is finalising.
    bool isRecordingBusy() const { return isRecordingBusy_; }
    // The director's automatic highlight detection, which holds its replay cache.
    bool automaticHighlightEnabled() const { return automaticHighlightEnabled_; }
    void setAutomaticHighlightEnabled(bool enabled);
    // Some output is busy: the program recording, the virtual camera or the
    // replay buffer (the stand-in has no stream).
    bool hasActiveOutputs() const;
    // A replay buffers or saves, or a workspace switch is blocked (the
    // stand-in reconfigures no preview and starts or stops no sources).
    bool isTransitionBusy() const;
    // Why the workspace cannot change now: the replay cache of automatic
    // highlights when that alone holds it, else the busy outputs.
    QString modeSwitchBlockedMessage(const L10nManager& l10n) const;

    // Stops every studio output and waits (at most 8 s of uptime) until none
    // is busy; true when all stopped. The stand-in has none to stop.
    virtual QCoro::Task<bool> stopAllOutputsAndWait();

    // Stand-in control for tests and for the shell before the studio exists.
    void setStandInState(bool replayBuffering, bool savingReplay, bool blocksModeSwitch, bool recordingBusy);

signals:
    void changed();

private:
    StudioMacMainMode mainMode_ = StudioMacMainMode::single;
    bool isReplayBuffering_ = false;
    bool isSavingReplay_ = false;
    bool blocksModeSwitch_ = false;
    bool isRecordingBusy_ = false;
    bool isCameraActive_ = false;
    bool automaticHighlightEnabled_ = false;
};

}  // namespace framewell
