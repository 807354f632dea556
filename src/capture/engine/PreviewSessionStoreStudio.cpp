// The studio output reservation: the director workspace's program output and
// the single-source engine never write recordings or a replay ring at the
// same time.

#include "capture/engine/PreviewSessionStore.h"

#include "platform/MainThread.h"

namespace framewell {

bool PreviewSessionStore::reserveStudioOutput(const QUuid& owner) {
    platform::assertMainThread();
    if (isStudioProgramActive_ || isRecording_ || isRecordingActive_ || isFinalizingRecording_ || isReplayBuffering_) {
        return false;
    }
    {
        std::lock_guard lock(replayLock_);
        if (studioOutputReserved_ || replayFileURL_) {
            return false;
        }
        studioOutputReserved_ = true;
        studioOutputOwner_ = owner;
        ++replayGeneration_;  // a replay step still pending finds itself stale
    }
    publish(isStudioProgramActive_, true);
    return true;
}

void PreviewSessionStore::releaseStudioOutput(const QUuid& owner) {
    platform::assertMainThread();
    {
        std::lock_guard lock(replayLock_);
        if (studioOutputOwner_ != owner) {
            return;
        }
        studioOutputReserved_ = false;
        studioOutputOwner_.reset();
    }
    publish(isStudioProgramActive_, false);
    publish(isStudioStreaming_, false);
}

void PreviewSessionStore::setStudioStreaming(bool streaming, const QUuid& owner) {
    platform::assertMainThread();
    {
        std::lock_guard lock(replayLock_);
        if (studioOutputOwner_ != owner) {
            return;
        }
    }
    publish(isStudioStreaming_, streaming);
}

}  // namespace framewell
