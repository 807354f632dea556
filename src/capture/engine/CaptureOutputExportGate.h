#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace framewell {

// Runs output exports one after another, in the order they were enqueued.
// A job receives a completion and calls it once when it has finished; the
// completion then starts the next job. The completion holds the gate weakly,
// so a gate that is gone simply starts nothing more; a completion called a
// second time does nothing. Thread-safe: jobs start on the thread that
// enqueues them or that calls the previous job's completion, never under the
// gate's lock.
class CaptureOutputExportGate : public std::enable_shared_from_this<CaptureOutputExportGate> {
    struct Passkey {};

public:
    using Completion = std::function<void()>;
    using Job = std::function<void(Completion completion)>;

    static std::shared_ptr<CaptureOutputExportGate> create();
    explicit CaptureOutputExportGate(Passkey) {}
    CaptureOutputExportGate(const CaptureOutputExportGate&) = delete;
    CaptureOutputExportGate& operator=(const CaptureOutputExportGate&) = delete;

    // Starts `job` now when no export runs, else queues it behind the others.
    void enqueue(Job job);

    bool isRunning() const;
    std::size_t pendingCount() const;

private:
    void runNext();
    void start(Job job);

    mutable std::mutex lock_;
    std::deque<Job> pending_;
    bool isRunning_ = false;
};

}  // namespace framewell
