#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace framewell::platform::compute {

class CommandBuffer;

// A first-in first-out line of command buffers in a ring that only grows
// when more wait at once than ever before, so steady work allocates
// nothing (a deque allocates and frees a block every few dozen buffers).
// Not synchronised; the device's engine guards it.
class CpuCommandRing {
public:
    CpuCommandRing() : slots_(16) {}

    bool empty() const { return count_ == 0; }

    void push(std::shared_ptr<CommandBuffer> buffer) {
        if (count_ == slots_.size()) {
            grow();
        }
        slots_[(head_ + count_) % slots_.size()] = std::move(buffer);
        ++count_;
    }

    // The oldest buffer; the ring must not be empty.
    std::shared_ptr<CommandBuffer> pop() {
        std::shared_ptr<CommandBuffer> buffer = std::move(slots_[head_]);
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return buffer;
    }

private:
    void grow() {
        std::vector<std::shared_ptr<CommandBuffer>> larger(slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) {
            larger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        }
        slots_.swap(larger);
        head_ = 0;
    }

    std::vector<std::shared_ptr<CommandBuffer>> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace framewell::platform::compute
