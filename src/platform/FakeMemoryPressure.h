#pragma once

#include "platform/MemoryPressure.h"

#include <mutex>

namespace framewell::platform {

// Memory readings the test set. Safe to set from the test thread while the
// monitor's queue reads.
class FakeMemoryPressure final : public MemoryPressure {
public:
    void setReading(const MemoryReading& reading) {
        std::lock_guard lock(mutex_);
        reading_ = reading;
    }
    void setLevel(MemoryPressureLevel level) {
        std::lock_guard lock(mutex_);
        reading_.level = level;
    }
    MemoryReading read() override {
        std::lock_guard lock(mutex_);
        return reading_;
    }

private:
    std::mutex mutex_;
    MemoryReading reading_{16ULL << 30, 4ULL << 30, std::nullopt, std::nullopt, MemoryPressureLevel::normal};
};

}  // namespace framewell::platform
