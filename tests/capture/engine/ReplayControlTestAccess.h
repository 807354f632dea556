#pragma once

#include "capture/engine/EngineRecordingLifecycle.h"
#include "capture/engine/EngineReplayBuffer.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/SerialQueue.h"

#include <future>

namespace framewell {

// Reaches the engine state that other work owns (running flag, source sizes,
// recording flags) and the replay ring's guarded fields.
struct ReplayControlTestAccess {
    static void setRunning(PreviewSessionStore& store, bool running) { store.isRunning_ = running; }
    static void setReplayEnabled(PreviewSessionStore& store, bool enabled) {
        store.settings_.isReplayEnabled = enabled;
    }
    static void setOutputFrameSource(PreviewSessionStore& store, OutputFrameSource source) {
        store.settings_.outputFrameSource = source;
    }
    static void setExternalVideoSourceActive(PreviewSessionStore& store, bool active) {
        store.isExternalVideoSourceActive_ = active;
    }
    static void setActualResolution(PreviewSessionStore& store, std::optional<QSize> size) {
        store.actualResolution_ = size;
    }
    static void setEnhancedOutputSize(PreviewSessionStore& store, std::optional<QSize> size) {
        PreviewSessionStore::EnhancementOutputState state;
        state.isEnabled = true;
        state.outputExtent = size;
        store.setEnhancementOutputState(state);
    }
    // Private temporary files and the cache (the ring's segments) go below `folder`.
    static void setPrivateTemp(PreviewSessionStore& store, const QString& folder) {
        store.privateTempFolder_ = [folder]() -> std::expected<QString, platform::FileError> { return folder; };
        store.cacheFolder_ = folder + QStringLiteral("/cache");
    }
    // This run's folder for ring segments, made on first use.
    static std::expected<QString, platform::FileError> replayWorkingDirectory(PreviewSessionStore& store) {
        return store.replay_->workingDirectory();
    }
    static void setRecordingFlags(PreviewSessionStore& store, bool recording, bool active, bool finalizing) {
        store.recording_->isRecording_ = recording;
        store.recording_->isActive_ = active;
        store.recording_->isFinalizing_ = finalizing;
    }
    // The movie-file path as the recording outputs leave it.
    static void setMovieFileRecording(PreviewSessionStore& store, std::shared_ptr<platform::CaptureOutput> output,
                                      MovieFileRecordingPhase phase) {
        store.graph_.movieOutput = std::move(output);
        store.recording_->movieFileRecordingPhase_ = phase;
    }
    // The published program flag alone, without the reservation behind it.
    static void setStudioProgramActive(PreviewSessionStore& store, bool active) {
        store.isStudioProgramActive_ = active;
    }
    static void setReplayBuffering(PreviewSessionStore& store, bool buffering) { store.replay_->isBuffering_ = buffering; }
    static void setReplaySegment(PreviewSessionStore& store, std::optional<QString> segment) {
        std::lock_guard lock(store.replay_->lock_);
        store.replay_->fileURL_ = std::move(segment);
    }
    static std::uint64_t replayGeneration(PreviewSessionStore& store) {
        std::lock_guard lock(store.replay_->lock_);
        return store.replay_->generation_;
    }
    static bool reserved(PreviewSessionStore& store) {
        std::lock_guard lock(store.replay_->lock_);
        return store.replay_->studioOutputReserved_;
    }
    static platform::WorkItem& rotationTimer(PreviewSessionStore& store) { return store.replay_->rotationTimer_; }
    struct FrameChoice {
        bool useProcessed;
        bool matchPreview;
        int width;
        int height;
    };
    static FrameChoice frameChoice(const PreviewSessionStore& store) {
        return {store.replay_->useProcessedOnMain_, store.replay_->matchPreviewOnMain_, store.replay_->targetWidthOnMain_,
                store.replay_->targetHeightOnMain_};
    }
    static void stopReplayRing(PreviewSessionStore& store) { store.stopReplayRing(); }
    static void endPlayTimeClock(PreviewSessionStore& store) { store.endPlayTimeClock(); }
    static void startPlayTimeClockNow(PreviewSessionStore& store) { store.gameSessionStart_ = store.now(); }
    static void setSystemHealthLevel(PreviewSessionStore& store, int level) { store.systemHealthLevel_ = level; }
    static void setHighlightSaves(PreviewSessionStore& store, std::vector<QDateTime> saves) {
        store.hlHourlySaveTimestamps_ = std::move(saves);
    }
    static const std::vector<QDateTime>& highlightSaves(const PreviewSessionStore& store) {
        return store.hlHourlySaveTimestamps_;
    }
    static bool studioSuspendedCaptureMonitoring(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughLock_);
        return store.studioSuspendedCaptureMonitoring_;
    }
    // Holds the engine's background queue until the returned promise is set,
    // so steps queued meanwhile run only afterwards, in order.
    static std::promise<void> holdBackgroundQueue(PreviewSessionStore& store) {
        std::promise<void> gate;
        store.utilityQueue_->async([released = gate.get_future().share()] { released.wait(); });
        return gate;
    }
};

}  // namespace framewell
