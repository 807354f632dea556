#pragma once

#include "capture/FourKVerificationReport.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

// Measures what a capture format really delivers: the presentation times and
// sizes of the frames that arrive, summarised into a FourKVerificationReport.
//
// Presentation times are seconds as double on the capture clock (a frame's
// PTS converted once by the caller); only differences between them matter.
//
// Thread-safe: ingest() runs on the capture queue for every frame while
// report() and reset() may come from the main thread. Each call holds the
// verifier's lock only for its own short bookkeeping. The time window keeps
// its storage across resets, so the per-frame path does not allocate in the
// steady state (a rolling window holds at most ~3.25 s of frames; a manual
// window keeps every frame since its reset and grows past the reserve only
// for measurements longer than that).
//
// The capture engine owns three verifiers (automatic 4K and negotiated format
// with a rolling window, manual without) and resets every one of them when a
// session starts or stops and when a 4K attempt begins.
class FourKFrameVerifier {
public:
    // A rolling window keeps the last `rollingWindowSeconds` of frames and
    // restarts after a gap longer than `restartGapMs`.
    static constexpr double rollingWindowSeconds = 3.25;
    static constexpr std::int64_t restartGapMs = 500;
    // A presentation time this far behind the last accepted one is a restart
    // of the source's clock (device re-open, timestamp wrap), not a late
    // frame: the window starts over from it instead of ignoring every frame
    // until the clock catches up again.
    static constexpr double backwardJumpRestartSeconds = 1.0;
    // Report thresholds.
    static constexpr std::int32_t verifiedMinWidth = 3840;
    static constexpr std::int32_t verifiedMinHeight = 2160;
    static constexpr double verifiedMinDuration = 2.5;
    static constexpr double verifiedMinFPS = 20.0;
    static constexpr std::int64_t verifiedMinFrames = 75;

    explicit FourKFrameVerifier(bool usesRollingWindow, std::size_t reservedFrames = 512);
    FourKFrameVerifier(const FourKFrameVerifier&) = delete;
    FourKFrameVerifier& operator=(const FourKFrameVerifier&) = delete;

    // One delivered frame of `width` x `height` at `pts` seconds. Frames
    // smaller than the minimum, or without a finite time, empty the window.
    void ingest(std::int32_t width, std::int32_t height, std::int32_t minWidth, std::int32_t minHeight, double pts);

    // The summary now; changes nothing.
    FourKVerificationReport report(bool audioDetected, bool isManual) const;

    // Back to empty; the window keeps its storage.
    void reset();

    bool usesRollingWindow() const { return usesRollingWindow_; }

    // Raw fields, for diagnostics and tests.
    struct Snapshot {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int64_t frameCount = 0;
        std::optional<double> firstPTS;
        std::optional<double> lastPTS;
        std::int64_t maxPTSGapMs = 0;
        std::size_t windowLength = 0;
    };
    Snapshot snapshot() const;

private:
    void emptyWindow();
    void recomputeSummary();
    static std::int64_t gapMs(double from, double to);

    const bool usesRollingWindow_;
    mutable std::mutex mutex_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int64_t frameCount_ = 0;
    std::optional<double> firstPTS_;
    std::optional<double> lastPTS_;
    std::int64_t maxPTSGapMs_ = 0;
    // Accepted times, ascending: ptsWindow_[head_ .. end). Dropping the
    // oldest advances head_; the live part moves to the front only when the
    // dead prefix grows large, so neither path allocates.
    std::vector<double> ptsWindow_;
    std::size_t head_ = 0;
};

}  // namespace framewell
