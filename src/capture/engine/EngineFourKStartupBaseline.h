#pragma once

#include "capture/engine/CaptureLateAudioBaselinePending.h"

#include <QString>

#include <optional>
#include <utility>

namespace framewell {

// The automatic 4K start-up of one capture session: deferred until the
// session's 1080p baseline (with its late audio) is proven, and marked
// attempted once it ran or was suppressed. Owned by PreviewSessionStore;
// main thread only. Sessions are named by their start time.
class EngineFourKStartupBaseline {
public:
    // The next session start defers its automatic start-up.
    bool deferForNextSession() const { return deferForNextSession_; }
    void setDeferForNextSession(bool defer) { deferForNextSession_ = defer; }

    const std::optional<double>& deferredSessionStart() const { return deferredSessionStart_; }
    void setDeferredSessionStart(std::optional<double> sessionStart) { deferredSessionStart_ = sessionStart; }
    void clearDeferral() { deferredSessionStart_.reset(); }
    bool isDeferred(double sessionStart) const { return deferredSessionStart_ == sessionStart; }

    const std::optional<double>& attemptedSessionStart() const { return attemptedSessionStart_; }
    void markAttempted(double sessionStart) { attemptedSessionStart_ = sessionStart; }
    // Neither deferred nor already attempted for this session.
    bool mayAttempt(double sessionStart) const;

    // The session whose late audio baseline is still awaited, if any.
    const std::optional<CaptureLateAudioBaselinePending>& latePending() const { return latePending_; }
    void setLatePending(std::optional<CaptureLateAudioBaselinePending> pending) { latePending_ = std::move(pending); }
    bool isLatePendingFor(const QString& videoDeviceID, double sessionStart) const;

    // A session starts: a deferral asked for applies to it, nothing else
    // carries over from the previous one.
    void beginSession(double sessionStart);
    // The session ended: deferral and marks go; the awaited baseline too
    // when `dropLatePending`.
    void clear(bool dropLatePending);
    // Takes the deferral of `sessionStart`; false when that session holds none.
    bool takeDeferral(double sessionStart);

private:
    bool deferForNextSession_ = false;
    std::optional<double> deferredSessionStart_;
    std::optional<double> attemptedSessionStart_;
    std::optional<CaptureLateAudioBaselinePending> latePending_;
};

}  // namespace framewell
