#pragma once

namespace framewell::platform {

// How busy this process keeps the machine's processors. Sampled from one
// thread at a time (the system monitor's queue); implementations need no
// locking of their own.
class ProcessLoad {
public:
    virtual ~ProcessLoad() = default;

    // Processor time this process used since the previous sample, in percent
    // of one processor (100 = one processor fully busy), capped at 100 × the
    // processor count. The first sample only sets the baseline and answers 0;
    // a sample that cannot be read answers 0 and keeps the old baseline.
    virtual double sampleCPUPercent() = 0;

    // Processors online, at least 1.
    virtual int processorCount() const = 0;
};

}  // namespace framewell::platform
