#include "platform/codec/MjpegDecodePool.h"

#include "platform/codec/MjpegDecoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace framewell::platform {

namespace {

enum class SlotState { free, queued, decoding, decoded, failed };

struct Slot {
    SlotState state = SlotState::free;
    std::vector<std::byte> jpeg;  // grows to the largest picture seen, then stays
    std::size_t size = 0;
    SampleBuffer sample;
};

}  // namespace

// Shared with the worker threads, so that a worker left running by a stop
// from its own delivery callback still has what it touches.
struct MjpegDecodePool::Shared {
    Delivery deliver;
    std::mutex lock;
    std::condition_variable work;
    std::vector<Slot> ring;
    // Slots are used round the ring: `head` is the oldest not yet
    // delivered, `nextToDecode` the oldest still queued, `tail` the next to
    // fill.
    std::size_t head = 0;
    std::size_t nextToDecode = 0;
    std::size_t tail = 0;
    bool delivering = false;
    bool stopping = false;
    std::atomic<bool> valid{true};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> failed{0};
    std::vector<std::thread> threads;
    std::mutex stopLock;

    std::size_t next(std::size_t index) const { return (index + 1) % ring.size(); }

    // Hands on every finished picture at the head of the ring, in order.
    // Only one thread delivers at a time; the others leave their finished
    // pictures to it. Called with `guard` held; returns with it held.
    void deliverReady(std::unique_lock<std::mutex>& guard) {
        if (delivering) return;
        delivering = true;
        while (!stopping) {
            Slot& slot = ring[head];
            if (slot.state != SlotState::decoded && slot.state != SlotState::failed) break;
            SampleBuffer sample = std::move(slot.sample);
            const bool decoded = slot.state == SlotState::decoded;
            slot.sample = {};
            slot.state = SlotState::free;
            head = next(head);
            if (decoded) {
                guard.unlock();
                deliver(sample);
                sample = {};  // the pixel buffer goes back to its pool before the lock is taken again
                guard.lock();
            }
        }
        delivering = false;
    }

    void runWorker() {
        MjpegDecoder decoder;
        if (!decoder.isValid()) valid = false;
        std::unique_lock guard(lock);
        for (;;) {
            work.wait(guard, [&] { return stopping || ring[nextToDecode].state == SlotState::queued; });
            if (stopping) return;
            const std::size_t index = nextToDecode;
            nextToDecode = next(nextToDecode);
            Slot& slot = ring[index];
            slot.state = SlotState::decoding;
            guard.unlock();
            // The slot is this worker's alone while it decodes.
            const bool decoded = slot.sample.pixelBuffer &&
                                 decoder.decode({slot.jpeg.data(), slot.size}, *slot.sample.pixelBuffer).has_value();
            guard.lock();
            if (!decoded) failed.fetch_add(1);
            slot.state = decoded ? SlotState::decoded : SlotState::failed;
            deliverReady(guard);
        }
    }
};

MjpegDecodePool::MjpegDecodePool(int workers, int slotCount, Delivery deliver) : shared_(std::make_shared<Shared>()) {
    const int threadCount = std::max(workers, 1);
    shared_->deliver = std::move(deliver);
    shared_->ring.resize(std::size_t(std::max(slotCount, threadCount)));
    {
        // A probe decoder tells whether the library can decode at all.
        const MjpegDecoder probe;
        shared_->valid = probe.isValid();
    }
    for (int i = 0; i < threadCount; ++i) {
        shared_->threads.emplace_back([shared = shared_] { shared->runWorker(); });
    }
}

MjpegDecodePool::~MjpegDecodePool() { stop(); }

bool MjpegDecodePool::isValid() const { return shared_->valid; }

bool MjpegDecodePool::submit(std::span<const std::byte> jpeg, SampleBuffer sample) {
    Shared& s = *shared_;
    std::unique_lock guard(s.lock);
    Slot& slot = s.ring[s.tail];
    if (s.stopping || slot.state != SlotState::free) {
        s.dropped.fetch_add(1);
        return false;
    }
    // The one copy: the caller's buffer is free again when this returns.
    // Done under the lock, which no worker holds while it decodes.
    if (slot.jpeg.size() < jpeg.size()) slot.jpeg.resize(jpeg.size());
    if (!jpeg.empty()) std::memcpy(slot.jpeg.data(), jpeg.data(), jpeg.size());
    slot.size = jpeg.size();
    slot.sample = std::move(sample);
    slot.state = SlotState::queued;
    s.tail = s.next(s.tail);
    guard.unlock();
    s.work.notify_one();
    return true;
}

std::uint64_t MjpegDecodePool::droppedWhileFull() const { return shared_->dropped.load(); }

std::uint64_t MjpegDecodePool::failedToDecode() const { return shared_->failed.load(); }

void MjpegDecodePool::stop() {
    Shared& s = *shared_;
    const std::lock_guard stopGuard(s.stopLock);
    {
        const std::lock_guard guard(s.lock);
        s.stopping = true;
        // Pixel buffers go back to their pools now, not when the pool dies.
        for (Slot& slot : s.ring) {
            if (slot.state != SlotState::decoding) slot.sample = {};
        }
    }
    s.work.notify_all();
    for (std::thread& thread : s.threads) {
        if (!thread.joinable()) continue;
        // A stop from the delivery callback: that worker ends on its own
        // once the callback returns, holding the shared state.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    // The pictures that were decoding meanwhile: no worker touches a slot
    // any more (one still in the callback holds its sample itself).
    const std::lock_guard guard(s.lock);
    for (Slot& slot : s.ring) {
        slot.sample = {};
        slot.state = SlotState::free;
    }
}

int MjpegDecodePool::defaultWorkerCount(int maximum) {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(int(processors == 0 ? 2 : processors), 1, std::max(maximum, 1));
}

}  // namespace framewell::platform
