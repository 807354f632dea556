#include "ui/main-window/RecordToggle.h"

namespace framewell {

RecordToggle::Action RecordToggle::decide(const Facts& facts) {
    if (facts.quitting) {
        return Action::cancelCountdown;
    }
    if (!facts.holdsCaptureLease) {
        return Action::ignore;
    }
    if (facts.isFinalizingRecording) {
        return Action::reportFinalizing;
    }
    if (facts.isRecording) {
        return Action::stopRecording;
    }
    // A stopped studio leaves the command to the single workspace's rules.
    if (facts.directorOrBlocked && facts.studioRunning) {
        return Action::toggleProgramRecording;
    }
    if (facts.isStudioProgramActive) {
        return Action::reportCaptureBusy;
    }
    if (facts.isCompactPreviewMode) {
        return Action::reportCompactGuard;
    }
    return Action::requestStart;
}

}  // namespace framewell
