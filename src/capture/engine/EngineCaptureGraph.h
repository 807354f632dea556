#pragma once

#include "platform/SerialQueue.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/capture/CaptureSession.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace framewell {

class CaptureOutputCallbackGate;

// The single-source engine's capture graph: the current session, its
// inputs and outputs and the outputs' delivery queues. Owned by
// PreviewSessionStore.
//
// Threads: the inputs and outputs belong to the main thread and change
// only with `mutationLock` held (inside begin/commitConfiguration where the
// session is touched); the lifecycle queue reads them under the same lock.
// The session pointer has its own lock, so any thread may read it.
class EngineCaptureGraph {
public:
    EngineCaptureGraph() = default;
    EngineCaptureGraph(const EngineCaptureGraph&) = delete;
    EngineCaptureGraph& operator=(const EngineCaptureGraph&) = delete;

    // Any thread: the current session.
    std::shared_ptr<platform::CaptureSession> session() const;
    // Makes `session` the current one.
    void replaceSession(std::shared_ptr<platform::CaptureSession> session);

    // The devices behind the current inputs; null without one.
    std::shared_ptr<platform::CaptureDevice> videoDevice() const;
    std::shared_ptr<platform::CaptureDevice> audioDevice() const;

    // Whether a sample's output (by id) is still the graph's current data
    // output: results of a replaced output are not published. Main thread.
    bool isCurrentVideoDataOutput(std::uint64_t outputID) const;
    bool isCurrentAudioDataOutput(std::uint64_t outputID) const;

    // Takes the audio data output out of the graph: its delegate is cleared,
    // callbacks already on their way are refused by `gate`, and it leaves
    // `session` when one is given. Answers the output (null when none was
    // there), which the caller releases once its callbacks have ended.
    std::shared_ptr<platform::CaptureOutput> detachAudioDataOutput(CaptureOutputCallbackGate& gate,
                                                                   platform::CaptureSession* session);
    // Takes the audio input out of the graph, and out of `session` when one
    // is given.
    void removeAudioInput(platform::CaptureSession* session);
    // A replacement session holds none of the old inputs and outputs: they
    // are forgotten, the data outputs' delegates cleared first.
    void forgetForReplacedSession();
    // Waits for the samples already handed to the data outputs' queues.
    void syncSampleQueues() const;

private:
    // The session first: members go in reverse order, so the session goes
    // after its inputs, outputs and their queues.
    mutable std::mutex sessionPointerLock_;  // guards the `session_` pointer itself
    std::shared_ptr<platform::CaptureSession> session_;

public:
    // Main thread, changed under `mutationLock`.
    std::shared_ptr<platform::CaptureDeviceInput> videoInput;
    std::shared_ptr<platform::CaptureDeviceInput> audioInput;
    std::shared_ptr<platform::CaptureOutput> videoDataOutput;
    std::shared_ptr<platform::CaptureOutput> audioDataOutput;
    std::shared_ptr<platform::CaptureOutput> movieOutput;
    // The data outputs' delivery queues. The video one is made once and
    // kept; each audio data output gets a queue of its own.
    std::shared_ptr<platform::SerialQueue> videoFrameQueue;  // "ravik.capture.video-frame"
    std::shared_ptr<platform::SerialQueue> audioMeterQueue;  // "ravik.capture.audio-meter"
    // Every graph change (configuration, start, stop, reset, format change)
    // runs under it; recursive, as a configuration re-attaches audio.
    std::recursive_mutex mutationLock;
};

}  // namespace framewell
