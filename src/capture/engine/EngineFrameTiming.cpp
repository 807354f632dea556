#include "capture/engine/EngineFrameTiming.h"

namespace framewell {

void EngineFrameTiming::resetForSessionStart(double startTime) {
    resetPictureTiming(startTime);
    firstAudioFrameMonotonic.store(0);
    nonSilentAudioObserved.store(false);
    firstVideoFrameMonotonic.store(0);
}

void EngineFrameTiming::resetPictureTiming(double windowStart) {
    lastFrameReceivedTime.store(0);
    restartFrameRateWindow(windowStart);
    clearPictureSize();
    hasLoggedFirstVideoFrame.store(false);
    consecutiveFlatFrameCount = 0;
    lastFlatSampleTime = 0;
}

void EngineFrameTiming::restartFrameRateWindow(double windowStart) {
    frameCount.store(0);
    fpsWindowStart.store(windowStart);
    smoothedFPS.store(0);
}

void EngineFrameTiming::clearPictureSize() {
    lastActualWidth.store(0);
    lastActualHeight.store(0);
}

bool EngineFrameTiming::notePictureSize(std::int32_t width, std::int32_t height) {
    if (width == lastActualWidth.load() && height == lastActualHeight.load()) {
        return false;
    }
    lastActualWidth.store(width);
    lastActualHeight.store(height);
    return true;
}

}  // namespace framewell
