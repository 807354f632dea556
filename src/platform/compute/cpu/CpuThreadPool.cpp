#include "platform/compute/cpu/CpuThreadPool.h"

#include <algorithm>

namespace framewell::platform::compute {

CpuThreadPool::CpuThreadPool(int threads) {
    const int workers = std::max(1, threads) - 1;
    workers_.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { workerLoop(); });
    }
}

CpuThreadPool::~CpuThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

bool CpuThreadPool::isWorkerThread() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(), [self](const std::thread& t) { return t.get_id() == self; });
}

void CpuThreadPool::drainBands() {
    for (;;) {
        const int begin = nextRow_.fetch_add(bandRows_, std::memory_order_relaxed);
        if (begin >= rows_) {
            return;
        }
        function_(context_, begin, std::min(rows_, begin + bandRows_));
    }
}

void CpuThreadPool::run(int rows, int bandRows, BandFunction function, void* context) {
    if (rows <= 0) {
        return;
    }
    if (workers_.empty()) {
        // Band by band here too: a kernel that walks column chunks down its
        // band keeps a band's rows in the cache, not a whole picture's.
        const int step = std::max(1, bandRows);
        for (int begin = 0; begin < rows; begin += step) {
            function(context, begin, std::min(rows, begin + step));
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        function_ = function;
        context_ = context;
        rows_ = rows;
        bandRows_ = std::max(1, bandRows);
        nextRow_.store(0, std::memory_order_relaxed);
        workersFinished_ = 0;
        ++generation_;
    }
    wake_.notify_all();
    drainBands();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return workersFinished_ == int(workers_.size()); });
}

void CpuThreadPool::workerLoop() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                return;
            }
            seen = generation_;
        }
        drainBands();
        {
            std::lock_guard lock(mutex_);
            ++workersFinished_;
        }
        done_.notify_one();
    }
}

}  // namespace framewell::platform::compute
