#pragma once

// The engine's recording bookkeeping that only its recording files read:
// per-generation maps, the stop completions and the folder verified last.
// The sample-buffer writer, its timer and the running look timeline live in
// EngineRecorder.

#include "capture/engine/HighlightShadowRecorder.h"
#include "capture/engine/LUTOutputTimeline.h"
#include "capture/engine/PreviewSessionStore.h"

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
    ~RecordingBookkeeping() = default;

    // Main thread.
    std::map<QString, std::uint64_t> recordingGenerationByURL;  // by cleaned absolute path
    std::map<std::uint64_t, LUTOutputRecipe> recordingOutputRecipeByGeneration;
    std::map<std::uint64_t, std::shared_ptr<LUTOutputTimeline>> recordingStyleTimelines;
    std::map<std::uint64_t, QString> recordingPublicationURLByGeneration;
    std::set<std::uint64_t> shadowHighlightStopGenerations;
    std::vector<std::function<void()>> recordingStopCompletions;
    FreeSpaceProbe homeVolumeFreeSpace;
    RecordedMovieProbe recordedMovieProbe;  // none: the movie reader
    std::shared_ptr<HighlightShadowRecorder> highlightShadowRecorder =
        std::make_shared<StandInHighlightShadowRecorder>();

    // (preferred folder, folder verified for it), under its lock.
    mutable std::mutex recordingDirectoryDisplayLock;
    std::optional<std::pair<QString, QString>> lastVerifiedRecordingDirectory;

    // Every staging file a recording wrote, until it is handed to the
    // finaliser or removed: a late report for a generation that is already
    // over can still publish its file instead of abandoning it.
    struct StagingFile {
        std::uint64_t generation = 0;
        QString publicationURL;
        LUTOutputRecipe recipe;  // frozen when the generation completed
    };
    std::map<QString, StagingFile> stagingFiles;  // by cleaned absolute path
};

}  // namespace framewell
