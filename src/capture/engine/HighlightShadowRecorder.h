#pragma once

#include "capture/engine/PreviewSessionStore.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

// The highlight subsystem's shadow capture follows every single-source
// recording: it hears when a recording to its final file begins and, once
// per recording, where the finished file ends up. Main thread.
class PreviewSessionStore::HighlightShadowRecorder {
public:
    virtual ~HighlightShadowRecorder() = default;
    virtual bool isShadowEnabled() const = 0;
    virtual void noteRecordingStarted(const QString& publicationURL) = 0;
    virtual void noteRecordingStopped(const std::optional<QString>& destination) = 0;

    // The live feed from the capture path. Unlike the calls above these come
    // from the capture queues and must be thread-safe and quick.
    //
    // What the recorder takes from one video frame; opaque to the engine.
    struct VideoFeature {
        QVariantMap values;
    };
    // One job of the live feed: an audio level (capped at 1 by the
    // recorder) or a video feature, each at a host media time.
    struct LiveFeatureJob {
        enum class Kind { audioLevel, videoFeature };
        Kind kind = Kind::audioLevel;
        double time = 0;
        double level = 0;
        std::optional<VideoFeature> feature;
    };
    // The frame's feature, or none for pixel formats the recorder does not read.
    virtual std::optional<VideoFeature> appendVideoSample(const std::shared_ptr<platform::PixelBuffer>& /*frame*/) {
        return std::nullopt;
    }
    // Runs `job` on the recorder's queue; dropped when 256 jobs wait.
    virtual void enqueueLiveFeature(LiveFeatureJob /*job*/) {}
};

// Until the highlight capture exists: shadow capture is off and every note
// is kept in order ("started <file>", "stopped <file>|none").
class StandInHighlightShadowRecorder final : public PreviewSessionStore::HighlightShadowRecorder {
public:
    bool isShadowEnabled() const override { return false; }
    void noteRecordingStarted(const QString& publicationURL) override {
        std::lock_guard guard(lock_);
        notes_ << QStringLiteral("started ") + publicationURL;
    }
    void noteRecordingStopped(const std::optional<QString>& destination) override {
        std::lock_guard guard(lock_);
        notes_ << QStringLiteral("stopped ") + destination.value_or(QStringLiteral("none"));
    }
    QStringList notes() const {
        std::lock_guard guard(lock_);
        return notes_;
    }

private:
    mutable std::mutex lock_;
    QStringList notes_;
};

}  // namespace framewell
