#pragma once

#include "capture/engine/PreviewSessionStore.h"

#include <chrono>
#include <thread>

namespace framewell {

// The engine's sample-buffer recording writer as tests feed it: the writer
// encodes behind short queues, so a test that must lose no sample waits for
// room before each one.
struct RecordingWriterTestAccess {
    static bool isReadyForMoreMediaData(PreviewSessionStore& store, bool isVideo) {
        return store.recorder_->isReadyForMoreMediaData(isVideo);
    }
    // Waits (at most `limit`) until both queues have room; false when they stay full.
    static bool waitForRoom(PreviewSessionStore& store, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!(isReadyForMoreMediaData(store, true) && isReadyForMoreMediaData(store, false))) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

}  // namespace framewell
