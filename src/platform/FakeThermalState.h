#pragma once

#include "platform/ThermalState.h"

#include <atomic>

namespace framewell::platform {

// A thermal state the test set. Safe to set while the monitor's queue reads.
class FakeThermalState final : public ThermalState {
public:
    void setLevel(ThermalLevel level) { level_.store(level); }
    ThermalLevel current() override { return level_.load(); }

private:
    std::atomic<ThermalLevel> level_{ThermalLevel::nominal};
};

}  // namespace framewell::platform
