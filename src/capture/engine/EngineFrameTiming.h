#pragma once

#include <atomic>
#include <cstdint>

namespace framewell {

// The capture card's frame timing on the per-sample path. The video road
// owns the frame-rate window, the picture size, the first-frame marks and
// the throttles; the audio road owns the meter throttle and the non-silence
// flag. Session starts reset them on the main thread, and the video road
// reads the first audio time, so every field the roads touch is an atomic.
// Owned by PreviewSessionStore.
class EngineFrameTiming {
public:
    // -- per session: resetForSessionStart() clears every one of these --
    std::atomic<double> lastFrameReceivedTime{0};  // monotonic seconds; 0: none since the reset
    std::atomic<int> frameCount{0};                // frames in the current frame-rate window
    std::atomic<double> fpsWindowStart{0};
    std::atomic<double> smoothedFPS{0};
    std::atomic<std::int32_t> lastActualWidth{0};
    std::atomic<std::int32_t> lastActualHeight{0};
    std::atomic<bool> hasLoggedFirstVideoFrame{false};
    std::atomic<double> firstAudioFrameMonotonic{0};  // 0: not yet
    std::atomic<double> firstVideoFrameMonotonic{0};  // 0: not yet
    std::atomic<bool> nonSilentAudioObserved{false};
    // Main thread.
    int consecutiveFlatFrameCount = 0;
    double lastFlatSampleTime = 0;

    // -- kept across sessions --
    // The throttles run on the sample clock, not the session's.
    std::atomic<double> lastScreenshotCacheTime{0};
    std::atomic<double> lastAudioLevelUpdateTime{0};
    std::atomic<double> lastVisualCheckTime{0};
    std::atomic<double> lastAIClassifyTime{0};
    // A publication of the flag is on its way to the main thread; it clears
    // the mark itself when it lands.
    std::atomic<bool> hasLiveFramePosted{false};
    std::atomic<bool> audioSamplePosted{false};

    // A session starts at `startTime`: every per-session field goes back to
    // none, the frame-rate window opens at `startTime`.
    void resetForSessionStart(double startTime);
    // The picture's timing starts over (a replaced session): the per-session
    // fields but the first-frame marks and the audio flag, with the window
    // opening at `windowStart`.
    void resetPictureTiming(double windowStart);
    // A new frame-rate window from `windowStart`, without a rate yet.
    void restartFrameRateWindow(double windowStart);
    void clearPictureSize();
    // Records the picture size a frame arrived with; true when it changed.
    bool notePictureSize(std::int32_t width, std::int32_t height);
};

}  // namespace framewell
