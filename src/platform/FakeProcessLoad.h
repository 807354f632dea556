#pragma once

#include "platform/ProcessLoad.h"

#include <algorithm>
#include <atomic>

namespace framewell::platform {

// A process load that answers what the test set. Safe to set from the test
// thread while the monitor's queue samples.
class FakeProcessLoad final : public ProcessLoad {
public:
    explicit FakeProcessLoad(int processorCount = 4) : processorCount_(std::max(processorCount, 1)) {}

    void setCPUPercent(double percent) { cpuPercent_.store(percent); }
    int sampleCount() const { return samples_.load(); }

    double sampleCPUPercent() override {
        ++samples_;
        return cpuPercent_.load();
    }
    int processorCount() const override { return processorCount_; }

private:
    int processorCount_;
    std::atomic<double> cpuPercent_{0};
    std::atomic<int> samples_{0};
};

}  // namespace framewell::platform
