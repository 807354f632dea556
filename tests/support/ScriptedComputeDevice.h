#pragma once

#include "platform/compute/CommandBuffer.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace framewell::test {

// A CPU compute device whose timing and outcome a test decides: scripted
// GPU milliseconds per command buffer, forced failures, and completions
// held back until the test releases them. The kernels still run for real.
class ScriptedComputeDevice {
public:
    explicit ScriptedComputeDevice(int threads = 2)
        : script_(std::make_shared<Script>()),
          device_(platform::compute::CpuComputeDevice::make({threads, script_})) {}

    ~ScriptedComputeDevice() { releaseCompletions(); }

    const std::shared_ptr<platform::compute::CpuComputeDevice>& device() const { return device_; }

    // The next command buffers report these GPU spans, in order.
    void scriptGpuMilliseconds(std::initializer_list<double> milliseconds) {
        std::lock_guard lock(script_->mutex);
        script_->milliseconds.insert(script_->milliseconds.end(), milliseconds);
    }
    // The next `count` command buffers fail with `error` without running.
    void failNext(int count, platform::compute::ComputeError error = platform::compute::ComputeError::executionFailed) {
        std::lock_guard lock(script_->mutex);
        script_->failures += count;
        script_->error = error;
    }
    // Command buffers run but stay "committed" until released.
    void holdCompletions() {
        std::lock_guard lock(script_->mutex);
        script_->holding = true;
    }
    void releaseCompletions() {
        {
            std::lock_guard lock(script_->mutex);
            script_->holding = false;
        }
        script_->released.notify_all();
    }
    // Buffers waiting at the hold.
    int heldCount() const {
        std::lock_guard lock(script_->mutex);
        return script_->waiting;
    }

private:
    struct Script : platform::compute::CpuExecutionScript {
        std::optional<platform::compute::ComputeError> failure(const platform::compute::CommandBuffer&) override {
            std::lock_guard lock(mutex);
            if (failures == 0) {
                return std::nullopt;
            }
            --failures;
            return error;
        }
        std::optional<double> gpuMilliseconds(const platform::compute::CommandBuffer&) override {
            std::lock_guard lock(mutex);
            if (milliseconds.empty()) {
                return std::nullopt;
            }
            const double ms = milliseconds.front();
            milliseconds.pop_front();
            return ms;
        }
        void beforeCompletion(const platform::compute::CommandBuffer&) override {
            std::unique_lock lock(mutex);
            ++waiting;
            released.wait(lock, [this] { return !holding; });
            --waiting;
        }

        mutable std::mutex mutex;
        std::condition_variable released;
        std::deque<double> milliseconds;
        int failures = 0;
        platform::compute::ComputeError error = platform::compute::ComputeError::executionFailed;
        bool holding = false;
        int waiting = 0;
    };

    std::shared_ptr<Script> script_;
    std::shared_ptr<platform::compute::CpuComputeDevice> device_;
};

}  // namespace framewell::test
