#pragma once

#include "capture/engine/ReplayRingWriter.h"

#include <QStringList>

#include <mutex>
#include <vector>

namespace framewell {

// Stands in for the recording side's replay writer until it exists: records
// what it was asked and writes nothing. A start answers `startSucceeds`, so
// by default the ring reports itself off rather than pretending to buffer.
class StandInReplayRingWriter final : public ReplayRingWriter {
public:
    explicit StandInReplayRingWriter(bool startSucceeds = false) : startSucceeds_(startSucceeds) {}

    bool startReplayWriter(const ReplayWriterStart& request) override {
        std::lock_guard lock(mutex_);
        starts_.push_back(request);
        return startSucceeds_;
    }
    void closeReplayWriter(const QString& segmentPath) override {
        std::lock_guard lock(mutex_);
        closes_ << segmentPath;
    }

    std::vector<ReplayWriterStart> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    QStringList closes() const {
        std::lock_guard lock(mutex_);
        return closes_;
    }

private:
    const bool startSucceeds_;
    mutable std::mutex mutex_;
    std::vector<ReplayWriterStart> starts_;
    QStringList closes_;
};

}  // namespace framewell
