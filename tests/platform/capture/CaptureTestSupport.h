#pragma once

#include "platform/SerialQueue.h"
#include "platform/capture/CaptureOutput.h"

#include <memory>
#include <mutex>
#include <vector>

namespace framewell::platform::testing {

// Records what an output hands its delegate, on a queue of its own.
class SampleCollector {
public:
    SampleCollector() : queue_(std::make_shared<SerialQueue>(QStringLiteral("com.ravik.test.capture"))) {}

    void attach(CaptureOutput& output) {
        output.setSampleBufferDelegate(
            [this](CaptureOutput&, const SampleBuffer& sample) {
                std::lock_guard lock(lock_);
                samples_.push_back(sample);
            },
            queue_);
    }

    // Waits for everything already posted to the queue.
    std::vector<SampleBuffer> samples() {
        queue_->sync([] {});
        std::lock_guard lock(lock_);
        return samples_;
    }
    std::size_t count() { return samples().size(); }
    const std::shared_ptr<SerialQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<SerialQueue> queue_;
    std::mutex lock_;
    std::vector<SampleBuffer> samples_;
};

}  // namespace framewell::platform::testing
