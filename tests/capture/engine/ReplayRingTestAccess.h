#pragma once

#include "capture/engine/EngineReplayBuffer.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

// The replay ring inside the engine's replay buffer: its counters and file, the audio
// settings it reads, and the save queue a test waits on.
struct ReplayRingTestAccess {
    static ReplayRing::Counters counters(PreviewSessionStore& store) {
        std::lock_guard lock(store.replay_->lock_);
        return store.replay_->ring_->countersLocked();
    }
    static std::optional<QString> ringFile(PreviewSessionStore& store) {
        std::lock_guard lock(store.replay_->lock_);
        return store.replay_->ring_->fileLocked();
    }
    static bool hasWriter(PreviewSessionStore& store) {
        std::lock_guard lock(store.replay_->lock_);
        return store.replay_->ring_->hasWriterLocked();
    }
    static bool isReadyForMoreMediaData(PreviewSessionStore& store, bool isVideo) {
        std::lock_guard lock(store.replay_->lock_);
        return store.replay_->ring_->isReadyForMoreMediaDataLocked(isVideo);
    }
    static void setAudioSettings(PreviewSessionStore& store, const AudioDSPSnapshot& snapshot) {
        std::lock_guard lock(store.audioDSPLock_);
        store.audioDSPSnapshot_ = snapshot;
    }
    static void setReplaySeconds(PreviewSessionStore& store, int seconds) { store.settings_.replaySeconds = seconds; }
    // Waits until the saves asked for so far have run their queued steps.
    static void drainSaves(PreviewSessionStore& store) { store.replay_->saveQueue_->sync([] {}); }
    static void setRecentRecordingURLs(PreviewSessionStore& store, QStringList urls) {
        store.recentRecordingURLs_ = std::move(urls);
    }
    // The engine's announcement of a user save that published `url` (none:
    // the flag alone, as a save whose file is unknown), without a ring.
    static void announceSaved(PreviewSessionStore& store, const std::optional<QString>& url) {
        if (url) {
            store.replay_->host_.announcePublished(*url);
        }
        store.replay_->publish(store.replay_->justSaved_, true);
    }
};

}  // namespace framewell
