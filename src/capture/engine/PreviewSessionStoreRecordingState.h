#pragma once

// The engine's recording bookkeeping that only its recording files read:
// per-generation maps, the stop completions, the folder verified last, the
// running look timeline and the sample-buffer writer with its finish queue.

#include "capture/engine/HighlightShadowRecorder.h"
#include "capture/engine/LUTOutputTimeline.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/recording/FourKRecordingWriter.h"
#include "platform/SerialQueue.h"
#include "platform/WorkItem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace framewell {

struct PreviewSessionStore::RecordingBookkeeping {
    RecordingBookkeeping() = default;
    RecordingBookkeeping(const RecordingBookkeeping&) = delete;
    RecordingBookkeeping& operator=(const RecordingBookkeeping&) = delete;
    ~RecordingBookkeeping() {
        recordingTimer.cancel();
        // A finish under way completes before the writer goes.
        if (finishQueue) {
            finishQueue->sync([] {});
        }
    }

    // Main thread.
    std::map<QString, std::uint64_t> recordingGenerationByURL;  // by cleaned absolute path
    std::map<std::uint64_t, LUTOutputRecipe> recordingOutputRecipeByGeneration;
    std::map<std::uint64_t, std::shared_ptr<LUTOutputTimeline>> recordingStyleTimelines;
    std::map<std::uint64_t, QString> recordingPublicationURLByGeneration;
    std::set<std::uint64_t> shadowHighlightStopGenerations;
    std::vector<std::function<void()>> recordingStopCompletions;
    platform::WorkItem recordingTimer;
    FreeSpaceProbe homeVolumeFreeSpace;
    RecordedMovieProbe recordedMovieProbe;  // none: the movie reader
    std::shared_ptr<HighlightShadowRecorder> highlightShadowRecorder =
        std::make_shared<StandInHighlightShadowRecorder>();

    // (preferred folder, folder verified for it), under its lock.
    mutable std::mutex recordingDirectoryDisplayLock;
    std::optional<std::pair<QString, QString>> lastVerifiedRecordingDirectory;

    // The running recording's look timeline, under its lock.
    mutable std::mutex recordingStyleLock;
    std::shared_ptr<LUTOutputTimeline> activeRecordingStyleTimeline;

    // Every staging file a recording wrote, until it is handed to the
    // finaliser or removed: a late report for a generation that is already
    // over can still publish its file instead of abandoning it.
    struct StagingFile {
        std::uint64_t generation = 0;
        QString publicationURL;
        LUTOutputRecipe recipe;  // frozen when the generation completed
    };
    std::map<QString, StagingFile> stagingFiles;  // by cleaned absolute path

    std::shared_ptr<platform::SerialQueue> finishQueue;
    std::unique_ptr<FourKRecordingWriter> writer;
    // The video output's count of late frames it discarded when the running
    // sample-buffer recording started (main thread).
    std::optional<std::uint64_t> lateVideoFramesAtStart;
};

}  // namespace framewell
