#include "capture/engine/EngineCaptureGraph.h"

#include "capture/engine/CaptureOutputCallbackGate.h"

#include <utility>

namespace framewell {

std::shared_ptr<platform::CaptureSession> EngineCaptureGraph::session() const {
    std::lock_guard guard(sessionPointerLock_);
    return session_;
}

void EngineCaptureGraph::replaceSession(std::shared_ptr<platform::CaptureSession> session) {
    std::lock_guard guard(sessionPointerLock_);
    session_ = std::move(session);
}

std::shared_ptr<platform::CaptureDevice> EngineCaptureGraph::videoDevice() const {
    return videoInput ? videoInput->device() : nullptr;
}

std::shared_ptr<platform::CaptureDevice> EngineCaptureGraph::audioDevice() const {
    return audioInput ? audioInput->device() : nullptr;
}

bool EngineCaptureGraph::isCurrentVideoDataOutput(std::uint64_t outputID) const {
    return videoDataOutput && videoDataOutput->id() == outputID;
}

bool EngineCaptureGraph::isCurrentAudioDataOutput(std::uint64_t outputID) const {
    return audioDataOutput && audioDataOutput->id() == outputID;
}

std::shared_ptr<platform::CaptureOutput> EngineCaptureGraph::detachAudioDataOutput(CaptureOutputCallbackGate& gate,
                                                                                   platform::CaptureSession* session) {
    if (!audioDataOutput) {
        return nullptr;
    }
    audioDataOutput->setSampleBufferDelegate({}, nullptr);
    gate.unregisterOutput(audioDataOutput->id());
    if (session) {
        session->removeOutput(audioDataOutput);
    }
    return std::move(audioDataOutput);
}

void EngineCaptureGraph::removeAudioInput(platform::CaptureSession* session) {
    if (!audioInput) {
        return;
    }
    if (session) {
        session->removeInput(audioInput);
    }
    audioInput.reset();
}

void EngineCaptureGraph::forgetForReplacedSession() {
    videoInput.reset();
    audioInput.reset();
    movieOutput.reset();
    for (auto* output : {&videoDataOutput, &audioDataOutput}) {
        if (*output) {
            (*output)->setSampleBufferDelegate({}, nullptr);
            output->reset();
        }
    }
}

void EngineCaptureGraph::syncSampleQueues() const {
    for (const std::shared_ptr<platform::SerialQueue>& queue : {videoFrameQueue, audioMeterQueue}) {
        if (queue) {
            queue->sync([] {});
        }
    }
}

}  // namespace framewell
