#pragma once

#include <cstddef>
#include <vector>

namespace framewell {

// A first-in, first-out list of at most `capacity` values whose storage is
// taken once, at construction. Per-frame histories keep their last N entries
// in one of these so that recording a frame never allocates; pushing onto a
// full ring drops the oldest entry.
template <typename T>
class BoundedRing {
public:
    BoundedRing() = default;
    explicit BoundedRing(std::size_t capacity) : storage_(capacity) {}

    std::size_t capacity() const { return storage_.size(); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == storage_.size(); }

    // Index 0 is the oldest entry.
    const T& operator[](std::size_t index) const { return storage_[slot(index)]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[count_ - 1]; }

    // Appends; on a full ring the oldest entry gives way. A ring of capacity 0
    // keeps nothing.
    void push(const T& value) {
        if (storage_.empty()) {
            return;
        }
        if (full()) {
            popFront();
        }
        storage_[slot(count_)] = value;
        ++count_;
    }

    void popFront() {
        if (count_ == 0) {
            return;
        }
        head_ = (head_ + 1) % storage_.size();
        --count_;
    }

    void clear() {
        head_ = 0;
        count_ = 0;
    }

    // Copies of the entries, oldest first (for checks and reports, not for
    // per-frame use).
    std::vector<T> toVector() const {
        std::vector<T> out;
        out.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i) {
            out.push_back((*this)[i]);
        }
        return out;
    }

    // Equal when the kept entries are equal, whatever their position in storage.
    friend bool operator==(const BoundedRing& a, const BoundedRing& b) {
        if (a.count_ != b.count_) {
            return false;
        }
        for (std::size_t i = 0; i < a.count_; ++i) {
            if (!(a[i] == b[i])) {
                return false;
            }
        }
        return true;
    }

private:
    std::size_t slot(std::size_t index) const { return (head_ + index) % storage_.size(); }

    std::vector<T> storage_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace framewell
