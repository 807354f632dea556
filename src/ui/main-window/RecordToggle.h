#pragma once

namespace framewell {

// The record command's first checks, in their order, over what the window
// and the engine say at the moment of the command. What follows a start
// (the countdown, the admission) is the capture controller's.
struct RecordToggle {
    struct Facts {
        bool quitting = false;                  // the quit flag or the engine's own termination
        bool holdsCaptureLease = false;
        bool isFinalizingRecording = false;
        bool isRecording = false;
        bool directorOrBlocked = false;         // director workspace, or the studio blocks a mode switch
        bool studioRunning = false;
        bool isStudioProgramActive = false;     // the studio program owns the engine
        bool isCompactPreviewMode = false;
    };

    enum class Action {
        cancelCountdown,      // a quit runs: the countdown and admission end
        ignore,               // a window without its lease
        reportFinalizing,     // a recording is still being finished
        stopRecording,
        toggleProgramRecording,
        reportCaptureBusy,
        reportCompactGuard,
        requestStart,
    };

    static Action decide(const Facts& facts);
};

}  // namespace framewell
