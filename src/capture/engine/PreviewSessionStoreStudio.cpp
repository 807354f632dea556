// The studio output reservation: the director workspace's program output and
// the single-source engine never write recordings or a replay ring at the
// same time.

#include "capture/engine/PreviewSessionStore.h"

#include "capture/engine/EngineReplayBuffer.h"

#include "platform/MainThread.h"

namespace framewell {

bool PreviewSessionStore::reserveStudioOutput(const QUuid& owner) {
    platform::assertMainThread();
    if (isStudioProgramActive_ || isRecording() || recordingActivityMirror() || isFinalizingRecording() ||
        replay_->isBuffering()) {
        return false;
    }
    if (!replay_->reserveForStudio(owner)) {
        return false;
    }
    publish(isStudioProgramActive_, true);
    return true;
}

void PreviewSessionStore::releaseStudioOutput(const QUuid& owner) {
    platform::assertMainThread();
    if (!replay_->releaseStudio(owner)) {
        return;
    }
    publish(isStudioProgramActive_, false);
    publish(isStudioStreaming_, false);
}

void PreviewSessionStore::setStudioStreaming(bool streaming, const QUuid& owner) {
    platform::assertMainThread();
    if (!replay_->isStudioOwner(owner)) {
        return;
    }
    publish(isStudioStreaming_, streaming);
}

}  // namespace framewell
