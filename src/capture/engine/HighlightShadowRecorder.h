#pragma once

#include "capture/engine/PreviewSessionStore.h"

#include <QString>
#include <QStringList>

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
