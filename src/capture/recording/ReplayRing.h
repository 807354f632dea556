#pragma once

#include "capture/engine/AudioDSPSnapshot.h"
#include "imaging/looks/LUTOutputRecipe.h"
#include "imaging/looks/LUTOutputTimeline.h"
#include "capture/recording/ProcessedFrame.h"
#include "capture/recording/ReplaySegmentWriter.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

// The replay ring's current segment: its writer and the per-segment state
// that the sample path needs to place samples in it.
//
// Locking: the ring has no lock of its own. It guards everything with the
// engine's replay lock, given at construction, which also guards the ring's
// generation and the studio's reservation, so a writer swap and its
// generation check are one step. Every holder keeps it only briefly (an
// append only queues the sample for the segment writer's encode thread), so
// append() waits for it; every method named ...Locked() expects the caller
// to hold it. Nothing here finishes a writer, touches a file or calls the
// bus's registration while the lock is held: swaps hand the old writer back
// to the caller, who finishes it after releasing the lock. Under the lock
// the append path reads the bus's latest frame and the look, each under
// their own lock, so those locks come after it; the audio settings are read
// (and the sound processed) before the lock is taken.
class ReplayRing {
public:
    // What the append path reads from its surroundings; each may be called
    // with the replay lock held and must not take it.
    struct Sources {
        // The bus's latest enhanced frame for the ring, if any.
        std::function<std::optional<ProcessedFrame>()> latestProcessedFrame;
        std::function<double()> now;  // host media clock seconds
        std::function<std::optional<LUTOutputSelection>()> lookSelection;
        std::function<AudioDSPSnapshot()> audioSettings;
        // The segment's first video frame was written (queue isReplayReady).
        std::function<void()> firstFrameWritten;
        std::function<void(const QString& message)> logError;
    };

    struct Counters {
        int videoAccepted = 0;
        int audioAccepted = 0;
        int videoDropped = 0;
        int audioDropped = 0;
        friend bool operator==(const Counters&, const Counters&) = default;
    };

    // What a save takes out of the ring.
    struct HandOver {
        std::unique_ptr<ReplaySegmentWriter> writer;
        QString file;
        LUTOutputRecipe recipe;
        Counters counters;
        double trackedDuration = 0;  // seconds of video written
    };
    enum class TakeRefusal {
        noVideoFrame,  // nothing written yet
        noWriter,      // the ring holds no writer
    };

    // The picture mode of a segment: the enhanced frame size it pulls, and
    // whether the bus pushes frames to it.
    struct Layout {
        std::optional<QSize> processedSize;
        bool pushesProcessed = false;
    };

    // Enhanced frames older than this are not used for the current picture.
    static constexpr double processedFrameFreshness = 0.15;

    ReplayRing(std::mutex& replayLock, Sources sources);
    ReplayRing(const ReplayRing&) = delete;
    ReplayRing& operator=(const ReplayRing&) = delete;

    // Hands one sample to the segment; any thread. A sample the writer has
    // no room for is counted as dropped.
    // `externalGeneration`: the phone source's generation, none for the
    // capture device; `processedFrame`: the enhanced frame a push came with.
    void append(const platform::SampleBuffer& sample, bool isVideo, std::optional<std::uint64_t> externalGeneration,
                const std::optional<ProcessedFrame>& processedFrame);

    // Installs `writer` as a fresh segment; answers the previous writer.
    std::unique_ptr<ReplaySegmentWriter> installLocked(std::unique_ptr<ReplaySegmentWriter> writer, Layout layout);
    // Clears every segment field; answers the writer that was installed.
    std::unique_ptr<ReplaySegmentWriter> resetLocked();
    // Takes the segment for a save when it holds a written video frame; the
    // picture mode, the file and the last video time stay until the next
    // install.
    std::expected<HandOver, TakeRefusal> takeSegmentLocked();

    bool hasWriterLocked() const { return writer_ != nullptr; }
    // Whether the segment writer's queue for that medium has room.
    bool isReadyForMoreMediaDataLocked(bool isVideo) const {
        return writer_ && writer_->isReadyForMoreMediaData(isVideo);
    }
    std::optional<QString> fileLocked() const { return file_; }
    Layout layoutLocked() const { return {processedSize_, pushesProcessed_}; }
    Counters countersLocked() const { return counters_; }
    std::optional<std::uint64_t> externalSourceGenerationLocked() const { return externalSourceGeneration_; }
    void setExternalSourceGenerationLocked(std::optional<std::uint64_t> generation) {
        externalSourceGeneration_ = generation;
    }

private:
    void clearSegmentLocked();
    void appendLocked(const platform::SampleBuffer& sample, bool isVideo,
                      std::optional<std::uint64_t> externalGeneration,
                      const std::optional<ProcessedFrame>& processedFrame, const AudioDSPSnapshot& audioSettings);
    // The capture sample's picture from the bus when a fresh enhanced frame
    // of the segment's size is there.
    std::optional<platform::SampleBuffer> pulledProcessedSample(const platform::SampleBuffer& sample, bool& styled);

    std::mutex& lock_;
    Sources sources_;

    std::unique_ptr<ReplaySegmentWriter> writer_;
    bool sessionStarted_ = false;
    bool started_ = false;  // a video frame of this segment was written
    std::shared_ptr<LUTOutputTimeline> styleTimeline_;
    platform::MediaTime videoOrigin_;
    platform::MediaTime audioOrigin_;
    platform::MediaTime lastVideoEnd_;  // in file time
    Counters counters_;
    std::optional<QString> file_;
    std::optional<QSize> processedSize_;
    bool pushesProcessed_ = false;
    platform::MediaTime lastVideoPTS_;  // source time
    std::optional<std::uint64_t> externalSourceGeneration_;
};

}  // namespace framewell
