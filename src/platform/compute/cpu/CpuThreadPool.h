#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace framewell::platform::compute {

// Fixed worker threads that split a grid's rows into bands. `run` uses
// the calling thread as one of the workers and returns when every band is
// done. One `run` at a time; nothing is allocated per run.
class CpuThreadPool {
public:
    using BandFunction = void (*)(void* context, int rowBegin, int rowEnd);

    // `threads` counts the calling thread; at least 1.
    explicit CpuThreadPool(int threads);
    ~CpuThreadPool();
    CpuThreadPool(const CpuThreadPool&) = delete;
    CpuThreadPool& operator=(const CpuThreadPool&) = delete;

    int threadCount() const { return int(workers_.size()) + 1; }
    bool isWorkerThread() const;
    void run(int rows, int bandRows, BandFunction function, void* context);

private:
    void workerLoop();
    void drainBands();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::uint64_t generation_ = 0;
    int workersFinished_ = 0;
    bool stopping_ = false;

    BandFunction function_ = nullptr;
    void* context_ = nullptr;
    int rows_ = 0;
    int bandRows_ = 1;
    std::atomic<int> nextRow_{0};
};

}  // namespace framewell::platform::compute
