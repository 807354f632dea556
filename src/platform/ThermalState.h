#pragma once

namespace framewell::platform {

// How hot the machine runs, in the steps the user interface shows.
enum class ThermalLevel { nominal, fair, serious, critical };

// The machine's thermal state. Read from one thread at a time.
class ThermalState {
public:
    virtual ~ThermalState() = default;
    virtual ThermalLevel current() = 0;
};

}  // namespace framewell::platform
