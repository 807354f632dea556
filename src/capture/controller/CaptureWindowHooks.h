#pragma once

#include "capture/CaptureDeviceInfo.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace framewell {

// What the main window's capture control needs from the areas above the
// capture area (the studio, the application shell, the workspace state). The
// window that hosts the controller installs an implementation; this base is
// the stand-in until those areas provide theirs: a single workspace, no
// studio use of any device, nothing to restore and no termination.
// Main thread only.
class CaptureWindowHooks {
public:
    virtual ~CaptureWindowHooks() = default;

    // The studio's workspace is the single-source one (not the director).
    virtual bool isSingleWorkspace() const { return true; }
    // The process-wide quit sequence runs.
    virtual bool isApplicationTerminating() const { return false; }

    // The studio stops taking the capture engine's picture (the shared media
    // hub's external epoch becomes none).
    virtual void clearStudioExternalEpoch() {}
    // The studio's director scene uses this capture device (a camera source
    // or a pending one), so the single workspace must ask for it back.
    virtual bool studioHoldsDevice(const QString& /*uniqueID*/) const { return false; }
    // Asks the studio to give the device back for the single workspace;
    // `done` runs once on the main thread with the result.
    virtual void switchPrimaryCaptureDevice(const CaptureDeviceInfo& /*device*/,
                                            const std::optional<QUuid>& /*transitionID*/,
                                            std::function<void(bool switched)> done) {
        done(true);
    }
    // Ends the studio's primary-source transition `transitionID`.
    virtual void finishPrimarySourceTransition(const std::optional<QUuid>& /*transitionID*/) {}

    // The saved single-workspace source as persisted, read once per window:
    // the device's unique id and the audio selection (either may be empty).
    struct SingleWorkspaceSnapshot {
        QString deviceID;
        QString audioSelectionID;
    };
    virtual std::optional<SingleWorkspaceSnapshot> persistedSingleWorkspaceSnapshot() const { return std::nullopt; }
    // Restores the saved single-workspace source (capture device, phone, audio).
    virtual void restoreSingleWorkspace() {}
    // Commits the single workspace's video and audio identities once both are live.
    virtual void commitSingleWorkspaceMediaRestore() {}
    // The window's full-screen game mode is on.
    virtual bool isGameMode() const { return false; }
    // Enters or leaves the full-screen game mode.
    virtual void toggleGameMode() {}
};

}  // namespace framewell
