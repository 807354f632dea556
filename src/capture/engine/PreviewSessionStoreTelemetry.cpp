// Health of the engine's own sample stream: five-second windows of callback
// timing and presentation-time continuity for audio and for video, logged
// early in a session, then only when a window shows trouble (audio also
// once a minute).
//
// Each window has a single writer: the queue that delivers that kind of
// sample (the capture queue, or a phone source's queue while it owns the
// source). Nothing else writes the window fields; a reset asked for from
// another thread only advances a generation, and the writer clears the
// window before it measures its next sample.

#include "capture/engine/PreviewSessionStore.h"

#include "platform/MainThread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace framewell {

namespace {

constexpr double telemetryWindowSeconds = 5.0;
// Audio callback spacing: a burst is at most 4 ms after the previous
// callback, a large gap 41 ms or more; a presentation-time step over 40 ms
// is a jump.
constexpr int audioBurstMaxMs = 4;
constexpr int audioLargeGapMinMs = 41;
constexpr int audioPTSJumpOverMs = 40;
// An audio window is an anomaly from these maxima on.
constexpr int audioAnomalyWallGapMs = 80;
constexpr int audioAnomalyPTSGapMs = 40;
// Routine audio lines for the first 35 s of a session.
constexpr double audioRoutineLogSeconds = 35.0;
// Video: a large gap is 81 ms or more; an anomaly from 80 ms on.
constexpr int videoLargeGapMinMs = 81;
constexpr int videoAnomalyGapMs = 80;
constexpr double videoRoutineLogSeconds = 60.0;
// Monitor preroll when no phone source sets one.
constexpr double standalonePrerollSeconds = 0.85;
constexpr double defaultPrerollSeconds = 0.08;
constexpr double minimumPrerollSeconds = 0.04;

const QString audioCategory = QStringLiteral("Audio");
const QString videoCategory = QStringLiteral("Video");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

int clampedInt(double value) {
    if (!std::isfinite(value)) {
        return value > 0 ? std::numeric_limits<int>::max() : 0;
    }
    return static_cast<int>(std::clamp(value, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

// Whole milliseconds of a span in seconds, truncated toward zero. The
// nudge keeps a span such as 0.041 s, which binary floating point holds as
// 0.04099..., at 41 ms instead of 40.
int wholeMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    return clampedInt(std::trunc(ms + (ms >= 0 ? 1e-6 : -1e-6)));
}

// The presentation-time step between two valid times in whole
// milliseconds, truncated; exact when both share a timescale.
int ptsGapMilliseconds(const platform::MediaTime& a, const platform::MediaTime& b) {
    if (a.timescale == b.timescale) {
        // The magnitude of the difference, exact in unsigned arithmetic.
        const std::uint64_t difference = a.value > b.value ? std::uint64_t(a.value) - std::uint64_t(b.value)
                                                           : std::uint64_t(b.value) - std::uint64_t(a.value);
        if (difference <= std::numeric_limits<std::uint64_t>::max() / 1000) {
            return clampedInt(double(difference * 1000 / std::uint64_t(a.timescale)));
        }
    }
    return wholeMilliseconds(std::fabs(a.seconds() - b.seconds()));
}

// The whole minute since the session start that `t` falls in.
long long minuteOfSession(double t, double sessionStart) {
    return static_cast<long long>(std::floor((t - sessionStart) / 60.0));
}

}  // namespace

// ---- Audio ----

void PreviewSessionStore::recordAudioTelemetry(const platform::SampleBuffer& sample, double callbackTime) {
    AudioTelemetryWindow& w = audioTelemetry_;
    const std::uint64_t resetGeneration = audioTelemetryResetGeneration_.load(std::memory_order_acquire);
    if (w.appliedReset != resetGeneration) {
        const std::int64_t jumpsTotal = w.ptsJumpTotal;
        w = AudioTelemetryWindow{};
        w.ptsJumpTotal = jumpsTotal;
        w.appliedReset = resetGeneration;
        audioTelemetryMaxCallbackWorkMs_.store(0, std::memory_order_relaxed);
    }
    const double t = callbackTime;
    if (w.windowStart == 0) {
        w.windowStart = t;
        w.nextLogTime = t + telemetryWindowSeconds;
    }

    ++w.callbackCount;
    if (w.lastCallbackTime > 0) {
        const int gap = wholeMilliseconds(t - w.lastCallbackTime);
        w.maxWallGapMs = std::max(w.maxWallGapMs, gap);
        if (gap <= audioBurstMaxMs) {
            ++w.burstCount;
        }
        if (gap >= audioLargeGapMinMs) {
            ++w.largeGapCount;
        }
    }
    w.lastCallbackTime = t;

    if (sample.presentationTime.isValid() && w.lastPTS.isValid()) {
        const int gap = ptsGapMilliseconds(sample.presentationTime, w.lastPTS);
        w.maxPTSGapMs = std::max(w.maxPTSGapMs, gap);
        if (gap > audioPTSJumpOverMs) {
            ++w.ptsJumpWindowCount;
            ++w.ptsJumpTotal;
        }
    }
    w.lastPTS = sample.presentationTime;

    if (t < w.nextLogTime) {
        return;
    }
    // The published state as the sample roads may read it, once a window.
    const SampleRoadMirror mirror = sampleRoadMirror();
    const double sessionStart = mirror.sessionStartTime;
    if (sessionStart == 0) {
        return;
    }
    const double elapsed = t - sessionStart;
    const int windowMs = wholeMilliseconds(t - w.windowStart);
    const bool anomaly = w.largeGapCount > 0 || w.maxWallGapMs >= audioAnomalyWallGapMs ||
                         w.maxPTSGapMs >= audioAnomalyPTSGapMs || w.ptsJumpWindowCount > 0;
    QString tag;
    if (elapsed <= audioRoutineLogSeconds) {
        tag = QStringLiteral("[Audio Telemetry]");
    } else if (anomaly) {
        tag = QStringLiteral("[Audio Anomaly]");
    } else if (minuteOfSession(w.windowStart, sessionStart) != minuteOfSession(t, sessionStart)) {
        tag = QStringLiteral("[Audio Telemetry]");
    }
    if (!tag.isEmpty()) {
        logAudioTelemetryWindow(tag, elapsed, windowMs, mirror.isAudioPassthroughEnabled);
    }

    w.windowStart = t;
    w.nextLogTime = t + telemetryWindowSeconds;
    w.callbackCount = 0;
    w.burstCount = 0;
    w.largeGapCount = 0;
    w.maxWallGapMs = 0;
    w.maxPTSGapMs = 0;
    w.ptsJumpWindowCount = 0;
    audioTelemetryMaxCallbackWorkMs_.store(0, std::memory_order_relaxed);
}

void PreviewSessionStore::logAudioTelemetryWindow(const QString& tag, double elapsed, int windowMs,
                                                  bool passthroughEnabled) {
    const AudioTelemetryWindow& w = audioTelemetry_;
    double prerollSeconds = 0;
    bool prerollLatched = false;
    int queuedMs = 0;
    {
        std::lock_guard lock(passthroughLock_);
        if (externalSourceAudioPrerollOverrideSeconds_) {
            prerollSeconds = std::max(*externalSourceAudioPrerollOverrideSeconds_, minimumPrerollSeconds);
        } else {
            prerollSeconds = stabilizesStandaloneUACOutputTiming_ ? standalonePrerollSeconds : defaultPrerollSeconds;
        }
        prerollLatched = passthroughPlaybackStarted_;
        const std::int64_t queuedFrames = std::max<std::int64_t>(0, passthroughScheduledFrames_ - passthroughCompletedFrames_);
        if (passthroughOutputSampleRate_ > 0) {
            queuedMs = wholeMilliseconds(double(queuedFrames) / passthroughOutputSampleRate_);
        }
    }
    const auto [deliveryPending, deliveryDrops] = passthroughDeliveryCountsForTelemetry();
    logInfo(audioCategory,
            tag + QStringLiteral(" +") + QString::number(clampedInt(std::trunc(elapsed))) + QStringLiteral("s window=") +
                QString::number(windowMs) + QStringLiteral("ms callbacks=") + QString::number(w.callbackCount) +
                QStringLiteral(" burst<5ms=") + QString::number(w.burstCount) + QStringLiteral(" gap>40ms=") +
                QString::number(w.largeGapCount) + QStringLiteral(" maxWallGap=") + QString::number(w.maxWallGapMs) +
                QStringLiteral("ms maxCallbackWork=") +
                QString::number(audioTelemetryMaxCallbackWorkMs_.load(std::memory_order_relaxed)) +
                QStringLiteral("ms maxPTSGap=") + QString::number(w.maxPTSGapMs) +
                QStringLiteral("ms ptsJumpsWindow=") + QString::number(w.ptsJumpWindowCount) +
                QStringLiteral(" ptsJumpsTotal=") + QString::number(w.ptsJumpTotal) + QStringLiteral(" passthrough=") +
                boolText(passthroughEnabled) + QStringLiteral(" prerollMs=") +
                QString::number(wholeMilliseconds(prerollSeconds)) + QStringLiteral(" queuedMs=") +
                QString::number(queuedMs) + QStringLiteral(" prerollLatched=") + boolText(prerollLatched) +
                QStringLiteral(" deliveryPending=") + QString::number(deliveryPending) +
                QStringLiteral(" deliveryDrops=") + QString::number(deliveryDrops));
}

void PreviewSessionStore::noteAudioCallbackWork(int milliseconds) {
    int current = audioTelemetryMaxCallbackWorkMs_.load(std::memory_order_relaxed);
    while (milliseconds > current &&
           !audioTelemetryMaxCallbackWorkMs_.compare_exchange_weak(current, milliseconds, std::memory_order_relaxed)) {
    }
}

std::pair<int, int> PreviewSessionStore::passthroughDeliveryCountsForTelemetry() const {
    std::lock_guard pending(passthroughDeliveryPendingLock_);
    return {passthroughDeliveryPendingCount_, passthroughDeliveryDropCount_};
}

void PreviewSessionStore::resetAudioTelemetry() {
    audioTelemetryResetGeneration_.fetch_add(1, std::memory_order_release);
}

// ---- Video ----

void PreviewSessionStore::recordVideoTelemetry(const platform::SampleBuffer& sample, double callbackTime) {
    VideoTelemetryWindow& w = videoTelemetry_;
    const std::uint64_t resetGeneration = videoTelemetryResetGeneration_.load(std::memory_order_acquire);
    if (w.appliedReset != resetGeneration) {
        w = VideoTelemetryWindow{};
        w.appliedReset = resetGeneration;
    }
    const double t = callbackTime;
    if (w.windowStart == 0) {
        w.windowStart = t;
        w.nextLogTime = t + telemetryWindowSeconds;
    }

    ++w.frameCount;
    if (w.lastCallbackTime > 0) {
        const int gap = wholeMilliseconds(t - w.lastCallbackTime);
        w.maxWallGapMs = std::max(w.maxWallGapMs, gap);
        if (gap >= videoLargeGapMinMs) {
            ++w.largeGapCount;
        }
    }
    w.lastCallbackTime = t;

    if (sample.presentationTime.isValid() && w.lastPTS.isValid()) {
        w.maxPTSGapMs = std::max(w.maxPTSGapMs, ptsGapMilliseconds(sample.presentationTime, w.lastPTS));
    }
    w.lastPTS = sample.presentationTime;

    if (t < w.nextLogTime) {
        return;
    }
    const SampleRoadMirror mirror = sampleRoadMirror();
    const double sessionStart = mirror.sessionStartTime;
    if (sessionStart == 0) {
        return;
    }
    const double elapsed = t - sessionStart;
    const int windowMs = wholeMilliseconds(t - w.windowStart);
    const double fps = windowMs < 1 ? 0.0 : double(w.frameCount) * 1000.0 / double(windowMs);
    const bool routine = elapsed <= videoRoutineLogSeconds;
    const char* tag = nullptr;
    if (w.largeGapCount > 0 || w.maxWallGapMs >= videoAnomalyGapMs) {
        tag = routine ? "[Video Telemetry]" : "[Video Anomaly]";
    } else if (routine) {
        tag = "[Video Telemetry]";
    } else if (w.maxPTSGapMs >= videoAnomalyGapMs) {
        tag = "[Video Anomaly]";
    }
    if (tag) {
        logInfo(videoCategory,
                QString::fromLatin1(tag) +
                    QString::asprintf(" +%ds window=%dms frames=%d fps=%.1f gap>80ms=%d maxWallGap=%dms "
                                      "maxPTSGap=%dms activeFormat=",
                                      clampedInt(std::trunc(elapsed)), windowMs, w.frameCount, fps, w.largeGapCount,
                                      w.maxWallGapMs, w.maxPTSGapMs) +
                    mirror.activePixelFormat);
    }

    w.windowStart = t;
    w.nextLogTime = t + telemetryWindowSeconds;
    w.frameCount = 0;
    w.largeGapCount = 0;
    w.maxWallGapMs = 0;
    w.maxPTSGapMs = 0;
}

void PreviewSessionStore::resetVideoTelemetry() {
    videoTelemetryResetGeneration_.fetch_add(1, std::memory_order_release);
}

void PreviewSessionStore::resetSessionTelemetry() {
    platform::assertMainThread();
    resetAudioTelemetry();
    resetVideoTelemetry();
    audioStateTelemetryWorkItem_.cancel();
    audioStateTelemetryWorkItem_ = {};
}

// ---- Main-thread hand-offs of the per-sample path ----

void PreviewSessionStore::publishActiveAudioTrackSummary(std::optional<QString> summary) {
    {
        std::lock_guard lock(audioTrackSummaryRequestLock_);
        if (requestedAudioTrackSummary_ && *requestedAudioTrackSummary_ == summary) {
            return;  // already handed over
        }
        requestedAudioTrackSummary_ = summary;
    }
    post([this, summary = std::move(summary)] { publish(activeAudioTrackSummary_, summary); });
}

}  // namespace framewell
